// The settings page's state and operations, without React: the page renders `state` and calls the
// operations; everything it touches outside itself (the record, dialogs, the folder picker, the
// local service, timers) comes in through `SettingsPageDeps`, so tests drive it with fakes.
//
//   const page = new SettingsPageModel(deps);
//   page.subscribe(render);
//   await page.start();          // reads the record, the keys, and starts the service poll
//   page.dispose();              // when the page is left

import { errorText } from '../platform/bridge';
import { getProvidersByCategory } from '../ai/catalogue';
import { INVALID_ENDPOINT_PREFIX, testConnection, type ConnectionOutcome } from './connection';
import { MODEL_MAP_KEYS, type ModelMapKey } from './credentials';
import { isHttpUrl } from '../ai/transport';
import {
  DEFAULT_MAX_TOKENS,
  providerNeedsKey,
  settingsFromRecord,
  type InterfaceSettings,
  type Language,
  type ModelEntry,
  type ScriptPresetType,
  type SettingsStore,
  type StorageLocation,
  type Theme,
} from './record';

export const SAVED_BANNER = '设置已保存';
export const NO_ENDPOINT_MESSAGE = '请先填写 API 端点地址';
export const FOLDER_FAILED_PREFIX = '选择文件夹失败: ';
export const STORAGE_ADVICE_TITLE = '存储位置建议';
export const STORAGE_ADVICE =
  '建议选择一个空间充足、不会被清理的本地文件夹（例如家目录下的「视频素材」），不要选择临时目录或网络共享目录。生成的图片和视频将保存在该文件夹的 media 子目录中。';
export const STORAGE_ADVICE_OK = '选择文件夹';
export const NOT_LOCAL_FOLDER = '请选择本机磁盘上的文件夹（以 / 开头的完整路径），不支持网络共享路径。';
export const NO_DIRECTORY_PICKER = '当前浏览器不支持选择文件夹，请在桌面应用中使用。';
export const SERVICE_FOLDER_NEEDS_DESKTOP =
  '请先在桌面应用中使用（ComfyUI 目录需通过系统文件夹选择器获取完整路径）';
export const SERVICE_ALREADY_RUNNING = '服务已在运行';
export const SERVICE_STARTED = '服务已启动，健康检查通过';
export const SERVICE_NOT_HEALTHY =
  '服务已启动，但 120 秒内健康检查未通过。请查看 ComfyUI_windows_portable/comfyui_launcher.log';
export const START_FAILED_PREFIX = '启动失败: ';
export const STOP_FAILED_PREFIX = '停止失败: ';
export const UNLOADED = '模型已卸载，显存已释放';
export const UNLOAD_FAILED_PREFIX = '卸载失败: ';
export const KEY_SAVE_FAILED_PREFIX = '保存 API Key 失败: ';
export const KEY_READ_FAILED_PREFIX = '读取 API Key 失败: ';
export const WRITE_FAILED = '设置未能保存：浏览器存储不可用或已满';
export const MISSING_ITEMS = { endpoint: 'API 端点/地址', model: '模型名称', key: 'API Key' } as const;

/** The highest episode count each preset field takes. */
export const PRESET_MAX: Readonly<Record<ScriptPresetType, number>> = { tv: 999, short: 999, comic: 9999 };

export interface ServiceModelState {
  /** "idle", "loading", "ready" or "error", or what the service reports. */
  status: string;
  stage: string;
  /** 0 to 1. */
  progress: number;
  error: string | null;
}

export const NOT_LOADED: Readonly<ServiceModelState> = Object.freeze({
  status: 'idle',
  stage: '',
  progress: 0,
  error: null,
});

export interface SavedCard {
  mapKey: ModelMapKey;
  id: string;
}

export type EditableField = 'name' | 'endpoint' | 'model' | 'apiKey';

export interface SettingsPageState {
  /** False until the record and the keys have been read. */
  loaded: boolean;
  settings: InterfaceSettings;
  /** The key fields, by map key and entry id; never part of the record. */
  keys: Record<ModelMapKey, Record<string, string>>;
  tab: ModelMapKey;
  savedBanner: boolean;
  savedCard: SavedCard | null;
  /** True when the service answers, false when it does not, null before the first answer. */
  serviceUp: boolean | null;
  modelState: ServiceModelState;
  busy: boolean;
  serviceMessage: string;
}

export interface ConfirmOptions {
  title: string;
  kind: 'info' | 'warning';
  okLabel: string;
  cancelLabel: string;
}

/** The dialogs and pickers the page uses. */
export interface SettingsHost {
  isDesktop(): boolean;
  /** A message dialog; resolves when it is closed. */
  message(text: string, kind?: 'info' | 'error'): Promise<void>;
  /** True only when the OK button was pressed. */
  confirm(text: string, options: ConfirmOptions): Promise<boolean>;
  /** The host's folder picker: one absolute path, or null when cancelled. */
  pickFolder(): Promise<string | null>;
  /**
   * The web platform's directory picker, where there is one: the chosen folder's name. Rejects
   * with an "AbortError" when cancelled.
   */
  pickBrowserDirectory: (() => Promise<string>) | null;
}

/** The local generation service, as the page uses it. */
export interface ServiceOps {
  /** Rejects when the service does not answer in time or answers with an error. */
  status(): Promise<unknown>;
  /** The host's answer text. */
  start(folder: string | null): Promise<string>;
  stop(): Promise<string>;
  unload(): Promise<unknown>;
}

export interface PageTimings {
  pollMs: number;
  bannerMs: number;
  startCheckMs: number;
  startChecks: number;
}

export const DEFAULT_PAGE_TIMINGS: Readonly<PageTimings> = Object.freeze({
  pollMs: 4000,
  bannerMs: 2000,
  startCheckMs: 2000,
  startChecks: 60,
});

export interface SettingsPageDeps {
  store: SettingsStore;
  host: SettingsHost;
  service: ServiceOps;
  testConnection?: (endpoint: string, model: string, apiKey: string) => Promise<ConnectionOutcome>;
  timings?: Partial<PageTimings>;
}

function emptyKeys(): Record<ModelMapKey, Record<string, string>> {
  return { models: {}, imageModels: {}, videoModels: {} };
}

/** On Windows a drive folder ("D:\\media"); on Linux and macOS an absolute path ("/home/u/media"). */
export function isLocalFolder(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path) || (path.startsWith('/') && !path.startsWith('//'));
}

/** The number a token field reads as; anything else gives the default limit. */
export function parseTokenField(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? DEFAULT_MAX_TOKENS : value;
}

/** The number a preset field reads as, within 1 and the type's highest; anything else gives 1. */
export function parsePresetField(type: ScriptPresetType, text: string): number {
  const value = Number.parseInt(text, 10);
  if (Number.isNaN(value)) return 1;
  return Math.min(Math.max(value, 1), PRESET_MAX[type]);
}

/** The model state a status answer shows: its own load state, else ready when the engine is. */
export function modelStateOf(answer: unknown): ServiceModelState {
  if (typeof answer !== 'object' || answer === null) return { ...NOT_LOADED };
  const { load, engine } = answer as { load?: unknown; engine?: unknown };
  if (typeof load === 'object' && load !== null) {
    const l = load as Record<string, unknown>;
    if (typeof l.status === 'string') {
      return {
        status: l.status,
        stage: typeof l.stage === 'string' ? l.stage : '',
        progress: typeof l.progress === 'number' ? l.progress : 0,
        error: typeof l.error === 'string' ? l.error : null,
      };
    }
  }
  if (typeof engine === 'object' && engine !== null && (engine as { is_ready?: unknown }).is_ready) {
    return { status: 'ready', stage: '', progress: 1, error: null };
  }
  return { ...NOT_LOADED };
}

/** The list of missing items as the enable toggle reports it. */
export function missingItemsMessage(name: string, missing: readonly string[]): string {
  return `「${name}」还不能启用，请先填写：\n${missing.map((item) => `• ${item}`).join('\n')}`;
}

export function isDarkTheme(theme: Theme, prefersDark: boolean): boolean {
  return theme === 'dark' || (theme === 'system' && prefersDark);
}

export class SettingsPageModel {
  state: SettingsPageState;
  private readonly deps: SettingsPageDeps;
  private readonly timings: PageTimings;
  private readonly listeners = new Set<() => void>();
  private pollTimer: ReturnType<typeof setInterval> | undefined;
  private bannerTimer: ReturnType<typeof setTimeout> | undefined;
  private cardTimer: ReturnType<typeof setTimeout> | undefined;
  // Key writes of one entry run one after another, so the last keystroke is the one kept.
  private readonly keyWrites = new Map<string, Promise<void>>();
  private disposed = false;
  private polling = false;

  constructor(deps: SettingsPageDeps) {
    this.deps = deps;
    this.timings = { ...DEFAULT_PAGE_TIMINGS, ...deps.timings };
    this.state = {
      loaded: false,
      settings: settingsFromRecord(null),
      keys: emptyKeys(),
      tab: 'models',
      savedBanner: false,
      savedCard: null,
      serviceUp: null,
      modelState: { ...NOT_LOADED },
      busy: false,
      serviceMessage: '',
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): SettingsPageState => this.state;

  private update(patch: Partial<SettingsPageState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  private updateSettings(patch: Partial<InterfaceSettings>): void {
    this.update({ settings: { ...this.state.settings, ...patch } });
  }

  private updateEntry(mapKey: ModelMapKey, id: string, patch: Partial<ModelEntry>): ModelEntry | undefined {
    const entry = this.state.settings[mapKey][id];
    if (!entry) return undefined;
    const next = { ...entry, ...patch };
    for (const [field, value] of Object.entries(patch)) {
      if (value === undefined) delete next[field as keyof ModelEntry];
    }
    this.updateSettings({ [mapKey]: { ...this.state.settings[mapKey], [id]: next } });
    return next;
  }

  private async show(text: string, kind: 'info' | 'error' = 'info'): Promise<void> {
    try {
      await this.deps.host.message(text, kind);
    } catch {
      // A dialog that cannot be shown changes nothing the user did.
    }
  }

  private persist(): boolean {
    // Before the record is read, the page holds defaults that must not replace it.
    if (!this.state.loaded) return false;
    if (this.deps.store.writeSettings(this.state.settings)) return true;
    void this.show(WRITE_FAILED, 'error');
    return false;
  }

  private flashBanner(): void {
    clearTimeout(this.bannerTimer);
    this.update({ savedBanner: true });
    this.bannerTimer = setTimeout(() => this.update({ savedBanner: false }), this.timings.bannerMs);
  }

  /** Reads the record and the keys, then polls the service until `dispose`. */
  async start(): Promise<void> {
    this.disposed = false;
    this.startPolling();
    const record = await this.deps.store.readSettings();
    const settings = settingsFromRecord(record);
    const keys = emptyKeys();
    const failures: string[] = [];
    const reads: Promise<void>[] = [];
    for (const mapKey of MODEL_MAP_KEYS) {
      for (const [id, entry] of Object.entries(settings[mapKey])) {
        if (entry.apiKey) keys[mapKey][id] = entry.apiKey;
        if (!providerNeedsKey(entry.adapter)) continue;
        reads.push(
          this.deps.store.readKey(mapKey, id).then(
            (key) => {
              if (key) keys[mapKey][id] = key;
            },
            (error: unknown) => {
              failures.push(errorText(error));
            },
          ),
        );
      }
    }
    await Promise.all(reads);
    this.update({ loaded: true, settings, keys });
    if (failures.length > 0) void this.show(KEY_READ_FAILED_PREFIX + failures[0], 'error');
  }

  dispose(): void {
    this.disposed = true;
    clearInterval(this.pollTimer);
    this.pollTimer = undefined;
    clearTimeout(this.bannerTimer);
    clearTimeout(this.cardTimer);
  }

  // ---- general ----

  setTab(tab: ModelMapKey): void {
    this.update({ tab });
  }

  setLanguage(language: Language): void {
    this.updateSettings({ language });
  }

  setTheme(theme: Theme): void {
    this.updateSettings({ theme });
  }

  setDefaultModel(defaultModel: string): void {
    this.updateSettings({ defaultModel });
  }

  setTemperature(temperature: number): void {
    this.updateSettings({ temperature });
  }

  setMaxTokens(text: string): void {
    this.updateSettings({ maxTokens: parseTokenField(text) });
  }

  setPresetMaxEpisodes(type: ScriptPresetType, text: string): void {
    const scriptPresets = { ...this.state.settings.scriptPresets, [type]: { maxEpisodes: parsePresetField(type, text) } };
    this.updateSettings({ scriptPresets });
  }

  chooseStorageLocation(storageLocation: StorageLocation): void {
    this.updateSettings({ storageLocation });
    this.persist();
  }

  async chooseStorageFolder(): Promise<void> {
    const { host } = this.deps;
    let path: string | null;
    if (host.isDesktop()) {
      const go = await host.confirm(STORAGE_ADVICE, {
        title: STORAGE_ADVICE_TITLE,
        kind: 'info',
        okLabel: STORAGE_ADVICE_OK,
        cancelLabel: '取消',
      });
      if (!go) return;
      try {
        path = await host.pickFolder();
      } catch (error) {
        await this.show(FOLDER_FAILED_PREFIX + errorText(error), 'error');
        return;
      }
      if (!path) return;
      if (!isLocalFolder(path)) {
        await this.show(NOT_LOCAL_FOLDER, 'error');
        return;
      }
    } else {
      if (!host.pickBrowserDirectory) {
        await this.show(NO_DIRECTORY_PICKER);
        return;
      }
      try {
        path = await host.pickBrowserDirectory();
      } catch (error) {
        if (error instanceof Error && error.name === 'AbortError') return;
        await this.show(FOLDER_FAILED_PREFIX + errorText(error), 'error');
        return;
      }
      if (!path) return;
    }
    this.updateSettings({ storagePath: path });
    this.persist();
  }

  async chooseServiceFolder(): Promise<void> {
    const { host } = this.deps;
    if (!host.isDesktop()) {
      await this.show(SERVICE_FOLDER_NEEDS_DESKTOP);
      return;
    }
    let path: string | null;
    try {
      path = await host.pickFolder();
    } catch (error) {
      await this.show(FOLDER_FAILED_PREFIX + errorText(error), 'error');
      return;
    }
    if (path) this.setServiceFolder(path);
  }

  setServiceFolder(path: string | null): void {
    this.updateSettings({ comfyDir: path ?? '' });
    this.persist();
  }

  // ---- model cards ----

  async editModelField(mapKey: ModelMapKey, id: string, field: EditableField, value: string): Promise<void> {
    if (!this.state.settings[mapKey][id]) return;
    if (field !== 'apiKey') {
      this.updateEntry(mapKey, id, { [field]: value });
      this.persist();
      return;
    }
    this.update({ keys: { ...this.state.keys, [mapKey]: { ...this.state.keys[mapKey], [id]: value } } });
    const name = `${mapKey}:${id}`;
    const previous = this.keyWrites.get(name) ?? Promise.resolve();
    const write = previous.then(async () => {
      try {
        await this.deps.store.storeKey(mapKey, id, value);
      } catch (error) {
        await this.show(KEY_SAVE_FAILED_PREFIX + errorText(error), 'error');
        return;
      }
      // The key is safe in the credential storage now: an old copy in the record can go.
      if (this.state.settings[mapKey][id]?.apiKey !== undefined) {
        this.updateEntry(mapKey, id, { apiKey: undefined });
        this.persist();
      }
    });
    this.keyWrites.set(name, write);
    await write;
    if (this.keyWrites.get(name) === write) this.keyWrites.delete(name);
  }

  saveModelCard(mapKey: ModelMapKey, id: string): void {
    const entry = this.state.settings[mapKey][id];
    if (!entry) return;
    if (entry.endpoint && !isHttpUrl(entry.endpoint)) {
      void this.show(INVALID_ENDPOINT_PREFIX + entry.endpoint, 'error');
      return;
    }
    if (!this.persist()) return;
    clearTimeout(this.cardTimer);
    this.update({ savedCard: { mapKey, id } });
    this.cardTimer = setTimeout(() => this.update({ savedCard: null }), this.timings.bannerMs);
    this.flashBanner();
  }

  saveAllSettings(): void {
    for (const entry of Object.values(this.state.settings.models)) {
      if (entry.endpoint && !isHttpUrl(entry.endpoint)) {
        void this.show(`「${entry.name}」的 API 端点地址无效: ${entry.endpoint}`, 'error');
        return;
      }
    }
    if (this.persist()) this.flashBanner();
  }

  toggleModelEnabled(mapKey: ModelMapKey, id: string): void {
    const map = this.state.settings[mapKey];
    const entry = map[id];
    if (!entry) return;
    if (entry.enabled) {
      this.updateEntry(mapKey, id, { enabled: false });
    } else {
      const missing: string[] = [];
      if (!entry.endpoint.trim()) missing.push(MISSING_ITEMS.endpoint);
      if (!entry.model.trim()) missing.push(MISSING_ITEMS.model);
      if (providerNeedsKey(entry.adapter) && !this.state.keys[mapKey][id]) missing.push(MISSING_ITEMS.key);
      if (missing.length > 0) {
        void this.show(missingItemsMessage(entry.name, missing));
        return;
      }
      const next: typeof map = {};
      for (const [other, value] of Object.entries(map)) next[other] = { ...value, enabled: other === id };
      this.updateSettings({ [mapKey]: next });
    }
    this.persist();
  }

  async testModelConnection(mapKey: ModelMapKey, id: string): Promise<void> {
    const entry = this.state.settings[mapKey][id];
    if (!entry) return;
    if (!entry.endpoint) {
      await this.show(NO_ENDPOINT_MESSAGE);
      return;
    }
    this.updateEntry(mapKey, id, { connecting: true });
    const test = this.deps.testConnection ?? testConnection;
    let outcome: ConnectionOutcome;
    try {
      outcome = await test(entry.endpoint, entry.model, this.state.keys[mapKey][id] ?? '');
    } catch (error) {
      outcome = { connected: false, connectError: errorText(error) };
    }
    this.updateEntry(mapKey, id, {
      connecting: false,
      connected: outcome.connected,
      connectError: outcome.connectError,
    });
  }

  // ---- local video service ----

  private startPolling(): void {
    clearInterval(this.pollTimer);
    void this.pollServiceStatus();
    this.pollTimer = setInterval(() => void this.pollServiceStatus(), this.timings.pollMs);
  }

  async pollServiceStatus(): Promise<void> {
    // A check that takes longer than the poll interval is not joined by another.
    if (this.polling) return;
    this.polling = true;
    try {
      const answer = await this.deps.service.status();
      if (!this.disposed) this.update({ serviceUp: true, modelState: modelStateOf(answer) });
    } catch {
      if (!this.disposed) this.update({ serviceUp: false, modelState: { ...NOT_LOADED } });
    } finally {
      this.polling = false;
    }
  }

  private async statusAnswer(): Promise<{ answer: unknown } | null> {
    try {
      return { answer: await this.deps.service.status() };
    } catch {
      return null;
    }
  }

  async startLocalService(): Promise<void> {
    if (this.state.busy || this.state.serviceUp === true) return;
    this.update({ busy: true, serviceMessage: '' });
    try {
      const running = await this.statusAnswer();
      if (running) {
        this.update({ serviceUp: true, modelState: modelStateOf(running.answer), serviceMessage: SERVICE_ALREADY_RUNNING });
        return;
      }
      const reply = await this.deps.service.start(this.state.settings.comfyDir || null);
      this.update({ serviceMessage: reply });
      for (let check = 0; check < this.timings.startChecks && !this.disposed; check += 1) {
        await new Promise((resolve) => setTimeout(resolve, this.timings.startCheckMs));
        const answer = await this.statusAnswer();
        if (answer) {
          this.update({ serviceUp: true, modelState: modelStateOf(answer.answer), serviceMessage: SERVICE_STARTED });
          return;
        }
      }
      this.update({ serviceMessage: SERVICE_NOT_HEALTHY });
    } catch (error) {
      this.update({ serviceMessage: START_FAILED_PREFIX + errorText(error) });
    } finally {
      this.update({ busy: false });
    }
  }

  async stopLocalService(): Promise<void> {
    if (this.state.busy || this.state.serviceUp !== true) return;
    this.update({ busy: true });
    try {
      const reply = await this.deps.service.stop();
      this.update({ serviceMessage: reply, serviceUp: false, modelState: { ...NOT_LOADED } });
    } catch (error) {
      this.update({ serviceMessage: STOP_FAILED_PREFIX + errorText(error) });
    } finally {
      this.update({ busy: false });
    }
  }

  async unloadServiceModels(): Promise<void> {
    if (this.state.busy || this.state.modelState.status !== 'ready') return;
    this.update({ busy: true });
    try {
      await this.deps.service.unload();
      this.update({ serviceMessage: UNLOADED, modelState: { ...NOT_LOADED } });
    } catch (error) {
      this.update({ serviceMessage: UNLOAD_FAILED_PREFIX + errorText(error) });
    } finally {
      this.update({ busy: false });
    }
  }
}

/** The default-model select's options: the text providers, labelled by their entries. */
export function defaultModelOptions(settings: InterfaceSettings): { value: string; label: string }[] {
  return getProvidersByCategory('text').map((provider) => ({
    value: provider.id,
    label: settings.models[provider.id]?.name || provider.name,
  }));
}
