import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { getProvidersByCategory } from '../../../ui/ai/catalogue';
import {
  buildModelMap,
  createSettingsStore,
  NO_ENABLED_MODEL,
  settingsFromRecord,
  type StoredRecord,
} from '../../../ui/settings/record';
import { memoryStorage } from '../support/memory-storage';
import { fakeCredentials, KEY, stored } from './fakes';

const LEGACY = readFileSync(join(import.meta.dirname, '..', '..', 'fixtures', 'settings', 'legacy-record.json'), 'utf8');

function entry(fields: Record<string, unknown>) {
  return { adapter: 'glm', name: 'GLM', endpoint: 'https://glm.example/v4', model: 'glm-4-plus', ...fields };
}

function storeWith(record: unknown, secrets: Record<string, string> = {}) {
  const storage = memoryStorage(record === undefined ? {} : { [KEY]: typeof record === 'string' ? record : JSON.stringify(record) });
  const credentials = fakeCredentials(secrets);
  return { storage, credentials, settings: createSettingsStore({ storage, credentials }) };
}

describe('the model maps the settings page shows', () => {
  it.each([
    ['models', 'text'],
    ['imageModels', 'image'],
    ['videoModels', 'video'],
  ] as const)('%s starts from one default entry per %s provider, in catalogue order', (mapKey, category) => {
    const map = buildModelMap(null, mapKey);
    const providers = getProvidersByCategory(category);
    expect(Object.keys(map)).toEqual(providers.map((p) => p.id));
    for (const provider of providers) {
      expect(map[provider.id]).toMatchObject({ adapter: provider.id, name: provider.name, enabled: false, connected: false, connecting: false });
      expect(map[provider.id]).not.toHaveProperty('connectError');
    }
  });

  it('gives every catalogue provider a usable default address, and image providers of one host one address', () => {
    const all = [...Object.values(buildModelMap(null, 'models')), ...Object.values(buildModelMap(null, 'imageModels')), ...Object.values(buildModelMap(null, 'videoModels'))];
    for (const e of all) expect(e.endpoint, e.adapter).toMatch(/^https?:\/\/[^/]+/);
    const images = buildModelMap(null, 'imageModels');
    expect(images['gpt-image2'].endpoint).toBe(images['doubao-seedream'].endpoint);
    expect(buildModelMap(null, 'models').lmstudio.endpoint).toBe('http://localhost:1234/v1');
    expect(buildModelMap(null, 'models').glm.model).toBe('glm-4-plus');
    expect(buildModelMap(null, 'videoModels').seedance.model).toBe('doubao-seedance-2-0-260128');
  });

  it('replaces a default whole by a stored entry and appends ids the catalogue lacks, in stored order', () => {
    const record: StoredRecord = {
      models: {
        custom: { endpoint: 'http://x', model: 'm', enabled: true },
        glm: { adapter: 'glm', name: 'My GLM', endpoint: '', connected: true, connecting: true, connectError: 'HTTP 500' },
        named: { name: 'Named one' },
        broken: 'not an entry',
      },
    };
    const map = buildModelMap(record, 'models');
    expect(Object.keys(map)).toEqual(['deepseek', 'agnes', 'glm', 'qwen', 'longcat', 'ollama', 'lmstudio', 'custom', 'named']);
    // An empty stored endpoint stays empty; a running test is read back as not running.
    expect(map.glm).toEqual({
      adapter: 'glm',
      name: 'My GLM',
      endpoint: '',
      model: '',
      enabled: false,
      connected: true,
      connecting: false,
      connectError: 'HTTP 500',
    });
    expect(map.custom).toMatchObject({ adapter: 'custom', name: 'custom', enabled: true });
    expect(map.named.name).toBe('Named one');
  });

  it.each([
    ['no record', null, { temperature: 0.7, maxTokens: 8192, theme: 'dark', storageLocation: 'browser', defaultModel: '' }],
    ['zeros kept', { temperature: 0, maxTokens: 0 }, { temperature: 0, maxTokens: 0 }],
    ['unknown values', { theme: 'neon', storageLocation: 'cloud', temperature: 'hot' }, { theme: 'dark', storageLocation: 'browser', temperature: 0.7 }],
    [
      'presets and folders',
      { scriptPresets: { tv: { maxEpisodes: 12 } }, storagePath: '/srv/media', comfyDir: '/opt/comfy' },
      { storagePath: '/srv/media', comfyDir: '/opt/comfy', scriptPresets: { tv: { maxEpisodes: 12 }, short: { maxEpisodes: 100 }, comic: { maxEpisodes: 50 } } },
    ],
  ])('takes the other fields from the record or their defaults: %s', (_name, record, expected) => {
    expect(settingsFromRecord(record as StoredRecord | null)).toMatchObject(expected);
  });
});

describe('writing the record', () => {
  it('writes every field, leaves out folders not chosen, and reads back as written', () => {
    const { storage, settings } = storeWith(undefined);
    const page = settingsFromRecord({ temperature: 0, storagePath: '/home/u/media' });
    page.models.glm = { ...page.models.glm, connecting: true };
    expect(settings.writeSettings(page)).toBe(true);
    const record = stored(storage);
    expect(Object.keys(record).sort()).toEqual(
      ['defaultModel', 'imageModels', 'language', 'maxTokens', 'models', 'scriptPresets', 'storageLocation', 'storagePath', 'temperature', 'theme', 'videoModels'].sort(),
    );
    expect(record.temperature).toBe(0);
    expect(settingsFromRecord(record)).toEqual({ ...page, models: { ...page.models, glm: { ...page.models.glm, connecting: false } } });
  });

  it('keeps an unreadable stored text aside before replacing it', () => {
    const { storage, settings } = storeWith('{"models": {');
    settings.writeSettings(settingsFromRecord(null));
    expect(storage.items.get(`${KEY}.unreadable`)).toBe('{"models": {');
    expect(stored(storage).models).toBeTypeOf('object');
  });
});

describe('the first read of a loaded interface', () => {
  it('renames retired models and moves stored keys to the credential storage, once', async () => {
    const { storage, credentials, settings } = storeWith(LEGACY);
    const record = await settings.readSettings();
    const models = record?.models as Record<string, Record<string, unknown>>;
    expect(models.deepseek.model).toBe('deepseek-v4-flash');
    expect(models.glm.model).toBe('deepseek-v4-pro');
    expect(Object.fromEntries(credentials.secrets)).toEqual({
      'models:deepseek': 'sk-legacy-deepseek-0001',
      'imageModels:qwen-image': 'ark-legacy-image-0002',
    });
    const text = storage.items.get(KEY) ?? '';
    expect(text).not.toMatch(/apiKey|sk-legacy|ark-legacy/);
    expect(JSON.parse(text)).toEqual(record);
    expect(storage.writes).toHaveLength(1);

    storage.setItem(KEY, LEGACY.replace('"deepseek-v4-flash"', '"deepseek-chat"'));
    storage.writes.length = 0;
    await settings.readSettings();
    expect(storage.writes).toEqual([]);
  });

  it('writes nothing when there is nothing to change', async () => {
    const { storage, settings } = storeWith({ models: { glm: entry({}) } });
    expect(await settings.readSettings()).toEqual({ models: { glm: entry({}) } });
    expect(storage.writes).toEqual([]);
  });

  it.each([
    ['missing', undefined],
    ['unparsable', '{not json'],
    ['not an object', '[1, 2]'],
  ])('does not spend the one rewrite on a %s record', async (_name, first) => {
    const { storage, settings } = storeWith(first);
    expect(await settings.readSettings()).toBeNull();
    storage.setItem(KEY, LEGACY);
    const record = await settings.readSettings();
    expect((record?.models as Record<string, { model: string }>).deepseek.model).toBe('deepseek-v4-flash');
  });

  it('keeps a key in the record when the credential storage refuses it, and moves it on a later load', async () => {
    const { storage, credentials, settings } = storeWith(LEGACY);
    credentials.failWith = 'Secret Service unavailable';
    await settings.readSettings();
    const kept = stored(storage) as { models: Record<string, Record<string, unknown>> };
    expect(kept.models.deepseek.apiKey).toBe('sk-legacy-deepseek-0001');
    expect(kept.models.deepseek.model).toBe('deepseek-v4-flash');
    expect(kept.models.glm).not.toHaveProperty('apiKey');

    // The writing tools still find the key while it waits in the record.
    credentials.failWith = null;
    expect((await settings.selectTextModel()).apiKey).toBe('sk-legacy-deepseek-0001');

    const nextLoad = createSettingsStore({ storage, credentials });
    await nextLoad.readSettings();
    expect(storage.items.get(KEY)).not.toMatch(/apiKey/);
    expect(credentials.secrets.get('models:deepseek')).toBe('sk-legacy-deepseek-0001');
  });

  it('lets a read that comes while the first one is moving keys see the moved record', async () => {
    const { settings } = storeWith(LEGACY);
    const [first, second] = await Promise.all([settings.readSettings(), settings.readSettings()]);
    expect(JSON.stringify(second)).not.toMatch(/apiKey/);
    expect(second).toEqual(first);
  });
});

describe('selecting the text model', () => {
  const enabledGlm = { models: { deepseek: entry({ adapter: 'deepseek', enabled: false }), glm: entry({ enabled: true }) } };

  it.each([
    ['no record', undefined],
    ['unparsable text', '{"models":'],
    ['nothing enabled and no default', { models: { glm: entry({}) } }],
    ['a default the map lacks', { defaultModel: 'qwen', models: { glm: entry({}) } }],
    ['no models map', { defaultModel: 'glm' }],
  ])('fails with the fixed message: %s', async (_name, record) => {
    await expect(storeWith(record).settings.selectTextModel()).rejects.toThrow(new Error(NO_ENABLED_MODEL));
  });

  it.each([
    ['the first enabled entry in key order', { ...enabledGlm, defaultModel: 'deepseek' }, 'glm'],
    ['the default model when none is enabled, without looking at enabled', { defaultModel: 'glm', models: { glm: entry({}) } }, 'glm'],
    [
      'the first of two enabled entries',
      { models: { a: entry({ adapter: 'qwen', enabled: true }), b: entry({ adapter: 'glm', enabled: true }) } },
      'qwen',
    ],
  ])('uses %s', async (_name, record, adapter) => {
    expect((await storeWith(record).settings.selectTextModel()).adapter).toBe(adapter);
  });

  it('forms the configuration with the key from the credential storage and the successor model name', async () => {
    const record = { models: { glm: entry({ model: ' deepseek-chat ', enabled: true, connected: true }) } };
    const { settings } = storeWith(record, { 'models:glm': 'sk-glm' });
    expect(await settings.selectTextModel()).toEqual({
      adapter: 'glm',
      name: 'GLM',
      apiKey: 'sk-glm',
      endpoint: 'https://glm.example/v4',
      model: 'deepseek-v4-flash',
    });
  });

  it('does not ask the credential storage for a local provider, and reports a failed key read', async () => {
    const local = storeWith({ models: { ollama: entry({ adapter: 'ollama', enabled: true }) } });
    local.credentials.failWith = 'locked';
    expect((await local.settings.selectTextModel()).apiKey).toBe('');
    expect(local.credentials.calls).toEqual([]);

    const remote = storeWith(enabledGlm);
    remote.credentials.failWith = 'the keyring is locked';
    await expect(remote.settings.selectTextModel()).rejects.toThrow('读取 API Key 失败：the keyring is locked');
  });
});

describe('the enabled entry of the image and video maps', () => {
  it('answers the first enabled entry with its id, independent of the text map', async () => {
    const record = {
      models: { glm: entry({ enabled: true }) },
      imageModels: { 'doubao-seedream': entry({ adapter: 'doubao-seedream' }), 'qwen-image': entry({ adapter: 'qwen-image', model: 'qwen-image-2-0-pro', enabled: true }) },
    };
    const { settings } = storeWith(record, { 'imageModels:qwen-image': 'ark-key' });
    expect(await settings.enabledModelConfig('imageModels')).toEqual({
      id: 'qwen-image',
      adapter: 'qwen-image',
      name: 'GLM',
      apiKey: 'ark-key',
      endpoint: 'https://glm.example/v4',
      model: 'qwen-image-2-0-pro',
    });
  });

  it.each([
    ['no record', undefined],
    ['unreadable record', 'oops'],
    ['no such map', { models: {} }],
    ['nothing enabled', { videoModels: { seedance: entry({ adapter: 'seedance' }) } }],
  ])('answers nothing for %s', async (_name, record) => {
    expect(await storeWith(record).settings.enabledModelConfig('videoModels')).toBeNull();
  });

  it('answers a named entry only while it is enabled', async () => {
    const record = {
      videoModels: {
        seedance: entry({ adapter: 'seedance', enabled: true }),
        'seedance-fast': entry({ adapter: 'seedance-fast' }),
      },
    };
    const { settings } = storeWith(record, { 'videoModels:seedance': 'ark-key' });
    expect(await settings.modelConfigOf('videoModels', 'seedance')).toMatchObject({ id: 'seedance', adapter: 'seedance', apiKey: 'ark-key' });
    expect(await settings.modelConfigOf('videoModels', 'seedance-fast')).toBeNull();
    expect(await settings.modelConfigOf('videoModels', 'toString')).toBeNull();
    expect(await settings.modelConfigOf('imageModels', 'seedance')).toBeNull();
  });
});

describe('the stored script presets', () => {
  it.each([
    ['no record', undefined, null],
    ['no presets', {}, null],
    ['numbers only', { scriptPresets: { tv: { maxEpisodes: 80 }, short: { maxEpisodes: 'x' }, comic: {} } }, { tv: { maxEpisodes: 80 } }],
  ])('%s', (_name, record, expected) => {
    expect(storeWith(record).settings.readScriptPresets()).toEqual(expected);
  });
});

describe('the service folder', () => {
  it.each([
    ['a padded folder, trimmed', { comfyDir: '  E:\\ComfyUI_windows_portable  ' }, 'E:\\ComfyUI_windows_portable'],
    ['no record', undefined, null],
    ['an unreadable record', '{"comfyDir": "D:/K4"', null],
    ['a record that is a list', [{ comfyDir: 'D:/K4' }], null],
    ['no folder', {}, null],
    ['a blank folder', { comfyDir: '   ' }, null],
    ['a folder that is not text', { comfyDir: 4 }, null],
  ])('%s', (_name, record, expected) => {
    expect(storeWith(record).settings.readComfyDir()).toBe(expected);
  });
});
