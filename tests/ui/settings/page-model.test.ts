import { afterEach, describe, expect, it } from 'vitest';
import { createSettingsStore } from '../../../ui/settings/record';
import {
  modelStateOf,
  NOT_LOCAL_FOLDER,
  parsePresetField,
  parseTokenField,
  SERVICE_ALREADY_RUNNING,
  SERVICE_FOLDER_NEEDS_DESKTOP,
  SERVICE_NOT_HEALTHY,
  SERVICE_STARTED,
  SettingsPageModel,
  type ConfirmOptions,
  type ServiceOps,
  type SettingsHost,
} from '../../../ui/settings/page-model';
import { memoryStorage, type MemoryStorage } from '../support/memory-storage';
import { fakeCredentials, KEY, stored } from './fakes';

interface FakeHost extends SettingsHost {
  messages: string[];
  confirms: ConfirmOptions[];
  desktop: boolean;
  confirmAnswer: boolean;
  folder: () => Promise<string | null>;
  browserPicker: (() => Promise<string>) | null;
}

function fakeHost(): FakeHost {
  const host: FakeHost = {
    messages: [],
    confirms: [],
    desktop: true,
    confirmAnswer: true,
    folder: async () => null,
    browserPicker: null,
    isDesktop: () => host.desktop,
    message: async (text) => {
      host.messages.push(text);
    },
    confirm: async (_text, options) => {
      host.confirms.push(options);
      return host.confirmAnswer;
    },
    pickFolder: () => host.folder(),
    get pickBrowserDirectory() {
      return host.browserPicker;
    },
  };
  return host;
}

interface FakeService extends ServiceOps {
  calls: string[];
  /** Status answers in turn; an Error entry is a check that fails. The last entry repeats. */
  statuses: (unknown | Error)[];
  startReply: string | Error;
}

function fakeService(): FakeService {
  const service: FakeService = {
    calls: [],
    statuses: [new Error('no answer')],
    startReply: '服务已启动',
    async status() {
      service.calls.push('status');
      const next = service.statuses.length > 1 ? service.statuses.shift() : service.statuses[0];
      if (next instanceof Error) throw next;
      return next;
    },
    async start(folder) {
      service.calls.push(`start ${folder}`);
      if (service.startReply instanceof Error) throw service.startReply;
      return service.startReply;
    },
    async stop() {
      service.calls.push('stop');
      return '服务已停止';
    },
    async unload() {
      service.calls.push('unload');
    },
  };
  return service;
}

const pages: SettingsPageModel[] = [];
afterEach(() => {
  for (const page of pages.splice(0)) page.dispose();
});

interface Setup {
  storage: MemoryStorage;
  credentials: ReturnType<typeof fakeCredentials>;
  host: FakeHost;
  service: FakeService;
  page: SettingsPageModel;
  tested: string[];
}

async function openPage(record?: unknown, secrets: Record<string, string> = {}): Promise<Setup> {
  const storage = memoryStorage(record === undefined ? {} : { [KEY]: JSON.stringify(record) });
  const credentials = fakeCredentials(secrets);
  const host = fakeHost();
  const service = fakeService();
  const tested: string[] = [];
  const page = new SettingsPageModel({
    store: createSettingsStore({ storage, credentials }),
    host,
    service,
    testConnection: async (endpoint, model, key) => {
      tested.push(`${endpoint} ${model} ${key}`);
      return { connected: false, connectError: 'HTTP 500' };
    },
    timings: { pollMs: 60_000, bannerMs: 30, startCheckMs: 1, startChecks: 3 },
  });
  pages.push(page);
  await page.start();
  return { storage, credentials, host, service, page, tested };
}

const ready = (entry: Record<string, unknown> = {}) => ({
  adapter: 'glm',
  name: 'GLM',
  endpoint: 'https://glm.example/v4',
  model: 'glm-4-plus',
  ...entry,
});

type Maps = Record<string, Record<string, { enabled?: boolean; endpoint?: string; connecting?: boolean; apiKey?: string }>>;
const maps = (s: MemoryStorage) => stored(s) as unknown as Maps;

describe('the enable toggle', () => {
  it('keeps one enabled entry per map and leaves the other maps alone', async () => {
    const record = {
      models: { glm: ready(), qwen: ready({ adapter: 'qwen' }) },
      imageModels: { 'qwen-image': ready({ adapter: 'qwen-image' }) },
    };
    const { page, storage } = await openPage(record, {
      'models:glm': 'k1',
      'models:qwen': 'k2',
      'imageModels:qwen-image': 'k3',
    });
    page.toggleModelEnabled('models', 'glm');
    page.toggleModelEnabled('models', 'qwen');
    page.toggleModelEnabled('imageModels', 'qwen-image');
    expect(maps(storage).models.glm.enabled).toBe(false);
    expect(maps(storage).models.qwen.enabled).toBe(true);
    expect(maps(storage).imageModels['qwen-image'].enabled).toBe(true);

    page.toggleModelEnabled('models', 'qwen');
    expect(Object.values(maps(storage).models).some((e) => e.enabled)).toBe(false);
  });

  it.each([
    ['an empty model name', { model: '' }, { 'models:glm': 'k' }, ['• 模型名称']],
    ['no key for a provider that needs one', {}, {}, ['• API Key']],
    ['nothing filled in', { endpoint: ' ', model: '' }, {}, ['• API 端点/地址', '• 模型名称', '• API Key']],
  ])('lists what is missing for %s and changes nothing', async (_name, fields, secrets, items) => {
    const { page, storage, host } = await openPage({ models: { glm: ready(fields) } }, secrets);
    const before = storage.items.get(KEY);
    page.toggleModelEnabled('models', 'glm');
    expect(host.messages).toHaveLength(1);
    expect(host.messages[0].split('\n').slice(1)).toEqual(items);
    expect(host.messages[0]).toContain('GLM');
    expect(storage.items.get(KEY)).toBe(before);
  });

  it('needs no key for a local server', async () => {
    const { page, storage, host } = await openPage({ models: { ollama: ready({ adapter: 'ollama', name: 'Ollama' }) } });
    page.toggleModelEnabled('models', 'ollama');
    expect(host.messages).toEqual([]);
    expect(maps(storage).models.ollama.enabled).toBe(true);
  });
});

describe('key fields', () => {
  it('puts keys only in the credential storage, removes an emptied one, and keeps the last of quick edits', async () => {
    const { page, storage, credentials } = await openPage();
    await Promise.all(['s', 'sk', 'sk-9'].map((text) => page.editModelField('models', 'deepseek', 'apiKey', text)));
    expect(credentials.secrets.get('models:deepseek')).toBe('sk-9');
    expect(page.state.keys.models.deepseek).toBe('sk-9');
    await page.editModelField('models', 'deepseek', 'endpoint', 'https://api.deepseek.com/v1');
    expect(storage.items.get(KEY)).not.toContain('sk-9');

    await page.editModelField('models', 'deepseek', 'apiKey', '');
    expect(credentials.secrets.has('models:deepseek')).toBe(false);
  });

  it('shows stored keys, and drops a key left in the record once it is stored anew', async () => {
    const record = { models: { glm: ready({ apiKey: 'old-key' }) } };
    const credentials = fakeCredentials();
    credentials.failWith = 'unavailable';
    const storage = memoryStorage({ [KEY]: JSON.stringify(record) });
    await createSettingsStore({ storage, credentials }).readSettings();
    expect(maps(storage).models.glm.apiKey).toBe('old-key');

    const { page, storage: s2, credentials: c2 } = await openPage(stored(storage), { 'imageModels:qwen-image': 'img-key' });
    c2.failWith = 'unavailable';
    // The failed move of this load keeps it in the record; the field shows it.
    expect(page.state.keys.models.glm).toBe('old-key');
    c2.failWith = null;
    await page.editModelField('models', 'glm', 'apiKey', 'new-key');
    expect(c2.secrets.get('models:glm')).toBe('new-key');
    expect(s2.items.get(KEY)).not.toMatch(/apiKey|old-key|new-key/);
  });

  it('reports a key the credential storage refuses', async () => {
    const { page, host, credentials } = await openPage();
    credentials.failWith = 'the keyring is locked';
    await page.editModelField('models', 'glm', 'apiKey', 'k');
    expect(host.messages).toEqual(['保存 API Key 失败: the keyring is locked']);
  });
});

describe('saving', () => {
  it('refuses a card whose endpoint is not an http address, else marks it and the banner for a while', async () => {
    const { page, storage, host } = await openPage();
    page.state.settings.models.glm.endpoint = 'ftp://glm';
    page.saveModelCard('models', 'glm');
    expect(host.messages).toEqual(['无效的 API 端点地址: ftp://glm']);
    expect(storage.items.has(KEY)).toBe(false);

    page.state.settings.models.glm.endpoint = '';
    page.saveModelCard('models', 'glm');
    expect(storage.items.has(KEY)).toBe(true);
    expect(page.state.savedCard).toEqual({ mapKey: 'models', id: 'glm' });
    expect(page.state.savedBanner).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 60));
    expect(page.state.savedCard).toBeNull();
    expect(page.state.savedBanner).toBe(false);
  });

  it('checks only the text models on the bottom save, and stores page-only values then', async () => {
    const { page, storage, host } = await openPage({ imageModels: { 'qwen-image': ready({ endpoint: 'not a url' }) } });
    page.setTemperature(0);
    page.setMaxTokens('');
    page.setPresetMaxEpisodes('comic', '20000');
    page.setPresetMaxEpisodes('tv', 'x');
    expect(storage.writes).toEqual([]);
    page.saveAllSettings();
    expect(host.messages).toEqual([]);
    expect(stored(storage)).toMatchObject({
      temperature: 0,
      maxTokens: 8192,
      scriptPresets: { tv: { maxEpisodes: 1 }, comic: { maxEpisodes: 9999 } },
    });

    page.state.settings.models.qwen.endpoint = 'qwen.example';
    page.saveAllSettings();
    expect(host.messages).toEqual(['「Qwen」的 API 端点地址无效: qwen.example']);
  });

  it('writes nothing before the record has been read', async () => {
    const storage = memoryStorage({ [KEY]: JSON.stringify({ models: { glm: ready() } }) });
    const page = new SettingsPageModel({ store: createSettingsStore({ storage, credentials: fakeCredentials() }), host: fakeHost(), service: fakeService() });
    pages.push(page);
    page.chooseStorageLocation('local');
    page.saveAllSettings();
    expect(storage.writes).toEqual([]);
  });
});

describe('the connection test on a card', () => {
  it('asks for an endpoint first', async () => {
    const { page, host, tested } = await openPage({ models: { glm: ready({ endpoint: '' }) } });
    await page.testModelConnection('models', 'glm');
    expect(host.messages).toEqual(['请先填写 API 端点地址']);
    expect(tested).toEqual([]);
  });

  it('tests the card as shown, keeps the outcome in the page, and a write meanwhile reads back as not testing', async () => {
    const { page, storage } = await openPage({ models: { glm: ready() } }, { 'models:glm': 'sk-glm' });
    const running = page.testModelConnection('models', 'glm');
    expect(page.state.settings.models.glm.connecting).toBe(true);
    page.chooseStorageLocation('local');
    expect(maps(storage).models.glm.connecting).toBe(true);
    await running;
    expect(page.state.settings.models.glm).toMatchObject({ connecting: false, connected: false, connectError: 'HTTP 500' });

    const reloaded = await openPage(stored(storage));
    expect(reloaded.page.state.settings.models.glm.connecting).toBe(false);
  });
});

describe('folders', () => {
  it.each([
    ['C:\\Users\\me\\media', 'C:\\Users\\me\\media'],
    ['d:/media', 'd:/media'],
    ['/home/me/视频素材', '/home/me/视频素材'],
    ['\\\\server\\share', undefined],
    ['//server/share', undefined],
    ['media', undefined],
  ])('on the desktop stores the chosen storage folder %s only when it is on this machine', async (path, expected) => {
    const { page, storage, host } = await openPage({ storageLocation: 'local' });
    host.folder = async () => path;
    await page.chooseStorageFolder();
    expect(host.confirms[0]).toMatchObject({ title: '存储位置建议', kind: 'info', cancelLabel: '取消' });
    if (expected) {
      expect(stored(storage).storagePath).toBe(expected);
      expect(host.messages).toEqual([]);
    } else {
      expect(storage.items.has(KEY)).toBe(true);
      expect(stored(storage)).not.toHaveProperty('storagePath');
      expect(host.messages).toEqual([NOT_LOCAL_FOLDER]);
    }
  });

  it('stops on a declined advice, a cancelled picker or a failed one', async () => {
    const { page, storage, host } = await openPage({ storageLocation: 'local' });
    let opened = 0;
    host.confirmAnswer = false;
    host.folder = async () => {
      opened += 1;
      return '/x';
    };
    await page.chooseStorageFolder();
    expect(opened).toBe(0);

    host.confirmAnswer = true;
    host.folder = async () => null;
    await page.chooseStorageFolder();
    host.folder = async () => {
      throw new Error('portal not available');
    };
    await page.chooseStorageFolder();
    expect(host.messages).toEqual(['选择文件夹失败: portal not available']);
    expect(stored(storage)).not.toHaveProperty('storagePath');
  });

  it('outside the desktop takes the web picker folder name, silent on cancel', async () => {
    const { page, storage, host } = await openPage();
    host.desktop = false;
    await page.chooseStorageFolder();
    expect(host.messages).toHaveLength(1);

    host.browserPicker = async () => {
      throw new DOMException('cancelled', 'AbortError');
    };
    await page.chooseStorageFolder();
    expect(host.messages).toHaveLength(1);

    host.browserPicker = async () => '素材';
    await page.chooseStorageFolder();
    expect(stored(storage).storagePath).toBe('素材');
  });

  it('keeps both folders through later edits and clears the service folder on request', async () => {
    const { page, storage, host } = await openPage({ storageLocation: 'local' });
    host.folder = async () => '/srv/media';
    await page.chooseStorageFolder();
    host.folder = async () => '/opt/ComfyUI_windows_portable';
    await page.chooseServiceFolder();
    await page.editModelField('models', 'glm', 'model', 'glm-4-air');
    expect(stored(storage)).toMatchObject({ storagePath: '/srv/media', comfyDir: '/opt/ComfyUI_windows_portable' });

    page.setServiceFolder(null);
    expect(stored(storage)).not.toHaveProperty('comfyDir');
    expect(stored(storage).storagePath).toBe('/srv/media');

    host.desktop = false;
    await page.chooseServiceFolder();
    expect(host.messages).toEqual([SERVICE_FOLDER_NEEDS_DESKTOP]);
  });
});

describe('the local video service panel', () => {
  const up = { engine: { is_ready: true } };

  it('does not start a service that already answers', async () => {
    const { page, service } = await openPage();
    service.statuses = [up];
    await page.startLocalService();
    expect(page.state).toMatchObject({ serviceUp: true, serviceMessage: SERVICE_ALREADY_RUNNING, busy: false });
    expect(service.calls.filter((c) => c.startsWith('start'))).toEqual([]);
  });

  it('starts with the chosen folder and waits for the first healthy answer', async () => {
    const { page, service } = await openPage({ comfyDir: '/opt/comfy' });
    service.statuses = [new Error('down'), new Error('down'), new Error('still down'), up];
    await page.startLocalService();
    expect(service.calls).toContain('start /opt/comfy');
    expect(page.state).toMatchObject({ serviceUp: true, serviceMessage: SERVICE_STARTED, busy: false });
    expect(page.state.modelState.status).toBe('ready');
  });

  it.each([
    ['no healthy answer in time', '服务已启动', SERVICE_NOT_HEALTHY],
    ['a failed start', new Error('未找到 ComfyUI 便携版目录（ComfyUI/main.py）'), '启动失败: 未找到 ComfyUI 便携版目录（ComfyUI/main.py）'],
  ])('reports %s and ends busy', async (_name, reply, message) => {
    const { page, service } = await openPage();
    service.startReply = reply;
    await page.startLocalService();
    expect(page.state).toMatchObject({ serviceMessage: message, busy: false });
    expect(service.calls.filter((c) => c === 'status').length).toBeLessThanOrEqual(5);
  });

  it('stops a running service and unloads only loaded models', async () => {
    const { page, service } = await openPage();
    await page.stopLocalService();
    await page.unloadServiceModels();
    expect(service.calls.filter((c) => c !== 'status')).toEqual([]);

    service.statuses = [up];
    await page.pollServiceStatus();
    await page.unloadServiceModels();
    expect(page.state.modelState.status).toBe('idle');
    await page.stopLocalService();
    expect(service.calls.filter((c) => c !== 'status')).toEqual(['unload', 'stop']);
    expect(page.state).toMatchObject({ serviceUp: false, serviceMessage: '服务已停止' });
  });

  it.each([
    ['its own load state', { load: { status: 'loading', stage: '加载 VAE', progress: 0.25, error: null } }, { status: 'loading', stage: '加载 VAE', progress: 0.25, error: null }],
    ['a ready engine', { engine: { is_ready: true } }, { status: 'ready', progress: 1 }],
    ['an engine not ready', { engine: { is_ready: false } }, { status: 'idle' }],
    ['a failed load', { load: { status: 'error', error: 'CUDA out of memory' } }, { status: 'error', error: 'CUDA out of memory' }],
  ])('shows a status answer with %s', (_name, answer, expected) => {
    expect(modelStateOf(answer)).toMatchObject(expected);
  });
});

describe('number fields', () => {
  it.each([
    ['', 8192],
    ['abc', 8192],
    ['4096', 4096],
    ['0', 0],
  ])('a token field reading %j gives %i', (text, value) => {
    expect(parseTokenField(text)).toBe(value);
  });

  it.each([
    ['tv', '', 1],
    ['short', '0', 1],
    ['comic', '20000', 9999],
    ['comic', '80', 80],
  ] as const)('a %s preset field reading %j gives %i', (type, text, value) => {
    expect(parsePresetField(type, text)).toBe(value);
  });
});
