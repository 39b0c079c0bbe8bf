// Fakes for the canvas tests: the host's media commands over an in-memory folder, local storage,
// and a board store wired to them and to a fresh fake IndexedDB.
import { IDBFactory } from 'fake-indexeddb';
import { BoardStore, type BoardStoreDeps } from '../../../ui/canvas/board-store';
import { MediaFiles } from '../../../ui/canvas/media';
import type { MediaStorage } from '../../../ui/settings/record';
import { memoryStorage, type MemoryStorage } from '../support/memory-storage';

export const MEDIA_ROOT = '/home/writer/.local/share/sivelo-creator/media';

const EXTENSIONS: Record<string, string> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'video/mp4': 'mp4',
  'video/webm': 'webm',
};

/** The three media commands as the host answers them, over files kept in a map. */
export class FakeMediaHost {
  files = new Map<string, string>();
  calls: { command: string; args: Record<string, unknown> }[] = [];
  /** Resolves relative paths: relative path → absolute path. */
  resolvable = new Map<string, string>();
  /** Commands that fail with the given text. */
  failing = new Map<string, string>();
  /** Commands held until `release(command)`. */
  private held = new Map<string, (() => void)[]>();
  holding = new Set<string>();
  private counter = 0;

  count(command: string): number {
    return this.calls.filter((c) => c.command === command).length;
  }

  release(command: string): void {
    for (const go of this.held.get(command) ?? []) go();
    this.held.delete(command);
    this.holding.delete(command);
  }

  invoke = async <T>(command: string, args: Record<string, unknown>): Promise<T> => {
    this.calls.push({ command, args });
    if (this.holding.has(command)) {
      await new Promise<void>((go) => this.held.set(command, [...(this.held.get(command) ?? []), go]));
    }
    const failure = this.failing.get(command);
    if (failure !== undefined) throw failure;
    if (command === 'save_media_file') {
      const data = String(args.data);
      const match = /^data:([^,;]*)[^,]*,(.*)$/s.exec(data);
      const type = match?.[1] ?? 'application/octet-stream';
      const subdir = args.subdir === 'videos' ? 'videos' : 'images';
      const extension = EXTENSIONS[type] ?? (type === 'image/svg+xml' ? 'svg' : subdir === 'videos' ? 'mp4' : 'jpg');
      const path = `${args.dir || MEDIA_ROOT}/${subdir}/file-${++this.counter}.${extension}`;
      this.files.set(path, match ? match[2] : data);
      return `file:${path}` as T;
    }
    if (command === 'read_file_base64') {
      const body = this.files.get(String(args.path));
      if (body === undefined) throw `读取文件失败 ${args.path}: No such file or directory (os error 2)`;
      return body as T;
    }
    if (command === 'resolve_media_file') {
      const found = this.resolvable.get(String(args.path));
      if (!found) throw `找不到媒体文件（可能已被移动或删除）: ${args.path}`;
      return found as T;
    }
    throw `unknown command ${command}`;
  };
}


export interface StoreFixture {
  store: BoardStore;
  host: FakeMediaHost;
  media: MediaFiles;
  local: MemoryStorage;
  idb: IDBFactory;
  settings: MediaStorage;
  desktop: { value: boolean };
  fetched: string[];
  /** Answers of the fake network by address; an address without one fails as offline. */
  network: Map<string, Response>;
}

export function storeFixture(options: Partial<Pick<StoreFixture, 'settings'>> & { desktop?: boolean; idb?: IDBFactory } = {}): StoreFixture {
  const host = new FakeMediaHost();
  const fetched: string[] = [];
  const network = new Map<string, Response>();
  let objectUrls = 0;
  const media = new MediaFiles({
    invoke: host.invoke,
    fetch: async (url) => {
      fetched.push(url);
      const answer = network.get(url);
      if (!answer) throw new TypeError('Failed to fetch');
      return answer.clone();
    },
    createObjectUrl: () => `blob:sivelo://localhost/video-${++objectUrls}`,
  });
  const local = memoryStorage();
  const idb = options.idb ?? new IDBFactory();
  const settings = options.settings ?? { location: 'local', path: '' };
  const desktop = { value: options.desktop ?? true };
  const deps: BoardStoreDeps = {
    indexedDB: () => idb,
    legacyStorage: () => local,
    isDesktop: () => desktop.value,
    mediaStorage: () => fixture.settings,
    media,
    now: () => new Date('2025-03-01T08:00:00.000Z'),
  };
  const fixture: StoreFixture = { store: new BoardStore(deps), host, media, local, idb, settings, desktop, fetched, network };
  return fixture;
}

/** Everything the fake database holds, by key. */
export async function databaseEntries(idb: IDBFactory): Promise<Record<string, unknown>> {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const req = idb.open('quillery-canvas-db', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('canvas');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  try {
    const tx = db.transaction('canvas', 'readonly');
    const store = tx.objectStore('canvas');
    const [keys, values] = await Promise.all([
      new Promise<IDBValidKey[]>((r) => (store.getAllKeys().onsuccess = (e) => r((e.target as IDBRequest<IDBValidKey[]>).result))),
      new Promise<unknown[]>((r) => (store.getAll().onsuccess = (e) => r((e.target as IDBRequest<unknown[]>).result))),
    ]);
    return Object.fromEntries(keys.map((k, i) => [String(k), values[i]]));
  } finally {
    db.close();
  }
}

/** Puts one value into the fake database, as an earlier run of the application would have. */
export async function putEntry(idb: IDBFactory, key: string, value: unknown): Promise<void> {
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const req = idb.open('quillery-canvas-db', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('canvas');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction('canvas', 'readwrite');
    tx.objectStore('canvas').put(value, key);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

export const PNG_1PX =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
export const pngDataUrl = `data:image/png;base64,${PNG_1PX}`;
