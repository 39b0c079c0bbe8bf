// Web storage in memory, for the stores that take a storage area.
import type { StorageArea } from '../../../ui/platform/storage';

export interface MemoryStorage extends StorageArea, Pick<Storage, 'removeItem'> {
  readonly items: Map<string, string>;
  /** Every write that was stored, in order, as [key, text]. */
  readonly writes: [string, string][];
  /** Keys whose writes fail the way a full storage fails them. */
  readonly failOn: Set<string>;
}

export function memoryStorage(initial: Record<string, string> = {}): MemoryStorage {
  const items = new Map(Object.entries(initial));
  const writes: [string, string][] = [];
  const failOn = new Set<string>();
  return {
    items,
    writes,
    failOn,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      if (failOn.has(key)) throw new DOMException('quota', 'QuotaExceededError');
      writes.push([key, value]);
      items.set(key, value);
    },
    removeItem: (key) => {
      items.delete(key);
    },
  };
}
