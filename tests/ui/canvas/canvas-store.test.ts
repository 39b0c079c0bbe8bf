import { afterEach, describe, expect, it, vi } from 'vitest';
import { addVideoTask } from '../../../ui/canvas/board';
import type { LoadResult, SaveResult } from '../../../ui/canvas/board-store';
import {
  CanvasStore,
  LOAD_UNAVAILABLE_LOG,
  pollServiceReadiness,
  SAVE_FAILED_LOG,
  UNREADABLE_BACKED_UP_LOG,
  type BoardPersistence,
  type Selection,
} from '../../../ui/canvas/canvas-store';
import type { Board } from '../../../ui/canvas/types';
import { jsonStore } from '../../../ui/platform/storage';
import { memoryStorage } from '../support/memory-storage';
import { sampleBoard } from './samples';

class FakePersistence implements BoardPersistence {
  saves: Board[][] = [];
  loads = 0;
  nextSave: SaveResult = { ok: true, flush: { flushed: 0, failed: 0, reasons: [] } };
  private answer!: (result: LoadResult) => void;
  constructor(private readonly immediate?: LoadResult) {}
  loadBoards(): Promise<LoadResult> {
    this.loads += 1;
    if (this.immediate) return Promise.resolve(this.immediate);
    return new Promise((resolve) => (this.answer = resolve));
  }
  finishLoad(result: LoadResult) {
    this.answer(result);
  }
  async saveBoards(boards: readonly Board[]): Promise<SaveResult> {
    this.saves.push([...boards]);
    return this.nextSave;
  }
}

const loaded = (boards: Board[]): LoadResult => ({ boards, status: 'loaded', skipped: 0, backedUp: false });
const boardB = (): Board => ({ ...sampleBoard(), id: 'B', name: '乙' });

function setUp(selection: Selection | null, result: LoadResult = loaded([sampleBoard(), boardB()])) {
  const storage = memoryStorage(selection ? { 'quillery-canvas-selection': JSON.stringify(selection) } : {});
  const persistence = new FakePersistence(result);
  const store = new CanvasStore({
    persistence,
    selection: jsonStore<Selection>('quillery-canvas-selection', () => ({ projectId: null, episodeIndex: 0 }), () => true, storage),
  });
  const storedSelection = () => JSON.parse(storage.items.get('quillery-canvas-selection') ?? 'null');
  return { store, persistence, storedSelection };
}

const flushed = () => new Promise((r) => setTimeout(r, 0));

describe('starting the page', () => {
  it('opens the stored board and episode once loaded, and saves the loaded list once, unchanged', async () => {
    const { store, persistence } = setUp({ projectId: 'B', episodeIndex: 1 });
    await store.start();
    await flushed();
    expect(store.activeBoard()?.id).toBe('B');
    expect(store.activeEpisode()?.id).toBe('ep2');
    expect(persistence.saves).toEqual([store.getState().boards]);
    await store.start();
    expect(persistence.loads).toBe(1);
  });

  it('saves nothing before the load has finished, and loads only once when started twice', async () => {
    const persistence = new FakePersistence();
    const store = new CanvasStore({
      persistence,
      selection: jsonStore<Selection>('quillery-canvas-selection', () => ({ projectId: null, episodeIndex: 0 }), () => true, memoryStorage()),
    });
    const a = store.start();
    const b = store.start();
    store.setGenLog('x');
    expect(persistence.loads).toBe(1);
    persistence.finishLoad(loaded([sampleBoard()]));
    await Promise.all([a, b]);
    expect(store.getState().loaded).toBe(true);
    expect(persistence.saves).toHaveLength(1);
  });

  it.each([
    ['a missing selection', null],
    ['one naming a deleted board', { projectId: 'gone', episodeIndex: 0 }],
    ['one past the episodes', { projectId: 'B', episodeIndex: 5 }],
  ])('shows no episode for %s', async (_, selection) => {
    const { store } = setUp(selection);
    await store.start();
    expect(store.activeEpisode()).toBeNull();
  });

  it.each([
    [{ skipped: 2, backedUp: true }, '⚠️ 有 2 个画布项目无法读取，已跳过（原数据已备份）。'],
    [{ skipped: 0, backedUp: true }, UNREADABLE_BACKED_UP_LOG],
    [{ skipped: 0, backedUp: false }, ''],
  ])('tells what a load %j kept aside', async (extra, log) => {
    const { store, persistence } = setUp(null, { ...loaded([sampleBoard()]), ...extra });
    await store.start();
    expect(store.getState().genLog).toBe(log);
    expect(persistence.saves).toHaveLength(1);
  });

  it('after a load that could not read the database, saves nothing and loads again at the next start', async () => {
    const { store, persistence } = setUp(null, { boards: [sampleBoard()], status: 'unavailable', skipped: 0, backedUp: false });
    await store.start();
    expect(store.getState().genLog).toBe(LOAD_UNAVAILABLE_LOG);
    store.selectBoard('sb-7');
    store.onUpdateShot(0, { title: '改' });
    await flushed();
    expect(persistence.saves).toEqual([]);
    await store.start();
    expect(persistence.loads).toBe(2);
  });
});

describe('selection', () => {
  it('switching episodes collapses every node, closes the dialog and is remembered', async () => {
    const { store, storedSelection } = setUp({ projectId: 'sb-7', episodeIndex: 0 });
    await store.start();
    store.toggleExpanded('shot-ep1-shot-0');
    store.openDialog({ mode: 'shot', episodeId: 'ep1', shotIndex: 0, data: store.activeEpisode()!.shots[0] });
    store.selectEpisode(1);
    expect(store.getState()).toMatchObject({ activeEpisodeIndex: 1, dialog: null });
    expect(store.getState().expanded.size).toBe(0);
    expect(storedSelection()).toEqual({ projectId: 'sb-7', episodeIndex: 1 });
    store.selectBoard('B');
    expect(storedSelection()).toEqual({ projectId: 'B', episodeIndex: 0 });
  });

  it('deleting the open board leaves no board open and remembers that', async () => {
    const { store, persistence, storedSelection } = setUp({ projectId: 'B', episodeIndex: 1 });
    await store.start();
    store.toggleExpanded('table-props');
    store.deleteBoard('sb-7');
    expect(store.activeBoard()?.id).toBe('B');
    expect(store.getState().expanded.size).toBe(1);
    store.deleteBoard('B');
    expect(store.activeBoard()).toBeNull();
    expect(store.getState().expanded.size).toBe(0);
    expect(storedSelection()).toEqual({ projectId: null, episodeIndex: 1 });
    await flushed();
    expect(persistence.saves.at(-1)).toEqual([]);
  });
});

describe('changes and their saves', () => {
  it('saves every change and reports a failed save or media that stayed inline', async () => {
    const { store, persistence } = setUp({ projectId: 'sb-7', episodeIndex: 0 });
    await store.start();
    persistence.nextSave = { ok: false, flush: { flushed: 0, failed: 0, reasons: [] } };
    store.onUpdateShot(0, { title: '一' });
    await flushed();
    expect(store.getState().genLog).toBe(SAVE_FAILED_LOG);
    persistence.nextSave = { ok: true, flush: { flushed: 1, failed: 2, reasons: ['HTTP 403', 'HTTP 404'] } };
    store.onUpdateShot(0, { title: '二' });
    await flushed();
    expect(store.getState().genLog).toBe('⚠️ 有 2 个图片/视频未能存为本地文件（HTTP 403）。画布数据仍安全，但图片/视频未存入本地文件夹。');
    persistence.nextSave = { ok: true, flush: { flushed: 0, failed: 1, reasons: [] } };
    store.onUpdateShot(0, { title: '三' });
    await flushed();
    expect(store.getState().genLog).toContain('（未知原因）。');
    expect(persistence.saves.map((list) => list[0].episodes[0].shots[0].title)).toEqual(['归来', '一', '二', '三']);
  });

  it('a finished asset image is linked to the shots that name it', async () => {
    const { store } = setUp({ projectId: 'sb-7', episodeIndex: 0 });
    await store.start();
    store.onUpdateAsset('characters', 0, { mediaStatus: 'done', mediaUrl: 'data:li' });
    expect(store.activeEpisode()!.shots[0].referenceImages).toEqual(['data:li']);
  });

  it('writes a late result to the item it was started for, wherever it stands, or nowhere', async () => {
    const { store, persistence } = setUp({ projectId: 'sb-7', episodeIndex: 0 });
    await store.start();
    const task = (id: string) => ({ id, name: id, sourceShotId: 'ep1-shot-0', prompt: '', referenceImages: [], mediaStatus: 'idle' as const });
    store.updateBoard('sb-7', (b) => addVideoTask(addVideoTask(b, 'ep1', task('t1')), 'ep1', task('t2')));
    const ref = store.activeItemRef('videoTask', 1)!;
    expect(ref).toEqual({ boardId: 'sb-7', episodeId: 'ep1', kind: 'videoTask', id: 't2' });

    // Meanwhile the user removes the first task, edits the shot and opens another board.
    store.updateBoard('sb-7', (b) => ({ ...b, episodes: [{ ...b.episodes[0], videoGenTasks: b.episodes[0].videoGenTasks.slice(1) }, b.episodes[1]] }));
    store.onUpdateShot(0, { title: '用户的修改' });
    store.selectBoard('B');
    store.updateItem(ref, { mediaStatus: 'done', progress: 100 });
    const board = store.getState().boards.find((b) => b.id === 'sb-7')!;
    expect(board.episodes[0].videoGenTasks).toMatchObject([{ id: 't2', mediaStatus: 'done', progress: 100 }]);
    expect(board.episodes[0].shots[0].title).toBe('用户的修改');
    expect(store.getState().boards.find((b) => b.id === 'B')!.episodes[0].videoGenTasks).toEqual([]);

    await flushed();
    const saves = persistence.saves.length;
    store.updateItem({ ...ref, id: 't1' }, { mediaStatus: 'failed' });
    store.updateItem({ ...ref, boardId: 'deleted' }, { mediaStatus: 'failed' });
    await flushed();
    expect(persistence.saves).toHaveLength(saves);
  });

  it('shows an edit in the open dialog only when the dialog shows that item', async () => {
    const { store } = setUp({ projectId: 'sb-7', episodeIndex: 0 });
    await store.start();
    const assets = store.activeEpisode()!.assets;
    store.openDialog({ mode: 'asset', episodeId: 'ep1', tableType: 'characters', assetIndex: 1, data: assets.characters[1] });
    store.onUpdateAsset('characters', 0, { prompt: '别的' });
    store.onUpdateAsset('scenes', 1, { prompt: '别的' });
    store.onUpdateShot(1, { title: '别的' });
    expect(store.getState().dialog?.data).toEqual(assets.characters[1]);
    store.onUpdateAsset('characters', 1, { prompt: '新的' });
    expect(store.getState().dialog?.data).toMatchObject({ name: '王芳', prompt: '新的' });
    const ref = store.activeItemRef('asset', 1, 'characters')!;
    store.updateItem(ref, { mediaStatus: 'generating' });
    expect(store.getState().dialog?.data).toMatchObject({ prompt: '新的', mediaStatus: 'generating' });
  });
});

describe('local service readiness', () => {
  afterEach(() => vi.useRealTimers());

  it('asks when the page opens and every 15 seconds, until stopped', async () => {
    vi.useFakeTimers();
    const { store } = setUp(null);
    const answers: (boolean | 'fail')[] = [false, 'fail', true];
    const status = vi.fn(async () => {
      const next = answers.shift();
      if (next === 'fail') throw new Error('无法访问 K4 服务');
      return { engine: { is_ready: next } };
    });
    const stop = pollServiceReadiness(store, status);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().serviceReady).toBe(false);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(store.getState().serviceReady).toBe(false);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(store.getState().serviceReady).toBe(true);
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(status).toHaveBeenCalledTimes(3);
  });
});
