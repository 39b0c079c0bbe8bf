import { describe, expect, it, vi } from 'vitest';
import { showMessage } from '../../../ui/platform/host-services';
import {
  asideKey,
  jsonStore,
  noticeRefusedWrite,
  REFUSED_WRITE_MESSAGE,
  type StorageArea,
} from '../../../ui/platform/storage';
import { memoryStorage } from '../support/memory-storage';

vi.mock('../../../ui/platform/host-services', () => ({ showMessage: vi.fn(() => Promise.reject(new Error('no box'))) }));

const KEY = 'quillery-things';
const isList = (v: unknown) => Array.isArray(v);

function storeOver(storage: StorageArea | null) {
  return jsonStore<string[]>(KEY, () => [], isList, storage);
}

describe('jsonStore', () => {
  it('round-trips a whole value', () => {
    const storage = memoryStorage();
    const store = storeOver(storage);
    expect(store.write(['a', 'b'])).toBe(true);
    expect(storage.getItem(KEY)).toBe('["a","b"]');
    expect(storeOver(storage).read()).toEqual(['a', 'b']);
  });

  it.each([
    ['missing', null],
    ['not JSON', '{"oops'],
    ['the wrong shape', '{"a":1}'],
    ['JSON null', 'null'],
  ])('reads a %s value as empty, and a fresh empty each time', (_, text) => {
    const storage = memoryStorage();
    if (text !== null) storage.items.set(KEY, text);
    const store = storeOver(storage);
    const first = store.read();
    expect(first).toEqual([]);
    first.push('x');
    expect(store.read()).toEqual([]);
  });

  it('reads as empty when storage is absent or throws, and reports writes as failed', () => {
    const throwing: StorageArea = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    };
    for (const storage of [null, throwing]) {
      const store = storeOver(storage);
      expect(store.read()).toEqual([]);
      expect(store.write(['a'])).toBe(false);
    }
  });

  it('copies an unreadable value aside before replacing it, and leaves a readable one alone', () => {
    const storage = memoryStorage();
    storage.items.set(KEY, '["chapter one", "chap');
    const store = storeOver(storage);
    expect(store.read()).toEqual([]);
    expect(storage.getItem(KEY)).toBe('["chapter one", "chap'); // reading changes nothing
    expect(store.write(['new'])).toBe(true);
    expect(storage.getItem(asideKey(KEY))).toBe('["chapter one", "chap');
    expect(store.write(['newer'])).toBe(true);
    expect(storage.getItem(asideKey(KEY))).toBe('["chapter one", "chap');
    expect(storage.getItem(KEY)).toBe('["newer"]');
  });

  it('keeps the unreadable value in place when it cannot be copied aside', () => {
    const storage = memoryStorage();
    storage.items.set(KEY, '{"not":"a list"}');
    storage.failOn.add(asideKey(KEY));
    expect(storeOver(storage).write(['new'])).toBe(false);
    expect(storage.getItem(KEY)).toBe('{"not":"a list"}');
  });

  it('refuses a key outside the interface prefix', () => {
    expect(() => jsonStore('chapters', () => [], isList, memoryStorage())).toThrow(/quillery-/);
  });
});

describe('noticeRefusedWrite', () => {
  it('tells the user once per store, in the message box titled 提示, and stays quiet after', () => {
    expect(noticeRefusedWrite('quillery-a', '章节未能保存')).toBe(true);
    expect(noticeRefusedWrite('quillery-a', '章节未能保存')).toBe(false);
    expect(noticeRefusedWrite('quillery-b')).toBe(true);
    expect(noticeRefusedWrite('quillery-b')).toBe(false);
    expect(vi.mocked(showMessage).mock.calls).toEqual([
      ['章节未能保存', { title: '提示', kind: 'warning' }],
      [REFUSED_WRITE_MESSAGE, { title: '提示', kind: 'warning' }],
    ]);
  });
});
