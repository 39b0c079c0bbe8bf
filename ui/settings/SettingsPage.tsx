// The settings page at "/settings": general settings, the model cards of the three tabs, the local
// video service, generation values and script presets. All state and operations live in
// SettingsPageModel; this file only draws them.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { getProviderCatalogue } from '../ai/catalogue';
import type { ModelMapKey } from './credentials';
import {
  defaultModelOptions,
  isDarkTheme,
  PRESET_MAX,
  SAVED_BANNER,
  SettingsPageModel,
  type SettingsPageDeps,
  type SettingsPageState,
} from './page-model';
import { localServiceOps, interfaceSettingsHost } from './host';
import {
  defaultEndpointFor,
  defaultModelNameFor,
  settingsStore,
  type Language,
  type ModelEntry,
  type ScriptPresetType,
  type Theme,
} from './record';

const LANGUAGES: { value: Language; label: string; flag: string }[] = [
  { value: 'zh-CN', label: '简体中文', flag: '🇨🇳' },
  { value: 'en-US', label: 'English', flag: '🇺🇸' },
];

const THEMES: { value: Theme; label: string; icon: string }[] = [
  { value: 'light', label: '浅色', icon: '☀️' },
  { value: 'dark', label: '深色', icon: '🌙' },
  { value: 'system', label: '跟随系统', icon: '💻' },
];

const STORAGE_OPTIONS = [
  { value: 'browser', label: '浏览器本地', description: '数据保存在浏览器 localStorage', icon: 'ri-global-line' },
  { value: 'local', label: '本地文件夹', description: '图片和视频保存为本机文件夹中的文件', icon: 'ri-folder-3-line' },
] as const;

const MODEL_TABS: { value: ModelMapKey; label: string; description: string; icon: string }[] = [
  { value: 'models', label: 'AI 文本模型', description: '小说 / 剧本 / 分镜文本生成', icon: 'ri-chat-3-line' },
  { value: 'imageModels', label: 'AI 生图模型', description: '分镜画面与参考图生成', icon: 'ri-image-line' },
  { value: 'videoModels', label: 'AI 生视频模型', description: '动画短视频 / 漫剧视频生成', icon: 'ri-movie-2-line' },
];

const PRESETS: { type: ScriptPresetType; title: string; description: string }[] = [
  { type: 'tv', title: '电视剧', description: '长篇连续剧集' },
  { type: 'short', title: '短剧', description: '竖屏短剧，节奏紧凑' },
  { type: 'comic', title: '漫剧', description: '动态漫画 / 漫剧分集' },
];

interface Palette {
  page: string;
  card: string;
  input: string;
  text: string;
  muted: string;
  chip: string;
  chipActive: string;
}

function paletteFor(dark: boolean): Palette {
  return dark
    ? {
        page: 'bg-primary text-primary',
        card: 'bg-card border border-border',
        input: 'bg-secondary border border-border text-primary placeholder:text-muted',
        text: 'text-primary',
        muted: 'text-secondary',
        chip: 'bg-secondary border border-border text-secondary hover:text-primary',
        chipActive: 'bg-accent/15 border border-accent text-primary',
      }
    : {
        page: 'bg-gray-50 text-gray-900',
        card: 'bg-white border border-gray-200',
        input: 'bg-white border border-gray-300 text-gray-900 placeholder:text-gray-400',
        text: 'text-gray-900',
        muted: 'text-gray-500',
        chip: 'bg-white border border-gray-200 text-gray-600 hover:text-gray-900',
        chipActive: 'bg-blue-50 border border-accent text-gray-900',
      };
}

function usePrefersDark(): boolean {
  const query = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  const [dark, setDark] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const onChange = () => setDark(query.matches);
    query.addEventListener('change', onChange);
    return () => query.removeEventListener('change', onChange);
  }, [query]);
  return dark;
}

const needsKey = new Map(getProviderCatalogue().map((row) => [row.id, row.needsKey]));

function endpointLabel(adapter: string): string {
  if (adapter === 'lmstudio') return 'LM Studio 地址';
  if (adapter === 'ollama') return 'Ollama 地址';
  return 'API 端点';
}

function endpointPlaceholder(adapter: string): string {
  if (adapter === 'ollama') return 'http://localhost:11434';
  if (adapter === 'deepseek') return defaultEndpointFor(adapter);
  if (adapter === 'longcat') return 'https://api.longcat.chat/openai/native';
  return 'http://...';
}

function modelPlaceholder(adapter: string): string {
  if (adapter === 'deepseek') return defaultModelNameFor(adapter);
  if (adapter === 'glm') return 'glm-4-plus';
  if (adapter === 'longcat') return 'LongCat-Flash-Chat';
  return '模型名';
}

function StatusMark({ entry }: { entry: ModelEntry }) {
  if (entry.connecting) return <span className="text-xs text-amber-500">⏳ 测试中</span>;
  if (entry.connected) return <span className="text-xs text-green-500">已连接</span>;
  if (entry.connectError) return <span className="text-xs text-red-500">{entry.connectError}</span>;
  return <span className="text-xs text-gray-500">未测试</span>;
}

interface CardProps {
  model: SettingsPageModel;
  state: SettingsPageState;
  mapKey: ModelMapKey;
  id: string;
  entry: ModelEntry;
  palette: Palette;
}

function ModelCard({ model, state, mapKey, id, entry, palette }: CardProps) {
  const saved = state.savedCard?.mapKey === mapKey && state.savedCard.id === id;
  const withKey = needsKey.get(entry.adapter) ?? true;
  const field = `w-full rounded-lg px-3 py-2 text-sm outline-none focus:border-accent ${palette.input}`;
  const edit = (name: 'apiKey' | 'endpoint' | 'model') => (event: React.ChangeEvent<HTMLInputElement>) =>
    void model.editModelField(mapKey, id, name, event.target.value);
  return (
    <div className={`rounded-xl p-5 ${palette.card}`} data-card={`${mapKey}:${id}`}>
      <div className="mb-4 flex items-center justify-between gap-3">
        <div className="flex min-w-0 items-center gap-3">
          <h3 className={`truncate text-sm font-medium ${palette.text}`}>{entry.name}</h3>
          <StatusMark entry={entry} />
        </div>
        <button
          type="button"
          className={`rounded-full px-4 py-1 text-xs font-medium ${
            entry.enabled ? 'bg-green-600 text-white' : palette.chip
          }`}
          onClick={() => model.toggleModelEnabled(mapKey, id)}
        >
          {entry.enabled ? '已启用' : '启用'}
        </button>
      </div>
      <div className="grid gap-3">
        {withKey && (
          <label className="grid gap-1">
            <span className={`text-xs ${palette.muted}`}>API Key</span>
            <input
              type="password"
              autoComplete="off"
              className={field}
              placeholder="输入 API Key"
              value={state.keys[mapKey][id] ?? ''}
              onChange={edit('apiKey')}
            />
          </label>
        )}
        <label className="grid gap-1">
          <span className={`text-xs ${palette.muted}`}>{endpointLabel(entry.adapter)}</span>
          <input
            className={field}
            placeholder={endpointPlaceholder(entry.adapter)}
            value={entry.endpoint}
            onChange={edit('endpoint')}
          />
        </label>
        <label className="grid gap-1">
          <span className={`text-xs ${palette.muted}`}>模型名称</span>
          <input
            className={field}
            placeholder={modelPlaceholder(entry.adapter)}
            value={entry.model}
            onChange={edit('model')}
          />
        </label>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            className={`rounded-lg px-4 py-1.5 text-xs ${palette.chip} disabled:opacity-50`}
            disabled={entry.connecting}
            onClick={() => void model.testModelConnection(mapKey, id)}
          >
            {entry.connecting ? '测试中...' : '测试连接'}
          </button>
          <button
            type="button"
            className="rounded-lg bg-accent px-4 py-1.5 text-xs text-white hover:opacity-90"
            onClick={() => model.saveModelCard(mapKey, id)}
          >
            {saved ? '已保存 ✓' : '保存'}
          </button>
        </div>
      </div>
    </div>
  );
}

function Section({ title, palette, children, note }: { title: string; palette: Palette; children: React.ReactNode; note?: string }) {
  return (
    <section className={`rounded-2xl p-6 ${palette.card}`}>
      <h2 className={`mb-4 text-base font-medium ${palette.text}`}>
        {title}
        {note && <span className={`ml-2 text-xs font-normal ${palette.muted}`}>{note}</span>}
      </h2>
      {children}
    </section>
  );
}

function ServicePanel({ model, state, palette }: { model: SettingsPageModel; state: SettingsPageState; palette: Palette }) {
  const { serviceUp, modelState, busy } = state;
  const percent = Math.round(modelState.progress * 100);
  const dot = serviceUp === true ? 'bg-green-500' : serviceUp === false ? 'bg-red-500' : 'bg-gray-500';
  const statusText = serviceUp === true ? '服务运行中' : serviceUp === false ? '服务未运行' : '正在检查服务状态...';
  const button = `rounded-lg px-4 py-1.5 text-xs disabled:opacity-50`;
  let modelText: React.ReactNode;
  if (modelState.status === 'loading') {
    modelText = (
      <span className="inline-flex flex-col gap-1">
        <span>
          加载中 {percent}% · {modelState.stage}
        </span>
        <span className="block h-1.5 w-48 rounded bg-gray-700">
          <span className="block h-full rounded bg-accent" style={{ width: `${Math.max(percent, 2)}%` }} />
        </span>
      </span>
    );
  } else if (modelState.status === 'ready') {
    modelText = '已就绪';
  } else if (modelState.status === 'error') {
    modelText = `加载失败：${modelState.error ?? ''}`;
  } else {
    modelText = '未加载';
  }
  return (
    <Section title="本地视频服务 (MiniMax-K4)" palette={palette} note="在本机运行 ComfyUI 生成视频">
      <div className="grid gap-4 text-sm" data-panel="service">
        <div className="flex flex-wrap items-center gap-3">
          <span className={`inline-block h-2.5 w-2.5 rounded-full ${dot}`} />
          <span className={palette.text} data-service-status>
            {statusText}
          </span>
          <button
            type="button"
            className={`${button} bg-green-600 text-white`}
            disabled={busy || serviceUp === true}
            onClick={() => void model.startLocalService()}
          >
            {busy ? '处理中...' : '启动服务'}
          </button>
          <button
            type="button"
            className={`${button} ${palette.chip}`}
            disabled={busy || serviceUp !== true}
            onClick={() => void model.stopLocalService()}
          >
            停止服务
          </button>
        </div>
        <div className="flex flex-wrap items-center gap-3">
          <span className={palette.muted}>ComfyUI 目录：</span>
          {state.settings.comfyDir ? (
            <>
              <code className={`rounded px-2 py-0.5 text-xs ${palette.input}`}>{state.settings.comfyDir}</code>
              <button type="button" className={`${button} ${palette.chip}`} onClick={() => model.setServiceFolder(null)}>
                清除
              </button>
            </>
          ) : (
            <span className={palette.muted}>未选择（将自动查找 ComfyUI_windows_portable）</span>
          )}
          <button type="button" className={`${button} ${palette.chip}`} onClick={() => void model.chooseServiceFolder()}>
            选择目录
          </button>
        </div>
        <div className="flex flex-wrap items-center gap-3">
          <span className={palette.muted}>模型状态：</span>
          <span className={palette.text} data-model-state>
            {modelText}
          </span>
          <button
            type="button"
            className={`${button} ${palette.chip}`}
            disabled={busy || modelState.status !== 'ready'}
            onClick={() => void model.unloadServiceModels()}
          >
            卸载模型
          </button>
        </div>
        {state.serviceMessage && (
          <p className={`rounded-lg px-3 py-2 text-xs ${palette.input}`} data-service-message>
            {state.serviceMessage}
          </p>
        )}
        <p className={`text-xs ${palette.muted}`}>服务运行在 127.0.0.1:18188，启动后首次生成会加载模型，可能需要几分钟。</p>
      </div>
    </Section>
  );
}

/**
 * A number field that shows what the user types and hands it on at every change; the value the
 * page made of it is shown again once the field loses focus.
 */
function NumberField({
  value,
  onText,
  className,
  min,
  max,
}: {
  value: number;
  onText: (text: string) => void;
  className: string;
  min?: number;
  max?: number;
}) {
  const [text, setText] = useState<string | null>(null);
  return (
    <input
      type="number"
      min={min}
      max={max}
      className={className}
      value={text ?? String(value)}
      onChange={(event) => {
        setText(event.target.value);
        onText(event.target.value);
      }}
      onBlur={() => setText(null)}
    />
  );
}

function defaultDeps(): SettingsPageDeps {
  return { store: settingsStore, host: interfaceSettingsHost, service: localServiceOps };
}

export function SettingsPage({ deps }: { deps?: SettingsPageDeps }) {
  const [model] = useState(() => new SettingsPageModel(deps ?? defaultDeps()));
  const state = useSyncExternalStore(model.subscribe, model.getState);
  const prefersDark = usePrefersDark();
  useEffect(() => {
    void model.start();
    return () => model.dispose();
  }, [model]);

  const { settings } = state;
  const palette = paletteFor(isDarkTheme(settings.theme, prefersDark));
  const chip = (active: boolean) => `rounded-lg px-4 py-2 text-sm transition-colors ${active ? palette.chipActive : palette.chip}`;
  const tabEntries = Object.entries(settings[state.tab]);

  return (
    <div
      className={`h-full overflow-y-auto ${palette.page}`}
      style={{ colorScheme: isDarkTheme(settings.theme, prefersDark) ? 'dark' : 'light' }}
      data-page="settings"
    >
      <div className="mx-auto grid max-w-4xl gap-6 px-8 py-8">
        <header className="flex items-center justify-between">
          <h1 className={`text-2xl font-semibold ${palette.text}`}>设置</h1>
          {state.savedBanner && (
            <div role="status" className="rounded-lg bg-green-600 px-4 py-2 text-sm text-white">
              <i className="ri-check-line mr-1" aria-hidden="true" />
              {SAVED_BANNER}
            </div>
          )}
        </header>

        {!state.loaded ? (
          <p className={palette.muted}>正在读取设置...</p>
        ) : (
          <>
            <Section title="通用设置" palette={palette}>
              <div className="grid gap-5">
                <div className="grid gap-2">
                  <span className={`text-sm ${palette.muted}`}>界面语言</span>
                  <div className="flex flex-wrap gap-2">
                    {LANGUAGES.map((language) => (
                      <button
                        key={language.value}
                        type="button"
                        aria-pressed={settings.language === language.value}
                        className={chip(settings.language === language.value)}
                        onClick={() => model.setLanguage(language.value)}
                      >
                        <span className="mr-2">{language.flag}</span>
                        {language.label}
                      </button>
                    ))}
                  </div>
                </div>
                <div className="grid gap-2">
                  <span className={`text-sm ${palette.muted}`}>外观主题</span>
                  <div className="flex flex-wrap gap-2">
                    {THEMES.map((theme) => (
                      <button
                        key={theme.value}
                        type="button"
                        aria-pressed={settings.theme === theme.value}
                        className={chip(settings.theme === theme.value)}
                        onClick={() => model.setTheme(theme.value)}
                      >
                        <span className="mr-2">{theme.icon}</span>
                        {theme.label}
                      </button>
                    ))}
                  </div>
                </div>
                <div className="grid gap-2">
                  <span className={`text-sm ${palette.muted}`}>数据存储位置</span>
                  <div className="grid grid-cols-2 gap-3">
                    {STORAGE_OPTIONS.map((option) => (
                      <button
                        key={option.value}
                        type="button"
                        aria-pressed={settings.storageLocation === option.value}
                        className={`flex items-start gap-3 rounded-xl p-4 text-left ${chip(settings.storageLocation === option.value)}`}
                        onClick={() => model.chooseStorageLocation(option.value)}
                      >
                        <i className={`${option.icon} text-xl`} aria-hidden="true" />
                        <span className="grid gap-1">
                          <span className={`text-sm font-medium ${palette.text}`}>{option.label}</span>
                          <span className={`text-xs ${palette.muted}`}>{option.description}</span>
                        </span>
                      </button>
                    ))}
                  </div>
                  {settings.storageLocation === 'local' && (
                    <div className="flex flex-wrap items-center gap-3">
                      <button type="button" className={chip(false)} onClick={() => void model.chooseStorageFolder()}>
                        <i className="ri-folder-open-line mr-2" aria-hidden="true" />
                        选择文件夹
                      </button>
                      <span className={`text-xs ${palette.muted}`} data-storage-path>
                        {settings.storagePath || '尚未选择文件夹'}
                      </span>
                    </div>
                  )}
                </div>
              </div>
            </Section>

            <Section title="模型配置" palette={palette}>
              <div className="mb-5 grid grid-cols-3 gap-3" role="tablist">
                {MODEL_TABS.map((tab) => (
                  <button
                    key={tab.value}
                    type="button"
                    role="tab"
                    aria-selected={state.tab === tab.value}
                    className={`flex items-start gap-3 rounded-xl p-4 text-left ${chip(state.tab === tab.value)}`}
                    onClick={() => model.setTab(tab.value)}
                  >
                    <i className={`${tab.icon} text-xl`} aria-hidden="true" />
                    <span className="grid gap-1">
                      <span className={`text-sm font-medium ${palette.text}`}>{tab.label}</span>
                      <span className={`text-xs ${palette.muted}`}>{tab.description}</span>
                    </span>
                  </button>
                ))}
              </div>
              {state.tab === 'models' && (
                <label className="mb-5 flex items-center gap-3">
                  <span className={`text-sm ${palette.muted}`}>默认模型</span>
                  <span className="relative">
                    {/* Drawn by the page: native select boxes ignore the page's colours. */}
                    <select
                      className={`appearance-none rounded-lg py-2 pr-9 pl-3 text-sm ${palette.input}`}
                      value={settings.defaultModel}
                      onChange={(event) => model.setDefaultModel(event.target.value)}
                    >
                      <option value="">（未选择）</option>
                      {defaultModelOptions(settings).map((option) => (
                        <option key={option.value} value={option.value}>
                          {option.label}
                        </option>
                      ))}
                    </select>
                    <i
                      className={`ri-arrow-down-s-line pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 ${palette.muted}`}
                      aria-hidden="true"
                    />
                  </span>
                </label>
              )}
              <div className="grid gap-4">
                {tabEntries.map(([id, entry]) => (
                  <ModelCard key={id} model={model} state={state} mapKey={state.tab} id={id} entry={entry} palette={palette} />
                ))}
              </div>
            </Section>

            <ServicePanel model={model} state={state} palette={palette} />

            <Section title="生成参数" palette={palette}>
              <div className="grid gap-5">
                <label className="grid gap-2">
                  <span className={`text-sm ${palette.muted}`}>AI 温度 (创造性)</span>
                  <input
                    type="range"
                    min={0}
                    max={2}
                    step={0.1}
                    value={settings.temperature}
                    onChange={(event) => model.setTemperature(Number(event.target.value))}
                  />
                  <span className={`flex justify-between text-xs ${palette.muted}`}>
                    <span>精确 (0)</span>
                    <span className={palette.text} data-temperature>
                      {settings.temperature}
                    </span>
                    <span>创意 (2)</span>
                  </span>
                </label>
                <label className="grid gap-2">
                  <span className={`text-sm ${palette.muted}`}>最大输出 Token 数</span>
                  <NumberField
                    min={1}
                    className={`w-48 rounded-lg px-3 py-2 text-sm ${palette.input}`}
                    value={settings.maxTokens}
                    onText={(text) => model.setMaxTokens(text)}
                  />
                </label>
              </div>
            </Section>

            <Section title="剧本预设" palette={palette} note="（自定义每种类型的集数上限）">
              <div className="grid grid-cols-3 gap-3">
                {PRESETS.map((preset) => (
                  <label key={preset.type} className={`grid gap-2 rounded-xl p-4 ${palette.card}`} data-preset={preset.type}>
                    <span className={`text-sm font-medium ${palette.text}`}>{preset.title}</span>
                    <span className={`text-xs ${palette.muted}`}>{preset.description}</span>
                    <NumberField
                      min={1}
                      max={PRESET_MAX[preset.type]}
                      className={`rounded-lg px-3 py-2 text-sm ${palette.input}`}
                      value={settings.scriptPresets[preset.type].maxEpisodes}
                      onText={(text) => model.setPresetMaxEpisodes(preset.type, text)}
                    />
                  </label>
                ))}
              </div>
            </Section>

            <div className="flex justify-end pb-8">
              <button
                type="button"
                className="rounded-xl bg-accent px-8 py-3 text-sm font-medium text-white hover:opacity-90"
                onClick={() => model.saveAllSettings()}
              >
                保存全部设置
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
