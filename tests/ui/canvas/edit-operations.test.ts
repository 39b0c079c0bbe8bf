import { describe, expect, it, vi } from 'vitest';
import { addVideoTask, updateShot } from '../../../ui/canvas/board';
import { CanvasStore, type Selection } from '../../../ui/canvas/canvas-store';
import { createBoardEditing, type BoardEditingDeps } from '../../../ui/canvas/edit-operations';
import type { Board } from '../../../ui/canvas/types';
import type { FileDrop } from '../../../ui/platform/host-services';
import { jsonStore } from '../../../ui/platform/storage';
import { memoryStorage } from '../support/memory-storage';
import { sampleBoard } from './samples';

function boardWithItems(): Board {
  let b = updateShot(sampleBoard(), 'ep1', 1, { referenceImages: ['data:door'] });
  for (const [id, shot] of [['t1', 'ep1-shot-0'], ['t2', 'ep1-shot-1'], ['t3', 'ep1-shot-0']]) {
    b = addVideoTask(b, 'ep1', { id, name: id, sourceShotId: shot, prompt: '', referenceImages: ['data:door'], mediaStatus: 'idle' });
  }
  b.episodes[0].imageNodes = [{ id: 'door', name: 'a', imageUrl: 'data:door' }];
  return b;
}

async function setUp(deps: Partial<BoardEditingDeps> = {}) {
  const saves: Board[][] = [];
  const store = new CanvasStore({
    persistence: {
      loadBoards: async () => ({ boards: [boardWithItems()], status: 'loaded', skipped: 0, backedUp: false }),
      saveBoards: async (boards) => {
        saves.push([...boards]);
        return { ok: true, flush: { flushed: 0, failed: 0, reasons: [] } };
      },
    },
    selection: jsonStore<Selection>('quillery-canvas-selection', () => ({ projectId: 'sb-7', episodeIndex: 0 }), () => true, memoryStorage()),
  });
  await store.start();
  const reads: string[] = [];
  const editing = createBoardEditing(store, {
    isDesktop: () => false,
    readBase64: async (path) => {
      reads.push(path);
      if (path.includes('broken')) throw new Error('读取文件失败');
      return `B64(${path})`;
    },
    readFile: async (file) => {
      if (file.name.includes('broken')) throw new Error('unreadable');
      return `data:read,${file.name}`;
    },
    reduce: async (url) => `${url}#reduced`,
    ...deps,
  });
  saves.length = 0;
  const episode = () => store.activeEpisode()!;
  const images = () => episode().imageNodes.map((i) => [i.name, i.imageUrl, store.activeBoard()!.nodePositions[`image-${i.id}`]]);
  return { store, editing, saves, episode, images };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('deleting from the board', () => {
  it('deletes the selected nodes and reference edges by id in one change, and collapses them', async () => {
    const { store, editing, saves, episode } = await setUp();
    for (const id of ['shot-ep1-shot-0', 'videogen-t2', 'table-props']) store.toggleExpanded(id);
    editing.deleteSelection(
      ['videogen-t2', 'shot-ep1-shot-0', 'videogen-t3', 'table-props'],
      [{ imageNodeId: 'door', shotId: 'ep1-shot-1' }],
    );
    expect(episode().shots.map((s) => [s.id, s.referenceImages])).toEqual([['ep1-shot-1', []]]);
    expect(episode().videoGenTasks).toEqual([]);
    expect(episode().assets.props).toEqual([]);
    expect([...store.getState().expanded]).toEqual([]);
    await settle();
    expect(saves).toHaveLength(1);
  });

  it('an image deleted with its edges keeps its picture where another image node shows it', async () => {
    const { store, editing, episode } = await setUp();
    store.updateBoard('sb-7', (b) => ({
      ...b,
      episodes: [{ ...b.episodes[0], imageNodes: [...b.episodes[0].imageNodes, { id: 'twin', name: 'b', imageUrl: 'data:door' }] }, b.episodes[1]],
    }));
    editing.deleteSelection(['image-door'], [{ imageNodeId: 'door', shotId: 'ep1-shot-1' }]);
    expect(episode().imageNodes.map((i) => i.id)).toEqual(['twin']);
    expect(episode().shots[1].referenceImages).toEqual(['data:door']);
  });

  it('the nodes\' own buttons delete the item at their position, and nothing past the end', async () => {
    const { editing, episode, saves } = await setUp();
    editing.onDeleteVideoGenTask(1);
    expect(episode().videoGenTasks.map((t) => t.id)).toEqual(['t1', 't3']);
    editing.onDeleteShot(0);
    expect(episode().videoGenTasks.map((t) => t.id)).toEqual([]);
    editing.onDeleteImageNode('door');
    expect(episode().shots[0].referenceImages).toEqual([]);
    editing.onDeleteTable('characters');
    expect(episode().assets.characters).toEqual([]);
    await settle();
    const before = saves.length;
    editing.onDeleteShot(5);
    editing.onDeleteVideoGenTask(-1);
    editing.onDeleteImageNode('gone');
    await settle();
    expect(saves).toHaveLength(before);
  });
});

describe('clicks on nodes', () => {
  it('a generate button starts its asset and leaves the table as it was; elsewhere the node toggles', async () => {
    const { store, editing } = await setUp();
    const generate = vi.fn();
    editing.clickNode('table-characters', 'characters-ep1-char-1', generate);
    expect(generate).toHaveBeenCalledWith('characters', 1);
    expect(store.getState().expanded.size).toBe(0);
    editing.clickNode('table-characters', 'characters-gone', generate);
    expect(generate).toHaveBeenCalledTimes(1);
    editing.clickNode('table-characters', null);
    expect([...store.getState().expanded]).toEqual(['table-characters']);
    editing.doubleClickNode('shot-ep1-shot-1');
    expect(store.getState().dialog).toMatchObject({ mode: 'shot', shotIndex: 1 });
  });
});

describe('dropping images', () => {
  const file = (name: string, type = 'image/png') => new File(['x'], name, { type });

  it('adds the images of a browser drop 40 px apart, named after their files, and skips the rest', async () => {
    const { editing, images } = await setUp();
    editing.view.toBoard = ({ x, y }) => ({ x: x * 2, y: y * 2 });
    await editing.dropFiles([file('a.png'), file('notes.txt', 'text/plain'), file('broken.jpg'), file('b.c.webp'), file('.png')], { x: 10, y: 20 });
    expect(images()).toEqual([
      ['a', 'data:door', undefined],
      ['a-2', 'data:read,a.png', { x: 20, y: 40 }],
      ['b.c', 'data:read,b.c.webp', { x: 100, y: 120 }],
      ['图片', 'data:read,.png', { x: 140, y: 160 }],
    ]);
  });

  it('lands at the origin before the view is ready, and in the desktop shell leaves browser drops to the shell', async () => {
    const { editing, images } = await setUp();
    await editing.dropFiles([file('x.png')], { x: 300, y: 300 });
    expect(images().at(-1)).toEqual(['x', 'data:read,x.png', { x: 0, y: 0 }]);

    const desktop = await setUp({ isDesktop: () => true });
    await desktop.editing.dropFiles([file('x.png')], { x: 1, y: 1 });
    expect(desktop.images()).toHaveLength(1);
  });

  it('reads the image paths of a desktop drop through the host, at the drop point in page pixels', async () => {
    const { editing, images } = await setUp();
    editing.view.toBoard = (p) => p;
    await editing.dropDesktopFiles(
      { paths: ['/home/w/海报.PNG', '/home/w/readme.md', 'C:\\pics\\broken.jpg', 'C:\\pics\\夜景.final.jpeg', '/home/w/.svg'], position: { x: 600, y: 400 } },
      2,
    );
    expect(images().slice(1)).toEqual([
      ['海报', `data:image/png;base64,B64(/home/w/海报.PNG)#reduced`, { x: 300, y: 200 }],
      ['夜景.final', `data:image/jpeg;base64,B64(C:\\pics\\夜景.final.jpeg)#reduced`, { x: 380, y: 280 }],
      ['图片', `data:image/svg+xml;base64,B64(/home/w/.svg)#reduced`, { x: 420, y: 320 }],
    ]);
  });

  it('adds each image to the episode open when it has been read', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const { store, editing } = await setUp({ readBase64: async (path) => (await held, `B64(${path})`) });
    const dropped = editing.dropDesktopFiles({ paths: ['/a.png'], position: { x: 0, y: 0 } }, undefined);
    store.selectEpisode(1);
    release();
    await dropped;
    expect(store.getState().boards[0].episodes.map((e) => e.imageNodes.map((i) => i.name))).toEqual([['a'], ['a']]);
  });

  it('listens to the desktop drops only while the page is open, also when the listener arrives late', async () => {
    const { editing, images } = await setUp();
    let handler: ((drop: FileDrop) => void) | undefined;
    const unlisten = vi.fn();
    let registered!: () => void;
    const listen = (h: (drop: FileDrop) => void) =>
      new Promise<() => void>((resolve) => {
        handler = h;
        registered = () => resolve(unlisten);
      });
    const stop = editing.listenForDesktopDrops(listen, () => 1);
    stop();
    registered();
    await settle();
    expect(unlisten).toHaveBeenCalledTimes(1);
    handler!({ paths: ['/late.png'], position: { x: 0, y: 0 } });
    await settle();
    expect(images()).toHaveLength(1);

    const open = editing.listenForDesktopDrops(listen, () => 1);
    registered();
    await settle();
    handler!({ paths: ['/b.png'], position: { x: 5, y: 5 } });
    await settle();
    await settle();
    expect(images().map((i) => i[0])).toEqual(['a', 'b']);
    open();
    expect(unlisten).toHaveBeenCalledTimes(2);
  });
});
