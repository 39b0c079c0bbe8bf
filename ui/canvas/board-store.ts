// The board store: every board of the canvas as one JSON text under one key of the web view's
// IndexedDB, loaded once when the canvas opens and written whole after every change.
//
//   const loaded = await boardStore.loadBoards();         // also moves the older layouts in
//   if (loaded.status === 'loaded') {
//     const { ok, flush } = await boardStore.saveBoards(boards);
//   }
//
// Nothing it cannot read is lost: a stored text that does not parse, or holds elements that are
// not boards, is copied to a backup entry of the same database before anything is written over
// it, and when the database cannot be opened or read at all the caller is told not to save.
//
// Inside the desktop host, "file:" references are turned into display URLs on load and back on
// save whatever the storage mode; in file mode ("local") each save also writes new media to files.

import { isDesktopShell, invoke } from '../platform/bridge';
import { readMediaStorage, type MediaStorage } from '../settings/record';
import { stringifyRecords } from './json';
import { emptyFlushReport, isFileRef, mapBoardMedia, MediaFiles, type FlushReport } from './media';
import { readBoardList, readV3BoardList, type ReadBoards } from './stored';
import type { Board } from './types';

export const CANVAS_DB_NAME = 'quillery-canvas-db';
export const CANVAS_DB_VERSION = 1;
export const BOARDS_STORE = 'canvas';
export const BOARDS_KEY = 'boards';
export const LEGACY_V4_KEY = 'quillery-canvas-projects-v4';
export const LEGACY_V3_KEY = 'quillery-canvas-projects-v3';

/** Key of the backup entry that keeps an unreadable text of `source` (a key) read at `time`. */
export function backupKey(source: string, time: Date): string {
  return `unreadable:${source}:${time.toISOString()}`;
}

export type LegacyStorage = Pick<Storage, 'getItem' | 'removeItem'>;

export interface BoardStoreDeps {
  indexedDB: () => IDBFactory | undefined;
  legacyStorage: () => LegacyStorage | null;
  isDesktop: () => boolean;
  mediaStorage: () => MediaStorage;
  media: MediaFiles;
  now: () => Date;
}

export interface LoadResult {
  boards: Board[];
  /**
   * "loaded": the stored list (or the older layouts) was read, and anything unreadable is in a
   * backup entry; saving may begin. "unavailable": the database could not be opened or read, so
   * what it holds is unknown and nothing may be saved over it.
   */
  status: 'loaded' | 'unavailable';
  /** Stored elements passed over because they are not boards (kept in the backup). */
  skipped: number;
  /** Whether an unreadable text was copied to a backup entry during this load. */
  backedUp: boolean;
}

export interface SaveResult {
  /** Whether the list (or a newer one) is stored. */
  ok: boolean;
  /** What this save's media flush did. */
  flush: FlushReport;
}

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function completion(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
    tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
  });
}

interface LegacyRead {
  boards: Board[];
  /** Texts of the legacy keys that could not be read whole, to keep before the keys go. */
  unreadable: { key: string; text: string }[];
}

export class BoardStore {
  private saveCount = 0;
  private lastPut = 0;
  private putChain: Promise<unknown> = Promise.resolve();

  constructor(private readonly deps: BoardStoreDeps) {}

  /** Opens the database, creating its object store on first use. */
  openCanvasDb(): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
      const factory = this.deps.indexedDB();
      if (!factory) {
        reject(new Error('IndexedDB is not available'));
        return;
      }
      const req = factory.open(CANVAS_DB_NAME, CANVAS_DB_VERSION);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(BOARDS_STORE)) req.result.createObjectStore(BOARDS_STORE);
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
      req.onblocked = () => reject(new Error('the canvas database is blocked'));
    });
  }

  private async readStored(): Promise<unknown> {
    const db = await this.openCanvasDb();
    try {
      const tx = db.transaction(BOARDS_STORE, 'readonly');
      const value = await request(tx.objectStore(BOARDS_STORE).get(BOARDS_KEY));
      await completion(tx);
      return value;
    } finally {
      db.close();
    }
  }

  /** Puts each entry in one read-write transaction and waits until it is committed. */
  private async put(entries: [string, unknown][]): Promise<void> {
    const db = await this.openCanvasDb();
    try {
      const tx = db.transaction(BOARDS_STORE, 'readwrite');
      const store = tx.objectStore(BOARDS_STORE);
      for (const [key, value] of entries) store.put(value, key);
      await completion(tx);
    } finally {
      db.close();
    }
  }

  private backUp(source: string, value: unknown): Promise<void> {
    return this.put([[backupKey(source, this.deps.now()), value]]);
  }

  private readLegacy(): LegacyRead {
    const storage = this.deps.legacyStorage();
    const text = (key: string) => {
      try {
        return storage?.getItem(key) ?? null;
      } catch {
        return null;
      }
    };
    const unreadable: LegacyRead['unreadable'] = [];
    const attempt = (key: string, read: (text: string) => ReadBoards): Board[] | null => {
      const stored = text(key);
      if (stored === null) return null;
      const result = read(stored);
      if (!result.readable || result.skipped > 0) unreadable.push({ key, text: stored });
      return result.readable && result.boards.length > 0 ? result.boards : null;
    };
    const boards = attempt(LEGACY_V4_KEY, readBoardList) ?? attempt(LEGACY_V3_KEY, readV3BoardList) ?? [];
    return { boards, unreadable };
  }

  /** The boards of the older local-storage layouts, or an empty list; writes nothing. */
  loadLegacyBoards(): Board[] {
    return this.readLegacy().boards;
  }

  /** Older relative file references made absolute; `changed` tells whether any was. */
  async migrateRelativeMediaRefs(boards: Board[]): Promise<{ boards: Board[]; changed: boolean }> {
    const { path } = this.deps.mediaStorage();
    let changed = false;
    const result = await mapBoardMedia(boards, (value) => {
      if (!isFileRef(value)) return value;
      return this.deps.media.resolveRelativeRef(value, path).then((resolved) => {
        if (resolved !== value) changed = true;
        return resolved;
      });
    });
    return { boards: changed ? result : boards, changed };
  }

  private async displayable(boards: Board[]): Promise<Board[]> {
    if (!this.deps.isDesktop()) return boards;
    return mapBoardMedia(boards, (value) => this.deps.media.loadMediaRef(value));
  }

  /**
   * The stored boards, read once when the canvas opens. An empty database takes the boards of
   * the older layouts, writes them and then removes the older keys.
   */
  async loadBoards(): Promise<LoadResult> {
    let stored: unknown;
    try {
      stored = await this.readStored();
    } catch {
      const { boards } = this.readLegacy();
      return { boards: await this.displayable(boards), status: 'unavailable', skipped: 0, backedUp: false };
    }

    let backedUp = false;
    let skipped = 0;
    if (stored !== undefined) {
      const read = typeof stored === 'string' ? readBoardList(stored) : { readable: false, boards: [], skipped: 0 };
      if (!read.readable || read.skipped > 0) {
        try {
          await this.backUp(BOARDS_KEY, stored);
        } catch {
          // Without its copy the unreadable text must not be written over.
          return { boards: read.boards, status: 'unavailable', skipped: read.skipped, backedUp: false };
        }
        backedUp = true;
        skipped = read.skipped;
      }
      if (read.readable && (read.boards.length > 0 || read.skipped === 0)) {
        let boards = read.boards;
        if (this.deps.isDesktop()) {
          const migrated = await this.migrateRelativeMediaRefs(boards);
          boards = migrated.boards;
          if (migrated.changed) {
            try {
              await this.put([[BOARDS_KEY, JSON.stringify(boards)]]);
            } catch {
              // The next save writes them again.
            }
          }
        }
        return { boards: await this.displayable(boards), status: 'loaded', skipped, backedUp };
      }
    }

    const legacy = this.readLegacy();
    let boards = legacy.boards;
    if (boards.length > 0) {
      if (this.deps.isDesktop()) boards = (await this.migrateRelativeMediaRefs(boards)).boards;
      const saved = await this.saveBoards(boards);
      if (saved.ok && (await this.keepLegacyTexts(legacy.unreadable))) {
        const storage = this.deps.legacyStorage();
        for (const key of [LEGACY_V4_KEY, LEGACY_V3_KEY]) {
          try {
            storage?.removeItem(key);
          } catch {
            // A key that stays is read again, and written, at the next start.
          }
        }
      }
    }
    return { boards: await this.displayable(boards), status: 'loaded', skipped, backedUp };
  }

  private async keepLegacyTexts(texts: LegacyRead['unreadable']): Promise<boolean> {
    try {
      for (const { key, text } of texts) await this.backUp(key, text);
      return true;
    } catch {
      return false;
    }
  }

  /**
   * Writes the whole list. The caller's list is not changed: only the stored copy holds file
   * references. Saves may overlap; a save whose media took longer than a later save's never puts
   * its older list after the later one.
   */
  async saveBoards(boards: readonly Board[]): Promise<SaveResult> {
    const order = ++this.saveCount;
    const flush = emptyFlushReport();
    try {
      let stored: readonly Board[] = boards;
      if (this.deps.isDesktop()) {
        const { location, path } = this.deps.mediaStorage();
        const media = this.deps.media;
        stored =
          location === 'local'
            ? await mapBoardMedia(boards, (value) => media.flushMediaUrl(value, path, flush))
            : await mapBoardMedia(boards, (value) => media.restoreRef(value));
      }
      const text = stringifyRecords(stored);
      const put = this.putChain.then(async () => {
        if (order < this.lastPut) return; // a newer list is already stored
        this.lastPut = order;
        await this.put([[BOARDS_KEY, text]]);
      });
      this.putChain = put.catch(() => {});
      await put;
      return { ok: true, flush };
    } catch {
      return { ok: false, flush };
    }
  }
}

function defaultLegacyStorage(): LegacyStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** Where media are kept, as the settings record says. */
export const readStorageSettings = (): MediaStorage => readMediaStorage();

/** Media are files when the interface runs in the desktop host and the settings say "local". */
export function isFileMediaMode(): boolean {
  return isDesktopShell() && readStorageSettings().location === 'local';
}

export const mediaFiles = new MediaFiles({
  invoke: (command, args) => invoke(command, args),
  fetch: (url) => fetch(url),
  createObjectUrl: (blob) => URL.createObjectURL(blob),
});

export const boardStore = new BoardStore({
  indexedDB: () => globalThis.indexedDB,
  legacyStorage: defaultLegacyStorage,
  isDesktop: isDesktopShell,
  mediaStorage: readStorageSettings,
  media: mediaFiles,
  now: () => new Date(),
});
