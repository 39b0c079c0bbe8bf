// The outline-to-novel page: choose a source (a pasted outline or a listed novel) and a length,
// and press the button, which shows a running state for a moment and generates nothing.
import { useEffect, useRef, useState } from 'react';
import {
  hasInput,
  LENGTH_KINDS,
  LISTED_NOVELS,
  novelOptionText,
  RUNNING_MS,
  type LengthKind,
  type SourceMode,
} from './outline';
import { Select } from '../platform/widgets';

const choice = 'px-4 py-2 rounded-lg text-sm font-medium border transition-colors';
const chosen = 'bg-accent/20 text-accent border-accent/40';
const unchosen = 'bg-card border-border text-secondary hover:border-accent/30';
const fieldLabel = 'mb-2 block text-sm text-secondary';

function Choice({ selected, onClick, children }: { selected: boolean; onClick: () => void; children: string }) {
  return (
    <button type="button" className={`${choice} ${selected ? chosen : unchosen}`} aria-pressed={selected} onClick={onClick}>
      {children}
    </button>
  );
}

export function OutlinePage() {
  const [mode, setMode] = useState<SourceMode>('paste');
  const [outline, setOutline] = useState('');
  const [novel, setNovel] = useState('');
  const [length, setLength] = useState<LengthKind>('long');
  const [running, setRunning] = useState(false);
  const result = '';
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const ready = hasInput(mode, outline, novel);
  const press = () => {
    if (!ready || running) return;
    setRunning(true);
    timer.current = setTimeout(() => setRunning(false), RUNNING_MS);
  };

  return (
    <div className="flex h-full">
      <div className="min-w-0 flex-1 overflow-y-auto p-8">
        <div className="mx-auto max-w-3xl rounded-xl border border-border bg-secondary p-6">
          <h1 className="mb-4 text-lg font-semibold text-primary">选择小说来源</h1>
          <div className="mb-6 flex gap-3">
            <Choice selected={mode === 'paste'} onClick={() => setMode('paste')}>
              粘贴大纲
            </Choice>
            <Choice selected={mode === 'upload'} onClick={() => setMode('upload')}>
              上传文件
            </Choice>
          </div>

          {mode === 'paste' ? (
            <label className="mb-6 block">
              <span className={fieldLabel}>小说大纲</span>
              <textarea
                className="h-48 w-full resize-none rounded-lg border border-border bg-primary p-4 text-sm leading-relaxed text-primary outline-none placeholder:text-muted focus:border-accent"
                placeholder="在此粘贴你的小说大纲..."
                value={outline}
                onChange={(e) => setOutline(e.target.value)}
              />
            </label>
          ) : (
            <label className="mb-6 block">
              <span className={fieldLabel}>选择已有小说</span>
              <Select
                className="w-full rounded-lg border border-border bg-primary px-3 py-2.5 text-sm text-primary outline-none focus:border-accent"
                value={novel}
                onChange={(e) => setNovel(e.target.value)}
              >
                <option value="">请选择一部小说</option>
                {LISTED_NOVELS.map((item) => (
                  <option key={item.id} value={item.id}>
                    {novelOptionText(item)}
                  </option>
                ))}
              </Select>
              <span className="mt-2 block text-xs text-muted">将以所选小说的设定与章节作为创作来源</span>
            </label>
          )}

          <div className="mb-8">
            <span className={fieldLabel}>小说篇幅</span>
            <div className="flex gap-3">
              {LENGTH_KINDS.map(({ kind, label }) => (
                <Choice key={kind} selected={length === kind} onClick={() => setLength(kind)}>
                  {label}
                </Choice>
              ))}
            </div>
          </div>

          <button
            type="button"
            className={`px-8 py-3 rounded-xl text-sm font-semibold transition-colors ${
              ready ? 'cursor-pointer' : 'cursor-not-allowed opacity-50'
            } ${running ? 'bg-accent/10 text-accent/70' : 'bg-accent/20 text-accent enabled:hover:bg-accent/30'}`}
            disabled={running || !ready}
            onClick={press}
          >
            {running ? '正在生成...' : '✦ AI 生成小说'}
          </button>
        </div>
      </div>

      <aside className="flex w-96 shrink-0 flex-col border-l border-border bg-secondary">
        <header className="border-b border-border px-4 py-3">
          <h2 className="text-sm font-medium text-primary">生成结果</h2>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto p-4">
          {result ? (
            <p className="text-sm leading-relaxed whitespace-pre-wrap text-primary">{result}</p>
          ) : (
            <div className="mt-20 flex flex-col items-center gap-3 text-secondary" data-placeholder>
              <span className="text-4xl" aria-hidden="true">
                🪶
              </span>
              <p className="text-xs">生成的小说将显示在这里</p>
            </div>
          )}
        </div>
      </aside>
    </div>
  );
}
