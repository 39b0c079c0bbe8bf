// Whole-JSON stores in the web view's local storage, one value per "quillery-" key, written whole
// after every change. A value that is missing or cannot be read counts as empty. A stored text that
// cannot be read is never lost: before a write replaces it, it is copied to the key's aside slot.
//
//   const chapters = jsonStore('quillery-chapters', () => [] as Chapter[], Array.isArray);
//   const list = chapters.read();
//   chapters.write([...list, chapter]);
//   if (!chapters.write(next)) noticeRefusedWrite(chapters.key, '本地存储空间已满，章节的修改未能保存。');

import { showMessage } from './host-services';

export const STORE_PREFIX = 'quillery-';

/** Where an unreadable value of `key` is kept; the newest unreadable value wins the slot. */
export function asideKey(key: string): string {
  return `${key}.unreadable`;
}

/** The part of the Storage interface the stores use. */
export type StorageArea = Pick<Storage, 'getItem' | 'setItem'>;

export interface JsonStore<T> {
  readonly key: string;
  /** The stored value, or a fresh empty value when it is missing, unparsable or of the wrong shape. */
  read(): T;
  /** Replaces the stored value; false when storage refused (the value then stays as it was). */
  write(value: T): boolean;
}

/** The web view's local storage, or null where it is switched off. */
export function defaultStorage(): StorageArea | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // Access itself may throw where storage is switched off.
    return null;
  }
}

function getText(storage: StorageArea | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

type Parsed<T> = { ok: true; value: T } | { ok: false };

function parse<T>(text: string, accept: (value: unknown) => boolean): Parsed<T> {
  try {
    const value: unknown = JSON.parse(text);
    return accept(value) ? { ok: true, value: value as T } : { ok: false };
  } catch {
    return { ok: false };
  }
}

/**
 * A store under `key`. `empty` makes the value a missing or unreadable one reads as; `accept`
 * tells whether a parsed value has the store's shape (anything parsable counts when omitted).
 */
export function jsonStore<T>(
  key: string,
  empty: () => T,
  accept: (value: unknown) => boolean = () => true,
  storage: StorageArea | null = defaultStorage(),
): JsonStore<T> {
  if (!key.startsWith(STORE_PREFIX)) throw new Error(`store key must start with ${STORE_PREFIX}: ${key}`);
  return {
    key,
    read() {
      const text = getText(storage, key);
      if (text === null) return empty();
      const parsed = parse<T>(text, accept);
      return parsed.ok ? parsed.value : empty();
    },
    write(value) {
      if (!storage) return false;
      try {
        const previous = storage.getItem(key);
        if (previous !== null && !parse(previous, accept).ok) storage.setItem(asideKey(key), previous);
        storage.setItem(key, JSON.stringify(value));
        return true;
      } catch {
        // Quota or access errors: if the copy aside failed, the unreadable text was not replaced.
        return false;
      }
    },
  };
}

/** What the user is told when storage refuses a store's write and no text of the store's own is given. */
export const REFUSED_WRITE_MESSAGE = '本地存储空间已满，本次修改未能保存。';

const noticed = new Set<string>();

/**
 * Tells the user, in the shell's message box, that local storage refused a write of the store
 * under `key` and the change was not saved: once per store since the interface started; later
 * refusals of that store stay quiet. True when it told the user now.
 */
export function noticeRefusedWrite(key: string, message: string = REFUSED_WRITE_MESSAGE): boolean {
  if (noticed.has(key)) return false;
  noticed.add(key);
  showMessage(message, { title: '提示', kind: 'warning' }).catch(() => {
    // Without a message box there is nobody left to tell; the write has already been refused.
  });
  return true;
}
