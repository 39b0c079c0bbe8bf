// Credential storage in memory and the stored record, for the settings tests.
import type { CredentialStore } from '../../../ui/settings/credentials';
import type { MemoryStorage } from '../support/memory-storage';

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
