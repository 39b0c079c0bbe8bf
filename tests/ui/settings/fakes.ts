// In-memory storage and credential storage for the settings tests.
import type { CredentialStore } from '../../../ui/settings/credentials';
import type { StorageArea } from '../../../ui/platform/storage';

export interface MemoryStorage extends StorageArea {
  items: Map<string, string>;
  /** Every setItem call, in order, as [key, text]. */
  writes: [string, string][];
}

export function memoryStorage(initial: Record<string, string> = {}): MemoryStorage {
  const items = new Map(Object.entries(initial));
  const writes: [string, string][] = [];
  return {
    items,
    writes,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      writes.push([key, value]);
      items.set(key, value);
    },
  };
}

export interface FakeCredentials extends CredentialStore {
  secrets: Map<string, string>;
  /** When set, every call rejects with this text (as the host does). */
  failWith: string | null;
  calls: string[];
}

export function fakeCredentials(initial: Record<string, string> = {}): FakeCredentials {
  const fake: FakeCredentials = {
    secrets: new Map(Object.entries(initial)),
    failWith: null,
    calls: [],
    async set(name, secret) {
      fake.calls.push(`set ${name}`);
      if (fake.failWith) throw new Error(fake.failWith);
      fake.secrets.set(name, secret);
    },
    async get(name) {
      fake.calls.push(`get ${name}`);
      if (fake.failWith) throw new Error(fake.failWith);
      return fake.secrets.get(name) ?? null;
    },
    async delete(name) {
      fake.calls.push(`delete ${name}`);
      if (fake.failWith) throw new Error(fake.failWith);
      fake.secrets.delete(name);
    },
  };
  return fake;
}

export const KEY = 'quillery-settings';

export function stored(storage: MemoryStorage): Record<string, unknown> {
  return JSON.parse(storage.items.get(KEY) ?? 'null') as Record<string, unknown>;
}
