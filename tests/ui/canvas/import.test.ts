import { describe, expect, it } from 'vitest';
import { addVideoTask, boardFromStoryboard, updateAsset, updateShot } from '../../../ui/canvas/board';
import { entryCounts, importedBoard, importEntries, importStoryboardProject } from '../../../ui/canvas/import';
import type { Board } from '../../../ui/canvas/types';
import type { StoryboardEpisode, StoryboardProject } from '../../../ui/storyboard/records';
import { openStore } from './generation-support';
import { storyboardProject } from './samples';

const IMG = (n: number) => `data:image/png;base64,IMG${n}`;
const VIDEO = 'http://127.0.0.1:18188/view?filename=K4_00001_.mp4&subfolder=video&type=output';

/** The sample board after canvas work: images, references, a task, an image node, positions, a shot's settings. */
function workedBoard(project: StoryboardProject): Board {
  let board = boardFromStoryboard(project);
  board = updateAsset(board, 'ep1', 'characters', 0, { mediaStatus: 'done', mediaUrl: IMG(1) });
  board = updateAsset(board, 'ep1', 'props', 0, { mediaStatus: 'failed', mediaError: 'HTTP 429' });
  board = updateShot(board, 'ep1', 0, { referenceImages: [IMG(1), IMG(9)], videoModel: 'seedance', duration: 10 });
  board = updateShot(board, 'ep1', 1, { referenceImages: [IMG(2)], mediaStatus: 'failed', mediaError: 'x' });
  board = addVideoTask(board, 'ep1', {
    id: '1700000000000',
    name: '归来 视频',
    sourceShotId: 'ep1-shot-0',
    prompt: 'p',
    referenceImages: [IMG(1)],
    mediaStatus: 'done',
    mediaUrl: VIDEO,
    progress: 100,
  });
  const [ep1, ...rest] = board.episodes;
  return {
    ...board,
    episodes: [{ ...ep1, imageNodes: [{ id: 'n1', name: '门口', imageUrl: IMG(9) }] }, ...rest],
    nodePositions: { 'table-characters': { x: 11, y: 12 }, 'shot-ep1-shot-0': { x: 700, y: 90 }, 'image-n1': { x: -300, y: 5 } },
    viewport: { x: 40, y: -20, zoom: 1.3 },
  };
}

const shot = (id: string, order: number, title: string) =>
  ({ id, order, title, duration: 5, description: '', character: '' }) as unknown as StoryboardEpisode['shots'][number];

describe('refreshing a board from its storyboard', () => {
  const base = storyboardProject();
  const [ep1, ep2] = base.episodes;
  const cases: { name: string; episodes: StoryboardEpisode[]; check: (board: Board) => void }[] = [
    {
      name: 'the same shots, with texts edited in the storyboard',
      episodes: [{ ...ep1, shots: [{ ...ep1.shots[0], title: '新的归来' }, ep1.shots[1]] }, ep2],
      check: (b) => {
        const shots = b.episodes[0].shots;
        expect(shots.map((s) => s.title)).toEqual(['新的归来', '镜头2']);
        expect(shots[0].referenceImages).toEqual([IMG(1), IMG(9)]);
        // The shot's own video settings are the storyboard's again.
        expect(shots[0].videoModel).toBeUndefined();
        expect(shots[0].duration).toBe(15);
        expect(shots[1]).toMatchObject({ referenceImages: [IMG(2)], mediaStatus: 'failed', mediaError: 'x' });
      },
    },
    {
      name: 'fewer shots: the storyboard lost its last one',
      episodes: [{ ...ep1, shots: [ep1.shots[0]] }, ep2],
      check: (b) => {
        expect(b.episodes[0].shots).toHaveLength(1);
        expect(b.episodes[0].shots[0].referenceImages).toEqual([IMG(1), IMG(9)]);
        expect(b.episodes[0].videoGenTasks.map((t) => t.mediaUrl)).toEqual([VIDEO]);
      },
    },
    {
      name: 'more shots: the new one is bare and has no stored position',
      episodes: [{ ...ep1, shots: [...ep1.shots, shot('u3', 3, '离开')] }, ep2],
      check: (b) => {
        const added = b.episodes[0].shots[2];
        expect(added).toMatchObject({ id: 'ep1-shot-2', title: '离开', referenceImages: [], mediaStatus: 'idle' });
        expect(b.nodePositions['shot-ep1-shot-2']).toBeUndefined();
      },
    },
    {
      name: 'a new episode comes fresh, a vanished one is dropped',
      episodes: [ep1, { ...ep2, id: 'ep3', title: '第3集', shots: [shot('v1', 1, '开门')] }],
      check: (b) => {
        expect(b.episodes.map((e) => e.id)).toEqual(['ep1', 'ep3']);
        expect(b.episodes[1]).toMatchObject({ videoGenTasks: [], imageNodes: [] });
        expect(b.episodes[1].shots[0]).toMatchObject({ referenceImages: [], mediaStatus: 'idle' });
        expect(b.nodePositions['shot-ep3-shot-0']).toBeUndefined();
      },
    },
  ];

  for (const { name, episodes, check } of cases) {
    it(name, () => {
      const old = workedBoard(base);
      const { board, replaces } = importedBoard({ ...base, name: '雨夜归人·修订', episodes }, [old]);
      expect(replaces).toBe(old);
      // What every refresh keeps and takes afresh.
      expect(board).toMatchObject({ id: 'sb-7', name: '雨夜归人·修订', viewport: old.viewport, nodePositions: old.nodePositions });
      const first = board.episodes[0];
      expect(first.imageNodes).toEqual(old.episodes[0].imageNodes);
      expect(first.videoGenTasks).toEqual(old.episodes[0].videoGenTasks);
      expect(first.assets.characters[0]).toMatchObject({ name: '李明', mediaStatus: 'done', mediaUrl: IMG(1) });
      expect(first.assets.props[0]).toMatchObject({ mediaStatus: 'failed', mediaError: 'HTTP 429' });
      expect(first.assets.scenes[0]).toMatchObject({ mediaStatus: 'idle' });
      check(board);
    });
  }

  it('links finished asset images to the shots that name them', () => {
    const old = workedBoard(base);
    const fresh = { ...base, episodes: [{ ...ep1, shots: [{ ...ep1.shots[0], character: '王芳，李明' }] }] };
    const { board } = importedBoard(fresh, [old]);
    // The kept references first, then the linked image not yet among them.
    expect(board.episodes[0].shots[0].referenceImages).toEqual([IMG(1), IMG(9)]);
    const bare = importedBoard(fresh, [{ ...old, episodes: old.episodes.map((e) => ({ ...e, shots: [] })) }]).board;
    expect(bare.episodes[0].shots[0].referenceImages).toEqual([IMG(1)]);
  });
});

describe('a first import', () => {
  it('lays every episode out on its default places, the tables shared', () => {
    const { board, replaces } = importedBoard(storyboardProject(), []);
    expect(replaces).toBeUndefined();
    expect(board.nodePositions).toEqual({
      'table-characters': { x: 0, y: 0 },
      'table-scenes': { x: 480, y: 0 },
      'table-props': { x: 960, y: 0 },
      'shot-ep1-shot-0': { x: 0, y: 520 },
      'shot-ep1-shot-1': { x: 400, y: 520 },
    });
  });

  it('of a project with no assets and no shots gives a board with empty tables', () => {
    const project = storyboardProject({ assets: {}, episodes: [{ ...storyboardProject().episodes[1] }] });
    const { board } = importedBoard(project, []);
    expect(board.episodes[0].assets).toEqual({ characters: [], scenes: [], props: [] });
    expect(importEntries([project], [])[0]).toMatchObject({ assets: 0, shots: 0 });
  });
});

describe('the import dialog entries', () => {
  it('tell style, script type, counts and whether a board was made from the project', () => {
    const done = storyboardProject();
    const bare = storyboardProject({
      id: 42,
      name: '空项目',
      assets: {},
      output: { ...done.output, styleName: '', scriptType: '' },
      episodes: [done.episodes[1]],
    });
    const entries = importEntries([done, bare], [boardFromStoryboard(done)]);
    expect(entries.map((e) => [e.name, e.imported, e.styleName, e.descriptor, entryCounts(e)])).toEqual([
      ['雨夜归人', true, '国风水墨', 'AI漫剧', ['2 集', '4 资产', '2 分镜']],
      ['空项目', false, '无风格', '?', ['1 集', '无数据']],
    ]);
  });
});

describe('importing into the page', () => {
  it('twice gives one board that keeps its work, opened at its first episode, collapsed, dialog closed', async () => {
    const other = { ...boardFromStoryboard(storyboardProject({ id: 'other', name: '另一个' })) };
    const { store } = await openStore([other]);
    store.setImportOpen(true);
    importStoryboardProject(storyboardProject(), store);
    expect(store.getState().boards.map((b) => b.id)).toEqual(['other', 'sb-7']);

    store.onUpdateAsset('characters', 0, { mediaStatus: 'done', mediaUrl: IMG(1) });
    store.selectEpisode(1);
    store.toggleExpanded('table-characters');
    store.setImportOpen(true);
    importStoryboardProject(storyboardProject(), store);

    const state = store.getState();
    expect(state.boards.map((b) => b.id)).toEqual(['other', 'sb-7']);
    expect(state.boards[1].episodes[0].assets.characters[0].mediaUrl).toBe(IMG(1));
    expect(state.activeProjectId).toBe('sb-7');
    expect(state.activeEpisodeIndex).toBe(0);
    expect(state.expanded.size).toBe(0);
    expect(state.importOpen).toBe(false);
  });
});
