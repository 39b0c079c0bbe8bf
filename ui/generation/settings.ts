// The one settings field this client reads: the service folder of the stored settings record.

export const SETTINGS_KEY = 'quillery-settings';

type Readable = Pick<Storage, 'getItem'>;

function defaultStorage(): Readable | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The trimmed `comfyDir` of the settings record; null when missing, not text, blank or unreadable. */
export function readComfyDir(storage: Readable | null = defaultStorage()): string | null {
  try {
    const text = storage?.getItem(SETTINGS_KEY);
    if (!text) return null;
    const record: unknown = JSON.parse(text);
    if (typeof record !== 'object' || record === null) return null;
    const dir = (record as { comfyDir?: unknown }).comfyDir;
    return typeof dir === 'string' && dir.trim() ? dir.trim() : null;
  } catch {
    return null;
  }
}
