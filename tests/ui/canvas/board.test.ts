import { describe, expect, it } from 'vitest';
import {
  boardFromStoryboard,
  characterNames,
  composeShotText,
  defaultNodePositions,
  formatTimeline,
  linkAssetImagesToShots,
  sceneName,
  updateAsset,
  updateItem,
  updateShot,
  updateVideoTask,
  addVideoTask,
} from '../../../ui/canvas/board';
import type { Board, VideoTask } from '../../../ui/canvas/types';
import { sampleBoard, storyboardProject } from './samples';

const withDone = (board: Board, table: 'characters' | 'scenes', index: number, url: string): Board =>
  updateAsset(board, 'ep1', table, index, { mediaStatus: 'done', mediaUrl: url });

describe('boardFromStoryboard', () => {
  it('builds episodes, positional ids, idle assets and shots with their texts', () => {
    const board = sampleBoard();
    expect(board).toMatchObject({
      id: 'sb-7',
      sourceProjectId: 'sb-7',
      name: '雨夜归人',
      scriptType: 'comic',
      aspectRatio: '9:16',
      styleName: '国风水墨',
      stylePrompt: 'ink wash',
      styleNarrative: '克制',
      viewport: { x: 0, y: 0, zoom: 0.6 },
      nodePositions: {},
    });
    expect(board.createdAt).toBe(board.updatedAt);
    const [ep1, ep2] = board.episodes;
    expect(ep1.assets.characters.map((a) => [a.id, a.type, a.name, a.mediaStatus])).toEqual([
      ['ep1-char-0', 'character', '李明', 'idle'],
      ['ep1-char-1', 'character', '王芳', 'idle'],
    ]);
    expect(ep1.assets.scenes[0].id).toBe('ep1-scene-0');
    expect(ep1.assets.props[0]).toMatchObject({ id: 'ep1-prop-0', type: 'prop', name: '雨伞' });
    expect(ep1.shots[0]).toMatchObject({ id: 'ep1-shot-0', shotNumber: 1, title: '归来', duration: 15, camera: '推镜' });
    expect(ep1.shots[0].timeline).toHaveLength(2);
    // A table-form shot has none of the group fields: they read as empty.
    expect(ep1.shots[1]).toMatchObject({ id: 'ep1-shot-1', shotNumber: 2, title: '镜头2', lighting: '', referenceImages: [] });
    expect(ep2).toMatchObject({ id: 'ep2', shots: [], videoGenTasks: [], imageNodes: [] });
    expect(ep2.assets).toEqual({ characters: [], scenes: [], props: [] });
  });

  it('reads a project with missing parts as empty ones', () => {
    const board = boardFromStoryboard({
      ...storyboardProject(),
      id: 42,
      output: undefined as never,
      assets: undefined as never,
      episodes: [{ id: 'e', title: '第1集', shots: [{ id: 'x' } as never] } as never],
    });
    expect(board.id).toBe('42');
    expect(board.stylePrompt).toBe('');
    expect(board.episodes[0].shots[0]).toMatchObject({ shotNumber: 1, title: '镜头1', duration: 0, description: '' });
    expect(board.episodes[0].shots[0].timeline).toBeUndefined();
  });
});

describe('linking asset images to shots', () => {
  it.each([
    ['李明（主角），王芳; 无', ['李明', '王芳']],
    ['无', []],
    ['', []],
    ['李 明, 王芳(配角)；张三丰的远房表哥的儿子', ['王芳']],
    ['阿', []],
  ])('character %j names %j', (text, names) => {
    expect(characterNames(text)).toEqual(names);
  });

  it.each([
    ['（夜）客厅内景 - 灯光昏暗', '客厅'],
    ['— 码头外景，雾气弥漫', '码头，雾气弥漫'],
    ['-  天台', '天台'],
    ['走廊–尽头', '走廊'],
    ['(日)外景', ''],
    ['', ''],
  ])('description %j names the scene %j', (text, name) => {
    expect(sceneName(text)).toBe(name);
  });

  it('adds the finished character and scene images in order, once, after the existing ones', () => {
    let board = sampleBoard();
    board = withDone(board, 'characters', 1, 'data:wang');
    board = withDone(board, 'characters', 0, 'data:li');
    board = withDone(board, 'scenes', 0, 'data:room');
    board = updateShot(board, 'ep1', 0, { referenceImages: ['data:mine', 'data:wang'] });
    const linked = linkAssetImagesToShots(board);
    expect(linked.episodes[0].shots[0].referenceImages).toEqual(['data:mine', 'data:wang', 'data:li', 'data:room']);
    // Linking again adds nothing; a shot that names nothing keeps its very record.
    expect(linkAssetImagesToShots(linked).episodes[0].shots[0].referenceImages).toHaveLength(4);
    expect(linked.episodes[0].shots[1]).toBe(board.episodes[0].shots[1]);
  });

  it('links neither props, unfinished assets nor scene assets without a name', () => {
    let board = sampleBoard();
    board = updateAsset(board, 'ep1', 'characters', 0, { mediaStatus: 'generating', mediaUrl: 'data:old' });
    board = updateAsset(board, 'ep1', 'scenes', 0, { name: '', mediaStatus: 'done', mediaUrl: 'data:nameless' });
    board = updateAsset(board, 'ep1', 'props', 0, { mediaStatus: 'done', mediaUrl: 'data:umbrella' });
    board = updateShot(board, 'ep1', 0, { character: '李明，雨伞' });
    expect(linkAssetImagesToShots(board).episodes[0].shots[0].referenceImages).toEqual([]);
  });

  it('matches a scene whose name contains the place, or is contained in it', () => {
    let board = updateAsset(sampleBoard(), 'ep1', 'scenes', 0, { name: '老宅客厅', mediaStatus: 'done', mediaUrl: 'data:hall' });
    board = updateShot(board, 'ep1', 0, { character: '' });
    expect(linkAssetImagesToShots(board).episodes[0].shots[0].referenceImages).toEqual(['data:hall']);
  });
});

describe('one-item updates', () => {
  it.each([-1, 2, 0.5, Number.NaN])('an index of %s changes nothing but updatedAt', async (index) => {
    const board = { ...sampleBoard(), updatedAt: '2000-01-01T00:00:00.000Z' };
    const next = updateShot(board, 'ep1', index, { title: 'x' });
    expect(next.updatedAt).not.toBe(board.updatedAt);
    expect({ ...next, updatedAt: '' }).toEqual({ ...board, updatedAt: '' });
    expect(next.episodes[0]).toBe(board.episodes[0]);
  });

  it('builds new records along the path and shares the rest', () => {
    const board = sampleBoard();
    const next = updateAsset(board, 'ep1', 'scenes', 0, { prompt: '新' });
    expect(next.episodes[0].assets.scenes[0].prompt).toBe('新');
    expect(board.episodes[0].assets.scenes[0].prompt).toBe('老式客厅');
    expect(next.episodes[0].assets.characters).toBe(board.episodes[0].assets.characters);
    expect(next.episodes[0].shots).toBe(board.episodes[0].shots);
    expect(next.episodes[1]).toBe(board.episodes[1]);
  });

  it('adds and updates video tasks, and writes by id wherever the item went', () => {
    const task: VideoTask = {
      id: 't1',
      name: '归来 视频',
      sourceShotId: 'ep1-shot-0',
      prompt: '',
      referenceImages: [],
      mediaStatus: 'idle',
    };
    let board = addVideoTask(sampleBoard(), 'ep1', task);
    board = addVideoTask(board, 'ep1', { ...task, id: 't2' });
    board = updateVideoTask(board, 'ep1', 1, { progress: 10 });
    expect(board.episodes[0].videoGenTasks.map((t) => t.progress)).toEqual([undefined, 10]);

    const ref = { boardId: board.id, episodeId: 'ep1', kind: 'videoTask', id: 't2' } as const;
    // The first task goes away while t2's job runs: its result still lands on t2.
    const shifted = { ...board, episodes: [{ ...board.episodes[0], videoGenTasks: [board.episodes[0].videoGenTasks[1]] }, board.episodes[1]] };
    expect(updateItem(shifted, ref, { mediaStatus: 'done' })?.episodes[0].videoGenTasks[0]).toMatchObject({ id: 't2', mediaStatus: 'done' });
    expect(updateItem(board, { ...ref, id: 'gone' }, { mediaStatus: 'done' })).toBeNull();
    expect(updateItem(board, { ...ref, episodeId: 'ep9' }, { mediaStatus: 'done' })).toBeNull();
    expect(updateItem(board, { ...ref, boardId: 'other' }, { mediaStatus: 'done' })).toBeNull();
    const asset = updateItem(board, { boardId: board.id, episodeId: 'ep1', kind: 'asset', table: 'props', id: 'ep1-prop-0' }, { name: '伞' });
    expect(asset?.episodes[0].assets.props[0].name).toBe('伞');
  });
});

describe('layout and shot text', () => {
  it('places tables in a row, shots and tasks below, and leaves image nodes out', () => {
    const board = addVideoTask(sampleBoard(), 'ep1', {
      id: 't1', name: '', sourceShotId: '', prompt: '', referenceImages: [], mediaStatus: 'idle',
    });
    const episode = { ...board.episodes[0], imageNodes: [{ id: 'i1', name: '图片', imageUrl: '' }] };
    expect(defaultNodePositions(episode)).toEqual({
      'table-characters': { x: 0, y: 0 },
      'table-scenes': { x: 480, y: 0 },
      'table-props': { x: 960, y: 0 },
      'shot-ep1-shot-0': { x: 0, y: 520 },
      'shot-ep1-shot-1': { x: 400, y: 520 },
      'videogen-t1': { x: 0, y: 1080 },
    });
  });

  it('composes the shot text from the fields that are not empty', () => {
    const shot = sampleBoard().episodes[0].shots[0];
    expect(composeShotText(shot)).toBe(
      [
        '# 归来',
        '光影：冷色雨夜',
        '场景：（夜）客厅内景 - 灯光昏暗',
        '人物：李明（主角），王芳; 无',
        '时间轴：',
        '  0-3秒 [推镜] 李明走进门（音效：雨声）（台词：我回来了）',
        '  3-7.5秒 [固定] 王芳抬头',
        '细节：雨水顺着门框流下',
        '强制回避：不要出现文字',
      ].join('\n'),
    );
    expect(composeShotText({ ...shot, title: '', lighting: '', timeline: [], details: '', constraints: '', description: '', character: '' })).toBe('');
    expect(formatTimeline(undefined)).toBe('');
  });
});
