// The script page's four dialogs: continue, capacity, revision and project name. Each draws what
// the page hands it; the page owns what they do.
import { useEffect, useRef, useState } from 'react';
import { DialogFrame, primaryButton, quietButton } from '../platform/widgets';
import { CAPACITY_SUBTITLE, CAPACITY_TITLE, type CapacityTexts, type PlanTone } from './capacity';

function Choice({ title, line, onClick, accent }: { title: string; line: string; onClick: () => void; accent?: boolean }) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={`w-full rounded-lg border px-4 py-3 text-left transition-colors ${accent ? 'border-accent/60 bg-accent/10 hover:bg-accent/20' : 'border-border bg-secondary hover:border-accent/50'}`}
    >
      <div className="text-sm font-medium text-primary">{title}</div>
      <div className="mt-1 text-xs text-secondary">{line}</div>
    </button>
  );
}

function CancelRow({ onClose }: { onClose: () => void }) {
  return (
    <div className="mt-4 flex justify-end">
      <button type="button" className={quietButton} onClick={onClose}>
        取消
      </button>
    </div>
  );
}

export function ContinueDialog({ name, open, first, onContinue, onRest, onClose }: {
  name: string;
  /** Pending and paused episodes. */
  open: number;
  /** Number of the first of them, or null. */
  first: number | null;
  onContinue: () => void;
  onRest: () => void;
  onClose: () => void;
}) {
  return (
    <DialogFrame title="继续生成剧本" onClose={onClose}>
      <p className="text-sm text-secondary">
        项目 <span className="text-primary">{name}</span> 还有 {open} 集尚未生成
      </p>
      <div className="mt-4 space-y-3">
        <Choice accent title="▶ 继续生成下一集" line={`从第 ${first ?? '?'} 集开始，写完一集后暂停`} onClick={onContinue} />
        <Choice title="▶▶ 生成剩余全部集数" line={`依次写完剩余的 ${open} 集`} onClick={onRest} />
      </div>
      <CancelRow onClose={onClose} />
    </DialogFrame>
  );
}

const TONE_CLASS: Record<PlanTone, string> = {
  match: 'text-emerald-400',
  fine: 'text-primary',
  alarm: 'text-red-400',
};

export function CapacityDialog({ texts, onChoose, onClose }: { texts: CapacityTexts; onChoose: (count: number) => void; onClose: () => void }) {
  return (
    <DialogFrame title={CAPACITY_TITLE} subtitle={CAPACITY_SUBTITLE} onClose={onClose}>
      <dl className="divide-y divide-border rounded-lg border border-border bg-secondary text-sm">
        {texts.rows.map((row) => (
          <div key={row.label} className="flex items-baseline justify-between gap-4 px-4 py-2">
            <dt className="shrink-0 text-secondary">{row.label}</dt>
            <dd className={`text-right ${row.tone ? TONE_CLASS[row.tone] : 'text-primary'}`}>{row.value}</dd>
          </div>
        ))}
      </dl>
      <p className="mt-3 text-xs leading-relaxed text-secondary">{texts.note}</p>
      <div className="mt-4 space-y-3">
        {texts.choices.map((choice, i) => (
          <Choice key={choice.caption} accent={i === 0} title={choice.caption} line={choice.line} onClick={() => onChoose(choice.count)} />
        ))}
      </div>
      <CancelRow onClose={onClose} />
    </DialogFrame>
  );
}

export function ReviseDialog({ episode, viewText, busy, error, request, onRequest, onSubmit, onClose }: {
  episode: number;
  viewText: string;
  busy: boolean;
  error: string | null;
  request: string;
  onRequest: (text: string) => void;
  onSubmit: () => void;
  onClose: () => void;
}) {
  const canSubmit = request.trim() !== '' && !busy;
  return (
    <DialogFrame title={`修改 第${episode}集`} onClose={onClose} wide>
      <pre className="max-h-[50vh] min-h-40 overflow-y-auto rounded-lg border border-border bg-primary p-4 font-sans text-sm leading-relaxed whitespace-pre-wrap text-primary">
        {viewText}
      </pre>
      {error && <p className="mt-2 text-xs text-red-400">修改失败：{error}</p>}
      <form
        className="mt-3 flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (canSubmit) onSubmit();
        }}
      >
        <input
          value={request}
          onChange={(e) => onRequest(e.target.value)}
          placeholder="输入修改要求，例如：加强结尾悬念、让对白更口语化…"
          aria-label="修改要求"
          className="min-w-0 flex-1 rounded-lg border border-border bg-primary px-3 py-2 text-sm text-primary outline-none placeholder:text-muted focus:border-accent"
        />
        <button type="submit" className={primaryButton} disabled={!canSubmit}>
          {busy ? '修改中…' : '✦ AI 修改'}
        </button>
        <button type="button" className={quietButton} onClick={onClose}>
          关闭
        </button>
      </form>
    </DialogFrame>
  );
}

export function ProjectNameDialog({ name, onSave, onClose }: { name: string; onSave: (name: string) => void; onClose: () => void }) {
  const [text, setText] = useState(name);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.select(), []);
  return (
    <DialogFrame title="修改项目名称" onClose={onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onSave(text);
        }}
      >
        <input
          ref={input}
          value={text}
          onChange={(e) => setText(e.target.value)}
          aria-label="项目名称"
          className="w-full rounded-lg border border-border bg-primary px-3 py-2 text-sm text-primary outline-none focus:border-accent"
        />
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" className={quietButton} onClick={onClose}>
            取消
          </button>
          <button type="submit" className={primaryButton}>
            保存
          </button>
        </div>
      </form>
    </DialogFrame>
  );
}
