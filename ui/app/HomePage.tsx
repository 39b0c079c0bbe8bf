import { useState } from 'react';
import { loadDocument } from '../platform/navigation';
import { routePath, type RouteId } from './routes';

type HomeTab = 'outline' | 'novel';

const tabBase = 'flex h-14 items-center justify-center gap-2 text-sm font-medium transition-colors duration-200';

const tabs: { id: HomeTab; label: string; icon: string; active: string; idle: string }[] = [
  {
    id: 'outline',
    label: '上传大纲',
    icon: 'ri-file-upload-line',
    active: 'bg-black text-white',
    idle: 'bg-gray-50 text-gray-500 hover:text-gray-700',
  },
  {
    id: 'novel',
    label: 'AI生小说',
    icon: 'ri-sparkling-2-line',
    active: 'bg-linear-to-r from-[#2563eb] to-[#3b82f6] text-white',
    idle: 'bg-gray-50 text-gray-500 hover:text-[#2563eb]',
  },
];

const pill = 'inline-flex h-11 items-center gap-2 rounded-full px-7 text-sm font-medium transition-colors duration-200';

/** A black pill that leaves the interface by a full load of the document at its page. */
function LeaveButton({ icon, label, target }: { icon: string; label: string; target: RouteId }) {
  return (
    <button
      type="button"
      className={`${pill} bg-black text-white hover:bg-gray-800`}
      onClick={() => loadDocument(routePath(target))}
    >
      <i className={icon} aria-hidden="true" />
      {label}
    </button>
  );
}

function OutlinePanel() {
  return (
    <div className="flex flex-col items-center">
      <div className="flex flex-wrap justify-center gap-3">
        <LeaveButton icon="ri-upload-2-line" label="上传大纲" target="outline" />
        <button type="button" className={`${pill} bg-gray-100 text-gray-600 hover:bg-gray-200`}>
          大纲写作指南
        </button>
      </div>
      <p className="mt-4 text-xs text-gray-400">上传或粘贴故事大纲，AI 将按你的构想扩写成完整小说</p>
    </div>
  );
}

function NovelPanel() {
  return (
    <div className="flex flex-col items-center">
      <LeaveButton icon="ri-sparkling-2-line" label="开始 AI 写小说" target="novel" />
      <p className="mt-4 text-xs text-gray-400">设定题材、风格与章节数，AI 先拟大纲，再逐章写成整本小说</p>
    </div>
  );
}

/** The page at "/": greeting, the two ways into novel writing, and the status footer. */
export function HomePage() {
  const [tab, setTab] = useState<HomeTab>('outline');
  const [search, setSearch] = useState('');

  return (
    <div className="flex h-full flex-col">
      <header className="flex h-16 shrink-0 items-center px-8">
        <label className="flex h-9 w-80 items-center gap-2 rounded-full border border-border bg-secondary px-4 text-secondary transition-colors focus-within:border-accent">
          <i className="ri-search-line" aria-hidden="true" />
          <input
            type="search"
            aria-label="搜索"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="搜索作品、章节或灵感…"
            className="min-w-0 flex-1 bg-transparent text-sm text-primary outline-none placeholder:text-muted"
          />
        </label>
      </header>

      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex min-h-full max-w-3xl flex-col justify-center px-8 pt-8 pb-[14vh]">
          <h1 className="text-center text-3xl font-semibold tracking-wide text-primary">
            欢迎回来，今天想创作什么故事呢？
          </h1>

          <section className="mt-10 overflow-hidden rounded-2xl bg-white shadow-2xl shadow-black/50">
            <div role="tablist" aria-label="创作方式" className="grid grid-cols-2">
              {tabs.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="tab"
                  aria-selected={tab === t.id}
                  className={`${tabBase} ${tab === t.id ? t.active : t.idle}`}
                  onClick={() => setTab(t.id)}
                >
                  <i className={t.icon} aria-hidden="true" />
                  {t.label}
                </button>
              ))}
            </div>
            <div role="tabpanel" className="p-8">
              <div className="flex min-h-44 flex-col items-center justify-center rounded-xl border border-dashed border-gray-200 bg-gray-50/60 px-6">
                {tab === 'outline' ? <OutlinePanel /> : <NovelPanel />}
              </div>
            </div>
          </section>
        </div>
      </div>

      <footer className="flex shrink-0 items-center justify-between border-t border-border px-6 py-2.5 text-[11px] text-muted">
        <span className="flex items-center gap-1.5">
          <span className="size-1.5 rounded-full bg-emerald-500 shadow-[0_0_6px_rgba(16,185,129,0.7)]" aria-hidden="true" />
          系统状态：运行正常
        </span>
        <span>版本 2.1.0</span>
      </footer>
    </div>
  );
}
