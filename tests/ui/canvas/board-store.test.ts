import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import { addVideoTask, updateAsset, updateShot } from '../../../ui/canvas/board';
import { BOARDS_KEY, LEGACY_V3_KEY, LEGACY_V4_KEY } from '../../../ui/canvas/board-store';
import { stringifyRecords } from '../../../ui/canvas/json';
import { mapBoardMedia } from '../../../ui/canvas/media';
import type { Board } from '../../../ui/canvas/types';
import { sampleBoard } from './samples';
import { databaseEntries, MEDIA_ROOT, PNG_1PX, pngDataUrl, putEntry, storeFixture } from './support';

const fixture = (name: string) => readFileSync(join(import.meta.dirname, '../../fixtures/canvas', name), 'utf8');
const storedBoards = async (idb: IDBFactory) => JSON.parse(String((await databaseEntries(idb))[BOARDS_KEY])) as Board[];
const backups = async (idb: IDBFactory) =>
  Object.entries(await databaseEntries(idb)).filter(([key]) => key.startsWith('unreadable:'));

/** A factory whose `n`-th and later opens fail, as a database that breaks mid-run. */
function failingFrom(idb: IDBFactory, n: number): IDBFactory {
  let opens = 0;
  return new Proxy(idb, {
    get(target, prop) {
      if (prop !== 'open') return Reflect.get(target, prop);
      return (...args: [string, number]) => {
        opens += 1;
        if (opens >= n) throw new DOMException('disk I/O error', 'UnknownError');
        return target.open(...args);
      };
    },
  });
}

const videoUrl = `data:video/mp4;base64,${btoa('mp4 bytes')}`;

describe('loading boards', () => {
  it('starts empty with an empty database and no older keys, and writes nothing itself', async () => {
    const { store, idb } = storeFixture();
    expect(await store.loadBoards()).toEqual({ boards: [], status: 'loaded', skipped: 0, backedUp: false });
    expect(await databaseEntries(idb)).toEqual({});
  });

  it('moves the oldest layout into the database and removes both older keys', async () => {
    const { store, idb, local } = storeFixture({ desktop: false });
    local.setItem(LEGACY_V3_KEY, fixture('legacy-v3.json'));
    const { boards, status } = await store.loadBoards();
    expect(status).toBe('loaded');
    const episode = boards[0].episodes[0];
    expect(episode.shots[0].referenceImages).toEqual(['data:image/png;base64,iVBORw0KGgo=']);
    expect(episode.shots[1].referenceImages).toEqual([]);
    expect(episode.videoGenTasks[0].referenceImages).toEqual(['data:image/png;base64,iVBORw0KGgo=']);
    for (const item of [episode.shots[0], episode.videoGenTasks[0]]) expect(item).not.toHaveProperty('referenceImage');
    expect(episode.shots[0]).toMatchObject({ timecode: '', function: '', dialogue: '', sound: '' });
    expect(episode.imageNodes).toEqual([]);
    expect(episode.assets.scenes[0].mediaStatus).toBe('idle');
    expect(await storedBoards(idb)).toEqual(boards);
    expect([...local.items.keys()]).toEqual([]);
  });

  it('prefers the newer older layout when both are there, and removes both after the write', async () => {
    const { store, idb, local } = storeFixture({ desktop: false });
    local.setItem(LEGACY_V4_KEY, fixture('legacy-v4.json'));
    local.setItem(LEGACY_V3_KEY, fixture('legacy-v3.json'));
    const { boards } = await store.loadBoards();
    expect(boards.map((b) => b.name)).toEqual(['星港']);
    expect((await storedBoards(idb)).map((b) => b.id)).toEqual(['sb-2']);
    expect(local.items.size).toBe(0);
  });

  it('keeps the older keys when their boards could not be written', async () => {
    const idb = new IDBFactory();
    const { store, local } = storeFixture({ desktop: false, idb: failingFrom(idb, 2) });
    local.setItem(LEGACY_V4_KEY, fixture('legacy-v4.json'));
    expect((await store.loadBoards()).boards).toHaveLength(1);
    expect(local.items.has(LEGACY_V4_KEY)).toBe(true);
  });

  it('keeps an unreadable older text in a backup before its key is removed', async () => {
    const { store, idb, local } = storeFixture({ desktop: false });
    local.setItem(LEGACY_V4_KEY, '[{"episodes": [');
    local.setItem(LEGACY_V3_KEY, fixture('legacy-v3.json'));
    expect((await store.loadBoards()).boards.map((b) => b.id)).toEqual(['sb-1']);
    expect(await backups(idb)).toEqual([[`unreadable:${LEGACY_V4_KEY}:2025-03-01T08:00:00.000Z`, '[{"episodes": [']]);
    expect(local.items.size).toBe(0);
  });

  it('loads items that were generating as idle, resetting progress only where there was one', async () => {
    const { store, idb } = storeFixture({ desktop: false });
    let board = updateAsset(sampleBoard(), 'ep1', 'characters', 0, { mediaStatus: 'generating', mediaError: 'x' });
    board = addVideoTask(board, 'ep1', {
      id: 't', name: '', sourceShotId: '', prompt: '', referenceImages: [], mediaStatus: 'generating', mediaError: 'stalled', progress: 37,
    });
    await putEntry(idb, BOARDS_KEY, JSON.stringify([board]));
    const [loaded] = (await store.loadBoards()).boards;
    expect(loaded.episodes[0].videoGenTasks[0]).toMatchObject({ mediaStatus: 'idle', progress: 0 });
    expect(loaded.episodes[0].videoGenTasks[0]).not.toHaveProperty('mediaError');
    expect(loaded.episodes[0].assets.characters[0]).toEqual({ ...board.episodes[0].assets.characters[0], mediaStatus: 'idle', mediaError: undefined });
    expect(loaded.episodes[0].assets.characters[0]).not.toHaveProperty('progress');
  });
});

describe('stored data that cannot be read', () => {
  it.each([
    ['text that is not JSON', '[{"id": "sb-1", "episodes": ['],
    ['JSON that is not a list', '{"boards": []}'],
    ['a list of nothing but non-boards', '[{"id": "x"}, 7]'],
    ['a value that is not text', { boards: [] }],
  ])('%s is copied to a backup, and the load goes on with the older keys', async (_, value) => {
    const { store, idb, local } = storeFixture({ desktop: false });
    local.setItem(LEGACY_V4_KEY, fixture('legacy-v4.json'));
    await putEntry(idb, BOARDS_KEY, value);
    const result = await store.loadBoards();
    expect(result).toMatchObject({ status: 'loaded', backedUp: true });
    expect(result.boards.map((b) => b.id)).toEqual(['sb-2']);
    expect(await backups(idb)).toEqual([['unreadable:boards:2025-03-01T08:00:00.000Z', value]]);
  });

  it('skips one malformed board, keeps the others and the whole text in a backup', async () => {
    const { store, idb } = storeFixture({ desktop: false });
    const text = JSON.stringify([sampleBoard(), { id: 'broken', episodes: [{ id: 'e' }] }]);
    await putEntry(idb, BOARDS_KEY, text);
    const result = await store.loadBoards();
    expect(result).toMatchObject({ status: 'loaded', skipped: 1, backedUp: true });
    expect(result.boards.map((b) => b.id)).toEqual(['sb-7']);
    expect(await backups(idb)).toEqual([['unreadable:boards:2025-03-01T08:00:00.000Z', text]]);
    await store.saveBoards(result.boards);
    expect((await backups(idb))[0][1]).toBe(text);
  });

  it('says "unavailable" when the database cannot be opened, and touches neither it nor the older keys', async () => {
    const { store, local } = storeFixture({ desktop: false, idb: failingFrom(new IDBFactory(), 1) });
    local.setItem(LEGACY_V4_KEY, fixture('legacy-v4.json'));
    const result = await store.loadBoards();
    expect(result.status).toBe('unavailable');
    expect(result.boards.map((b) => b.id)).toEqual(['sb-2']);
    expect(local.items.has(LEGACY_V4_KEY)).toBe(true);
  });

  it('says "unavailable" when the backup of an unreadable text cannot be written', async () => {
    const idb = new IDBFactory();
    await putEntry(idb, BOARDS_KEY, 'not json');
    const { store } = storeFixture({ desktop: false, idb: failingFrom(idb, 2) });
    expect((await store.loadBoards()).status).toBe('unavailable');
  });
});

describe('media as files', () => {
  it('makes relative references absolute and rewrites the database before the media are read', async () => {
    const f = storeFixture();
    const boards = JSON.parse(fixture('legacy-v4.json')) as Board[];
    boards[0].episodes[0].videoGenTasks[0].referenceImages = ['file:/home/a.png', 'file:\\\\server\\a.png'];
    await putEntry(f.idb, BOARDS_KEY, JSON.stringify(boards));
    f.host.resolvable.set('images/a.png', `${MEDIA_ROOT}/images/a.png`);
    f.host.files.set(`${MEDIA_ROOT}/images/a.png`, PNG_1PX);

    const { boards: loaded } = await f.store.loadBoards();
    expect(f.host.calls.filter((c) => c.command === 'resolve_media_file').map((c) => c.args)).toEqual([
      { path: 'images/a.png', storageDir: '' },
    ]);
    const stored = await storedBoards(f.idb);
    expect(stored[0].episodes[0].shots[0].referenceImages).toEqual([`file:${MEDIA_ROOT}/images/a.png`]);
    expect(stored[0].episodes[0].videoGenTasks[0].referenceImages).toEqual(['file:/home/a.png', 'file:\\\\server\\a.png']);
    expect(stored[0].episodes[0].imageNodes[0].imageUrl).toBe('file:C:\\media\\poster.png');
    expect(loaded[0].episodes[0].shots[0].referenceImages).toEqual([pngDataUrl]);
    // A file that cannot be read stays a reference, and is stored as one again.
    expect(loaded[0].episodes[0].imageNodes[0].imageUrl).toBe('file:C:\\media\\poster.png');
  });

  it('writes a new video once, keeps the caller list as it was, and stores the reference', async () => {
    const f = storeFixture();
    const board = addVideoTask(sampleBoard(), 'ep1', {
      id: 't', name: '', sourceShotId: '', prompt: '', referenceImages: [pngDataUrl], mediaStatus: 'done', mediaUrl: videoUrl,
    });
    const first = await f.store.saveBoards([board]);
    expect(first).toEqual({ ok: true, flush: { flushed: 2, failed: 0, reasons: [] } });
    const saves = f.host.calls.filter((c) => c.command === 'save_media_file').map((c) => c.args.subdir).sort();
    expect(saves).toEqual(['images', 'videos']);
    expect(board.episodes[0].videoGenTasks[0].mediaUrl).toBe(videoUrl);
    const stored = (await storedBoards(f.idb))[0].episodes[0].videoGenTasks[0];
    expect(stored.mediaUrl).toMatch(/^file:.*\/videos\/file-\d+\.mp4$/);
    expect(stored.referenceImages[0]).toMatch(/^file:.*\/images\/file-\d+\.png$/);

    expect(await f.store.saveBoards([board])).toEqual({ ok: true, flush: { flushed: 0, failed: 0, reasons: [] } });
    expect(f.host.count('save_media_file')).toBe(2);
  });

  it('shows a stored video through an object URL, reads each file once, and maps it back on save', async () => {
    const f = storeFixture();
    const path = `${MEDIA_ROOT}/videos/clip.mp4`;
    f.host.files.set(path, btoa('mp4 bytes'));
    const board = addVideoTask(sampleBoard(), 'ep1', {
      id: 't', name: '', sourceShotId: '', prompt: '', referenceImages: [], mediaStatus: 'done', mediaUrl: `file:${path}`,
    });
    await putEntry(f.idb, BOARDS_KEY, JSON.stringify([board, { ...board, id: 'copy' }]));
    const { boards } = await f.store.loadBoards();
    expect(boards.map((b) => b.episodes[0].videoGenTasks[0].mediaUrl)).toEqual([
      'blob:sivelo://localhost/video-1',
      'blob:sivelo://localhost/video-1',
    ]);
    expect(f.host.count('read_file_base64')).toBe(1);
    await f.store.saveBoards(boards);
    expect(f.host.count('save_media_file')).toBe(0);
    expect((await storedBoards(f.idb))[0].episodes[0].videoGenTasks[0].mediaUrl).toBe(`file:${path}`);
  });

  it('keeps an SVG drawing an SVG through a file, also one stored under another extension', async () => {
    const f = storeFixture();
    const svg = btoa('<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>');
    const drawing = `data:image/svg+xml;base64,${svg}`;
    const board = updateAsset(sampleBoard(), 'ep1', 'props', 0, { mediaStatus: 'done', mediaUrl: drawing });
    f.host.files.set('/old/drawing.jpg', svg);
    board.episodes[0].imageNodes = [{ id: 'i', name: '旧图', imageUrl: 'file:/old/drawing.jpg' }];
    await f.store.saveBoards([board]);

    const reloaded = storeFixture({ idb: f.idb });
    reloaded.host.files = f.host.files;
    const [loaded] = (await reloaded.store.loadBoards()).boards;
    expect(loaded.episodes[0].assets.props[0].mediaUrl).toBe(drawing);
    expect(loaded.episodes[0].imageNodes[0].imageUrl).toBe(drawing);
  });

  it('reports each save its own failures, and asks no more for an address that could not be fetched', async () => {
    const f = storeFixture();
    const remote = 'https://cdn.example.com/a.png?sig=1';
    const missing = 'https://cdn.example.com/gone.png';
    f.network.set(remote, new Response(Uint8Array.from(atob(PNG_1PX), (c) => c.charCodeAt(0)), { headers: { 'Content-Type': 'image/png' } }));
    f.network.set(missing, new Response('nope', { status: 404 }));
    const withUrl = (url: string) => updateAsset(sampleBoard(), 'ep1', 'characters', 0, { mediaStatus: 'done', mediaUrl: url });

    const [bad, good] = await Promise.all([f.store.saveBoards([withUrl(missing)]), f.store.saveBoards([withUrl(remote)])]);
    expect(bad.flush).toEqual({ flushed: 0, failed: 1, reasons: ['HTTP 404'] });
    expect(good.flush).toEqual({ flushed: 1, failed: 0, reasons: [] });
    expect(f.host.files.get(`${MEDIA_ROOT}/images/file-1.png`)).toBe(PNG_1PX);

    const again = await f.store.saveBoards([withUrl(missing)]);
    expect(again).toEqual({ ok: true, flush: { flushed: 0, failed: 0, reasons: [] } });
    expect(f.fetched.filter((u) => u === missing)).toHaveLength(1);
    expect((await storedBoards(f.idb))[0].episodes[0].assets.characters[0].mediaUrl).toBe(missing);
  });

  it('writes a new medium once while saves overlap, each storing the same file', async () => {
    const f = storeFixture();
    const image = 'data:image/png;base64,AAAA';
    const board = updateShot(updateAsset(sampleBoard(), 'ep1', 'characters', 0, { mediaStatus: 'done', mediaUrl: image }), 'ep1', 0, {
      referenceImages: [image],
    });
    f.host.holding.add('save_media_file');
    const saves = [f.store.saveBoards([board]), f.store.saveBoards([{ ...board, name: '改名' }])];
    await new Promise((r) => setTimeout(r, 0));
    f.host.release('save_media_file');
    const [first, second] = await Promise.all(saves);
    expect(f.host.count('save_media_file')).toBe(1);
    expect([first.flush.flushed, second.flush.flushed]).toEqual([1, 0]);
    const [stored] = await storedBoards(f.idb);
    expect(stored.name).toBe('改名');
    expect(stored.episodes[0].shots[0].referenceImages).toEqual([stored.episodes[0].assets.characters[0].mediaUrl]);
    expect(stored.episodes[0].shots[0].referenceImages[0]).toMatch(/^file:/);
  });

  it('counts a medium the host could not write as failed and stores it inline', async () => {
    const f = storeFixture();
    f.host.failing.set('save_media_file', '写入媒体文件失败: No space left on device (os error 28)');
    const board = updateAsset(sampleBoard(), 'ep1', 'characters', 0, { mediaStatus: 'done', mediaUrl: pngDataUrl });
    const result = await f.store.saveBoards([board]);
    expect(result).toEqual({
      ok: true,
      flush: { flushed: 0, failed: 1, reasons: ['写入媒体文件失败: No space left on device (os error 28)'] },
    });
    expect((await storedBoards(f.idb))[0].episodes[0].assets.characters[0].mediaUrl).toBe(pngDataUrl);
  });

  it('in browser storage inside the desktop host, restores references and maps them back, writing no file', async () => {
    const f = storeFixture({ settings: { location: 'browser', path: '' } });
    f.host.files.set('/media/a.png', PNG_1PX);
    const board = updateAsset(sampleBoard(), 'ep1', 'characters', 0, { mediaStatus: 'done', mediaUrl: 'file:/media/a.png' });
    await putEntry(f.idb, BOARDS_KEY, JSON.stringify([board]));
    const [loaded] = (await f.store.loadBoards()).boards;
    expect(loaded.episodes[0].assets.characters[0].mediaUrl).toBe(pngDataUrl);
    const edited = updateAsset(loaded, 'ep1', 'characters', 1, { mediaStatus: 'done', mediaUrl: 'data:image/png;base64,AAAA' });
    await f.store.saveBoards([edited]);
    const stored = (await storedBoards(f.idb))[0].episodes[0].assets.characters;
    expect(stored.map((a) => a.mediaUrl)).toEqual(['file:/media/a.png', 'data:image/png;base64,AAAA']);
    expect(f.host.count('save_media_file')).toBe(0);
  });

  it('outside the desktop host, neither resolves nor reads references and keeps data URLs inline', async () => {
    const f = storeFixture({ desktop: false });
    const board = updateAsset(sampleBoard(), 'ep1', 'characters', 0, { mediaStatus: 'done', mediaUrl: 'file:images/a.png' });
    const inline = updateAsset(board, 'ep1', 'characters', 1, { mediaStatus: 'done', mediaUrl: pngDataUrl });
    await putEntry(f.idb, BOARDS_KEY, JSON.stringify([inline]));
    const [loaded] = (await f.store.loadBoards()).boards;
    expect(loaded.episodes[0].assets.characters.map((a) => a.mediaUrl)).toEqual(['file:images/a.png', pngDataUrl]);
    await f.store.saveBoards([loaded]);
    expect((await storedBoards(f.idb))[0]).toEqual(loaded);
    expect(f.host.calls).toEqual([]);
  });
});

describe('overlapping saves', () => {
  it('end with the newest list stored, even when an older save finishes last', async () => {
    const f = storeFixture();
    const older = updateAsset(sampleBoard(), 'ep1', 'characters', 0, { mediaStatus: 'done', mediaUrl: pngDataUrl });
    const newer = { ...sampleBoard(), name: '改名之后' };
    f.host.holding.add('save_media_file');
    const first = f.store.saveBoards([older]);
    await new Promise((r) => setTimeout(r, 0));
    expect(await f.store.saveBoards([newer])).toMatchObject({ ok: true });
    f.host.release('save_media_file');
    expect(await first).toMatchObject({ ok: true, flush: { flushed: 1 } });
    expect((await storedBoards(f.idb))[0].name).toBe('改名之后');
  });

  it('answer false when the database cannot be written, without touching the list', async () => {
    const { store } = storeFixture({ desktop: false, idb: failingFrom(new IDBFactory(), 1) });
    const board = sampleBoard();
    expect(await store.saveBoards([board])).toEqual({ ok: false, flush: { flushed: 0, failed: 0, reasons: [] } });
  });
});

describe('the stored text', () => {
  it('is the text JSON.stringify gives, also after edits, and media mapping shares what it leaves alone', async () => {
    const board = addVideoTask(sampleBoard(), 'ep1', {
      id: 't', name: '"引号"\n', sourceShotId: '', prompt: '', referenceImages: ['data:x'], mediaStatus: 'idle', mediaError: undefined,
    });
    const list = [board, JSON.parse(fixture('legacy-v4.json'))[0] as Board];
    expect(stringifyRecords(list)).toBe(JSON.stringify(list));
    const edited = [updateShot(board, 'ep1', 1, { description: '改了' }), list[1]];
    expect(stringifyRecords(edited)).toBe(JSON.stringify(edited));

    const mapped = await mapBoardMedia(edited, (v) => (v === 'data:x' ? 'file:/x' : v));
    expect(mapped[1]).toBe(edited[1]);
    const [before, after] = [edited[0].episodes[0], mapped[0].episodes[0]];
    expect(after.shots).toBe(before.shots);
    expect(after.assets).toBe(before.assets);
    expect(after.videoGenTasks[0].referenceImages).toEqual(['file:/x']);
    expect(mapped[0].episodes[1]).toBe(edited[0].episodes[1]);
    expect(edited[0].episodes[0].videoGenTasks[0].referenceImages).toEqual(['data:x']);
  });
});
