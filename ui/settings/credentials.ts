// Where the providers' API keys live: the user's protected credential storage, reached through the
// host. One secret per settings entry, named by its map key and entry id ("models:deepseek").
// Nothing here writes a key to web storage, a log or an error text.
//
//   const store = defaultCredentialStore();
//   await store.set(credentialName('models', 'glm'), key);

import { isDesktopShell } from '../platform/bridge';
import { deleteCredential, getCredential, setCredential } from '../platform/host-services';

export type ModelMapKey = 'models' | 'imageModels' | 'videoModels';

export const MODEL_MAP_KEYS: readonly ModelMapKey[] = ['models', 'imageModels', 'videoModels'];

/** What the settings functions need of the credential storage; tests pass a fake. */
export interface CredentialStore {
  /** Replaces any earlier secret of the name. */
  set(name: string, secret: string): Promise<void>;
  /** The secret, or null when the name holds none. */
  get(name: string): Promise<string | null>;
  /** Removing a name that holds nothing is no error. */
  delete(name: string): Promise<void>;
}

/** The credential name of one settings entry. */
export function credentialName(mapKey: ModelMapKey, id: string): string {
  return `${mapKey}:${id}`;
}

/** The host's protected storage. */
export const hostCredentialStore: CredentialStore = {
  set: setCredential,
  get: getCredential,
  delete: deleteCredential,
};

/**
 * Outside the desktop shell there is no protected storage: keys are held in memory for the life
 * of the page and are gone after a reload, which is better than keeping them in the clear.
 */
export function memoryCredentialStore(): CredentialStore {
  const secrets = new Map<string, string>();
  return {
    async set(name, secret) {
      secrets.set(name, secret);
    },
    async get(name) {
      return secrets.get(name) ?? null;
    },
    async delete(name) {
      secrets.delete(name);
    },
  };
}

let browserStore: CredentialStore | undefined;

/** The host's storage inside the desktop shell, else one in-memory store per page. */
export function defaultCredentialStore(): CredentialStore {
  if (isDesktopShell()) return hostCredentialStore;
  browserStore ??= memoryCredentialStore();
  return browserStore;
}
