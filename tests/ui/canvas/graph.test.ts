import { describe, expect, it, vi } from 'vitest';
import { addVideoTask, updateShot } from '../../../ui/canvas/board';
import { createBoardProjector, type BoardCallbacks, type ShotFlowNode, type VideoGenFlowNode } from '../../../ui/canvas/graph';
import { videoModelOptions } from '../../../ui/canvas/helpers';
import type { Board } from '../../../ui/canvas/types';
import { sampleBoard } from './samples';

const options = videoModelOptions(() => []);

function boardWithTask(): Board {
  const board = addVideoTask(sampleBoard(), 'ep1', {
    id: 't1', name: '任务', sourceShotId: 'ep1-shot-0', prompt: 'p', referenceImages: [], mediaStatus: 'generating', progress: 40,
  });
  board.episodes[0].imageNodes = [{ id: 'i1', name: '门口', imageUrl: 'data:door' }];
  board.nodePositions = { 'shot-ep1-shot-1': { x: 400, y: 520 } };
  return board;
}

describe('the projection of an episode', () => {
  it('gives tables, shots, tasks and images in order, with their data and positions', () => {
    const board = boardWithTask();
    const callbacks = { current: {} as BoardCallbacks };
    const nodes = createBoardProjector()({ board, episode: board.episodes[0], expanded: new Set(['shot-ep1-shot-0']), callbacks, videoModelOptions: options });
    expect(nodes.map((n) => [n.id, n.type, n.position])).toEqual([
      ['table-characters', 'tableNode', { x: 0, y: 0 }],
      ['table-scenes', 'tableNode', { x: 0, y: 0 }],
      ['table-props', 'tableNode', { x: 0, y: 0 }],
      ['shot-ep1-shot-0', 'shotNode', { x: 0, y: 0 }],
      ['shot-ep1-shot-1', 'shotNode', { x: 400, y: 520 }],
      ['videogen-t1', 'videoGenNode', { x: 0, y: 0 }],
      ['image-i1', 'imageNode', { x: 0, y: 0 }],
    ]);
    const shot = nodes[3] as ShotFlowNode;
    expect(shot.data).toMatchObject({
      shotIndex: 0,
      expanded: true,
      videoModel: 'k4-local',
      videoAspectRatio: '9:16',
      videoResolution: '0.5',
      durationOptions: expect.arrayContaining([{ value: 12, label: '12 秒' }]),
    });
    expect(shot.data.rawContent.startsWith('# 归来\n光影：冷色雨夜')).toBe(true);
    expect(shot.zIndex).toBeGreaterThan(0);
    expect((nodes[5] as VideoGenFlowNode).data).toMatchObject({ taskIndex: 0, shotTitle: '归来', progress: 40, expanded: false });
    // Without the page's operations the nodes get no callbacks, and hide those controls.
    expect([shot.data.onDelete, shot.data.onGenerateVideo, nodes[0].data.onDelete]).toEqual([undefined, undefined, undefined]);
  });

  it('keeps the node of an unchanged item, rebuilds a changed one, and calls the current operations', () => {
    const project = createBoardProjector();
    const first = vi.fn();
    const callbacks: { current: BoardCallbacks } = { current: { onVideoConfigChange: first } };
    const board = boardWithTask();
    const input = { board, episode: board.episodes[0], expanded: new Set<string>(), callbacks, videoModelOptions: options };
    const before = project(input);
    expect(project({ ...input })).toBe(before);

    const edited = updateShot(board, 'ep1', 1, { videoModel: 'seedance' });
    const after = project({ ...input, board: edited, episode: edited.episodes[0] });
    expect(after.filter((node, i) => node !== before[i]).map((n) => n.id)).toEqual(['shot-ep1-shot-1']);
    expect((after[4] as ShotFlowNode).data.durationOptions.map((o) => o.value)).toEqual([5, 10, 15]);

    const second = vi.fn();
    callbacks.current = { onVideoConfigChange: second };
    (after[3] as ShotFlowNode).data.onVideoConfigChange?.({ duration: 6 });
    expect(second).toHaveBeenCalledWith(0, { duration: 6 });
    expect(first).not.toHaveBeenCalled();

    // The board's own ratio decides for shots without one.
    const wide = { ...edited, aspectRatio: '21:9' };
    expect((project({ ...input, board: wide, episode: wide.episodes[0] })[3] as ShotFlowNode).data.videoAspectRatio).toBe('21:9');
  });

  it('is empty without an open board or episode', () => {
    const project = createBoardProjector();
    expect(project({ board: null, episode: null, expanded: new Set(), callbacks: { current: {} }, videoModelOptions: options })).toEqual([]);
  });
});
