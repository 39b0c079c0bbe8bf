// The interface settings record under "quillery-settings": the model connections of the three
// maps, the media and service folders and the settings page's own values. This module is the only
// code that reads or writes that key. The settings page is the record's only writer; every tool
// that calls a model reads its enabled entry here, and whoever runs the local generation service
// reads its folder here and hands it to the client. The record holds no API key: keys live in the
// credential storage (credentials.ts), named by map key and entry id.
//
//   const config = await selectTextModel();        // the text model the writing tools use
//   const adapter = createAdapter(config);
//   await runVideoJob(request, { comfyDir: readComfyDir() });
//
// A record that is missing or cannot be parsed counts as none for every reader; the next write of
// the settings page replaces it, keeping the unreadable text aside (jsonStore).

import { getProviderCatalogue, getProvidersByCategory, type ProviderCategory } from '../ai/catalogue';
import { migrateModelAliases, resolveModelAlias } from '../ai/aliases';
import type { AdapterConfig } from '../ai/types';
import {
  credentialName,
  defaultCredentialStore,
  MODEL_MAP_KEYS,
  type CredentialStore,
  type ModelMapKey,
} from './credentials';
import { errorText } from '../platform/bridge';
import { defaultStorage, jsonStore, type StorageArea } from '../platform/storage';

const SETTINGS_KEY = 'quillery-settings';
export const NO_ENABLED_MODEL = '未找到已启用的模型，请在设置中启用一个模型后再使用。';

export type Language = 'zh-CN' | 'en-US';
export type Theme = 'light' | 'dark' | 'system';
export type StorageLocation = 'browser' | 'local';
export type ScriptPresetType = 'tv' | 'short' | 'comic';

export interface ModelEntry {
  adapter: string;
  name: string;
  endpoint: string;
  model: string;
  enabled: boolean;
  connected: boolean;
  connecting: boolean;
  connectError?: string;
  /**
   * A key of an old record whose move to the credential storage failed. It stays here, so that
   * nothing is lost, until a later load moves it or the user enters the key again.
   */
  apiKey?: string;
}

export type ModelMap = Record<string, ModelEntry>;

export type ScriptPresets = Record<ScriptPresetType, { maxEpisodes: number }>;

/** The record as the settings page holds and writes it. */
export interface InterfaceSettings {
  language: Language;
  theme: Theme;
  storageLocation: StorageLocation;
  /** The media folder for "local"; "" when none is chosen. */
  storagePath: string;
  /** The local generation service's folder; "" when none is chosen. */
  comfyDir: string;
  defaultModel: string;
  models: ModelMap;
  imageModels: ModelMap;
  videoModels: ModelMap;
  temperature: number;
  maxTokens: number;
  scriptPresets: ScriptPresets;
}

/** A parsed record as stored: every field may be missing or of another type. */
export type StoredRecord = Record<string, unknown>;

/** An adapter configuration together with the id of the entry it was formed from. */
export type EnabledModelConfig = AdapterConfig & { id: string };

export const DEFAULT_LANGUAGE: Language = 'zh-CN';
export const DEFAULT_THEME: Theme = 'dark';
export const DEFAULT_TEMPERATURE = 0.7;
export const DEFAULT_MAX_TOKENS = 8192;
export const SCRIPT_PRESET_TYPES: readonly ScriptPresetType[] = ['tv', 'short', 'comic'];

export function defaultScriptPresets(): ScriptPresets {
  return { tv: { maxEpisodes: 60 }, short: { maxEpisodes: 100 }, comic: { maxEpisodes: 50 } };
}

const ARK_BASE = 'https://ark.cn-beijing.volces.com/api/v3';

const PROVIDER_DEFAULTS: Readonly<Record<string, { endpoint: string; model: string }>> = {
  deepseek: { endpoint: 'https://api.deepseek.com/v1', model: 'deepseek-v4-flash' },
  agnes: { endpoint: 'https://api.agnes-ai.com/v1', model: '' },
  glm: { endpoint: 'https://open.bigmodel.cn/api/paas/v4', model: 'glm-4-plus' },
  qwen: { endpoint: 'https://dashscope.aliyuncs.com/compatible-mode/v1', model: 'qwen-plus' },
  longcat: { endpoint: 'https://api.longcat.chat/openai/native', model: 'LongCat-Flash-Chat' },
  ollama: { endpoint: 'http://localhost:11434', model: '' },
  lmstudio: { endpoint: 'http://localhost:1234/v1', model: '' },
  'doubao-seedream': { endpoint: ARK_BASE, model: 'doubao-seedream-4-0-250828' },
  'qwen-image': { endpoint: ARK_BASE, model: 'qwen-image-2-0-pro' },
  'gpt-image2': { endpoint: ARK_BASE, model: 'gpt-image-2' },
  seedance: { endpoint: ARK_BASE, model: 'doubao-seedance-2-0-260128' },
  'seedance-fast': { endpoint: ARK_BASE, model: 'doubao-seedance-1-0-pro-fast-251015' },
};

export function defaultEndpointFor(providerId: string): string {
  return Object.hasOwn(PROVIDER_DEFAULTS, providerId) ? PROVIDER_DEFAULTS[providerId].endpoint : '';
}

export function defaultModelNameFor(providerId: string): string {
  return Object.hasOwn(PROVIDER_DEFAULTS, providerId) ? PROVIDER_DEFAULTS[providerId].model : '';
}

const MAP_CATEGORY: Readonly<Record<ModelMapKey, ProviderCategory>> = {
  models: 'text',
  imageModels: 'image',
  videoModels: 'video',
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** Whether the catalogue says the provider needs a key; unknown providers are asked for one. */
export function providerNeedsKey(adapter: string): boolean {
  return getProviderCatalogue().find((row) => row.id === adapter)?.needsKey ?? true;
}

/**
 * The map the settings page shows: one default entry per catalogue provider of the map's
 * category, in catalogue order, each replaced whole by a stored entry of the same id; then the
 * stored ids the catalogue lacks, in stored order.
 */
export function buildModelMap(record: StoredRecord | null, mapKey: ModelMapKey): ModelMap {
  const map: ModelMap = {};
  for (const provider of getProvidersByCategory(MAP_CATEGORY[mapKey])) {
    map[provider.id] = {
      adapter: provider.id,
      name: provider.name,
      endpoint: defaultEndpointFor(provider.id),
      model: defaultModelNameFor(provider.id),
      enabled: false,
      connected: false,
      connecting: false,
    };
  }
  const stored = record?.[mapKey];
  if (!isRecord(stored)) return map;
  for (const [id, value] of Object.entries(stored)) {
    if (!isRecord(value)) continue;
    const entry: ModelEntry = {
      adapter: textOr(value.adapter, '') || id,
      name: textOr(value.name, '') || id,
      endpoint: textOr(value.endpoint, ''),
      model: textOr(value.model, ''),
      enabled: value.enabled === true,
      connected: value.connected === true,
      connecting: false,
    };
    if (typeof value.connectError === 'string') entry.connectError = value.connectError;
    if (typeof value.apiKey === 'string' && value.apiKey !== '') entry.apiKey = value.apiKey;
    map[id] = entry;
  }
  return map;
}

function readPresets(value: unknown): ScriptPresets {
  const presets = defaultScriptPresets();
  if (!isRecord(value)) return presets;
  for (const type of SCRIPT_PRESET_TYPES) {
    const member = value[type];
    if (isRecord(member)) presets[type].maxEpisodes = numberOr(member.maxEpisodes, presets[type].maxEpisodes);
  }
  return presets;
}

/** The whole record as the settings page holds it: stored values where present, else defaults. */
export function settingsFromRecord(record: StoredRecord | null): InterfaceSettings {
  const r = record ?? {};
  return {
    language: r.language === 'en-US' || r.language === 'zh-CN' ? r.language : DEFAULT_LANGUAGE,
    theme: r.theme === 'light' || r.theme === 'dark' || r.theme === 'system' ? r.theme : DEFAULT_THEME,
    storageLocation: r.storageLocation === 'local' ? 'local' : 'browser',
    storagePath: textOr(r.storagePath, ''),
    comfyDir: textOr(r.comfyDir, ''),
    defaultModel: textOr(r.defaultModel, ''),
    models: buildModelMap(record, 'models'),
    imageModels: buildModelMap(record, 'imageModels'),
    videoModels: buildModelMap(record, 'videoModels'),
    temperature: numberOr(r.temperature, DEFAULT_TEMPERATURE),
    maxTokens: numberOr(r.maxTokens, DEFAULT_MAX_TOKENS),
    scriptPresets: readPresets(r.scriptPresets),
  };
}

/** The JSON form of the record: every field, the folders only when chosen. */
export function recordOf(settings: InterfaceSettings): StoredRecord {
  const { storagePath, comfyDir, ...rest } = settings;
  const record: StoredRecord = { ...rest };
  if (storagePath) record.storagePath = storagePath;
  if (comfyDir) record.comfyDir = comfyDir;
  return record;
}

export interface SettingsStoreOptions {
  storage?: StorageArea | null;
  credentials?: CredentialStore;
}

/** The readers and the writer of the record, bound to one storage and one credential store. */
export interface SettingsStore {
  /**
   * The stored record, or null when it is missing or unreadable. The first successful read of a
   * loaded interface also renames retired model names and moves stored keys to the credential
   * storage, storing the record again when that changed it.
   */
  readSettings(): Promise<StoredRecord | null>;
  /** Stores the whole record; false when storage refused it. */
  writeSettings(settings: InterfaceSettings): boolean;
  /** The text model the writing tools use; rejects with `NO_ENABLED_MODEL` when there is none. */
  selectTextModel(): Promise<AdapterConfig>;
  /** The first enabled entry of a map as a configuration, or null when there is none. */
  enabledModelConfig(mapKey: ModelMapKey): Promise<EnabledModelConfig | null>;
  /** The entry `id` of a map as a configuration, or null when it is missing or not enabled. */
  modelConfigOf(mapKey: ModelMapKey, id: string): Promise<EnabledModelConfig | null>;
  /**
   * The stored episode limits by script type, only those stored as numbers; null when the record
   * has no presets or cannot be read.
   */
  readScriptPresets(): Partial<ScriptPresets> | null;
  /** The trimmed service folder (`comfyDir`); null when it is missing, not text, blank or unreadable. */
  readComfyDir(): string | null;
  /** Puts an entry's key into the credential storage; an empty key removes it. */
  storeKey(mapKey: ModelMapKey, id: string, key: string): Promise<void>;
  /** The key of an entry held in the credential storage, or null. */
  readKey(mapKey: ModelMapKey, id: string): Promise<string | null>;
  /** Where media are kept: "browser" unless the record says "local"; the media folder or "". */
  readMediaStorage(): MediaStorage;
  /** The enabled entries of a map in the record's key order, as id and name (the id when unnamed). */
  enabledEntries(mapKey: ModelMapKey): { id: string; name: string }[];
}

export interface MediaStorage {
  location: StorageLocation;
  path: string;
}

export function createSettingsStore(options: SettingsStoreOptions = {}): SettingsStore {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const credentials = (): CredentialStore => options.credentials ?? defaultCredentialStore();
  const store = jsonStore<StoredRecord | null>(SETTINGS_KEY, () => null, isRecord, storage);
  let migrated = false;
  let migration: Promise<void> | null = null;

  // Moves each stored key into the credential storage. A key whose move fails stays in the entry
  // and is tried again on the next load.
  async function moveKeys(record: StoredRecord): Promise<boolean> {
    let changed = false;
    for (const mapKey of MODEL_MAP_KEYS) {
      const map = record[mapKey];
      if (!isRecord(map)) continue;
      for (const [id, entry] of Object.entries(map)) {
        if (!isRecord(entry) || !Object.hasOwn(entry, 'apiKey')) continue;
        const key = entry.apiKey;
        if (typeof key === 'string' && key !== '') {
          try {
            await credentials().set(credentialName(mapKey, id), key);
          } catch {
            continue;
          }
        }
        delete entry.apiKey;
        changed = true;
      }
    }
    return changed;
  }

  async function migrate(record: StoredRecord): Promise<void> {
    const renamed = migrateModelAliases(record);
    const moved = await moveKeys(record);
    if (renamed || moved) store.write(record);
  }

  async function keyOf(mapKey: ModelMapKey, id: string, entry: Record<string, unknown>): Promise<string> {
    const adapter = textOr(entry.adapter, '');
    if (!providerNeedsKey(adapter)) return '';
    let key: string | null;
    try {
      key = await credentials().get(credentialName(mapKey, id));
    } catch (error) {
      throw new Error(`读取 API Key 失败：${errorText(error)}`, { cause: error });
    }
    if (key) return key;
    // A key whose move failed is still in the record.
    return typeof entry.apiKey === 'string' ? entry.apiKey : '';
  }

  async function configOf(mapKey: ModelMapKey, id: string, entry: Record<string, unknown>): Promise<AdapterConfig> {
    return {
      adapter: textOr(entry.adapter, ''),
      name: textOr(entry.name, ''),
      apiKey: await keyOf(mapKey, id, entry),
      endpoint: textOr(entry.endpoint, ''),
      model: resolveModelAlias(textOr(entry.model, '')),
    };
  }

  function firstEnabled(map: unknown): [string, Record<string, unknown>] | null {
    if (!isRecord(map)) return null;
    for (const [id, entry] of Object.entries(map)) {
      if (isRecord(entry) && entry.enabled === true) return [id, entry];
    }
    return null;
  }

  return {
    async readSettings() {
      if (migration) await migration;
      const record = store.read();
      if (!record) return null;
      if (!migrated) {
        migrated = true;
        migration = migrate(record);
        await migration;
        migration = null;
      }
      return record;
    },

    writeSettings(settings) {
      return store.write(recordOf(settings));
    },

    async selectTextModel() {
      const record = store.read();
      if (!record) throw new Error(NO_ENABLED_MODEL);
      const models = record.models;
      const enabled = firstEnabled(models);
      const id = enabled ? enabled[0] : textOr(record.defaultModel, '');
      const entry = isRecord(models) && Object.hasOwn(models, id) ? models[id] : undefined;
      if (!isRecord(entry)) throw new Error(NO_ENABLED_MODEL);
      return configOf('models', id, entry);
    },

    async enabledModelConfig(mapKey) {
      const enabled = firstEnabled(store.read()?.[mapKey]);
      if (!enabled) return null;
      const [id, entry] = enabled;
      return { id, ...(await configOf(mapKey, id, entry)) };
    },

    async modelConfigOf(mapKey, id) {
      const map = store.read()?.[mapKey];
      const entry = isRecord(map) && Object.hasOwn(map, id) ? map[id] : undefined;
      if (!isRecord(entry) || entry.enabled !== true) return null;
      return { id, ...(await configOf(mapKey, id, entry)) };
    },

    readScriptPresets() {
      const stored = store.read()?.scriptPresets;
      if (!isRecord(stored)) return null;
      const presets: Partial<ScriptPresets> = {};
      for (const type of SCRIPT_PRESET_TYPES) {
        const member = stored[type];
        if (isRecord(member) && typeof member.maxEpisodes === 'number') {
          presets[type] = { maxEpisodes: member.maxEpisodes };
        }
      }
      return presets;
    },

    readComfyDir() {
      const dir = store.read()?.comfyDir;
      return typeof dir === 'string' && dir.trim() ? dir.trim() : null;
    },

    async storeKey(mapKey, id, key) {
      const name = credentialName(mapKey, id);
      if (key === '') await credentials().delete(name);
      else await credentials().set(name, key);
    },

    async readKey(mapKey, id) {
      return credentials().get(credentialName(mapKey, id));
    },

    readMediaStorage() {
      const record = store.read();
      return {
        location: record?.storageLocation === 'local' ? 'local' : 'browser',
        path: textOr(record?.storagePath, ''),
      };
    },

    enabledEntries(mapKey) {
      const map = store.read()?.[mapKey];
      if (!isRecord(map)) return [];
      return Object.entries(map)
        .filter(([, entry]) => isRecord(entry) && entry.enabled === true)
        .map(([id, entry]) => ({ id, name: textOr((entry as Record<string, unknown>).name, '') || id }));
    },
  };
}

const defaultStore = createSettingsStore();

export const readSettings = (): Promise<StoredRecord | null> => defaultStore.readSettings();
export const writeSettings = (settings: InterfaceSettings): boolean => defaultStore.writeSettings(settings);
export const selectTextModel = (): Promise<AdapterConfig> => defaultStore.selectTextModel();
/** The writing tools' name for the text model selection. */
export const readEnabledModel = selectTextModel;
export const enabledModelConfig = (mapKey: ModelMapKey): Promise<EnabledModelConfig | null> =>
  defaultStore.enabledModelConfig(mapKey);
export const modelConfigOf = (mapKey: ModelMapKey, id: string): Promise<EnabledModelConfig | null> =>
  defaultStore.modelConfigOf(mapKey, id);
export const readScriptPresets = (): Partial<ScriptPresets> | null => defaultStore.readScriptPresets();
export const readComfyDir = (): string | null => defaultStore.readComfyDir();
export const settingsStore: SettingsStore = defaultStore;
export const readMediaStorage = (): MediaStorage => defaultStore.readMediaStorage();
export const enabledEntries = (mapKey: ModelMapKey): { id: string; name: string }[] =>
  defaultStore.enabledEntries(mapKey);
