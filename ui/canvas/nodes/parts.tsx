// Small pieces the node types share: status marks, the chevron, the delete button and the strip
// of reference thumbnails. Clicks on controls never reach the node (the node's click expands it).
import type { MouseEvent, ReactNode } from 'react';
import type { MediaStatus } from '../types';

export const REGENERATE_VIDEO = '🔄 重新生成视频';
export const GENERATE_VIDEO = '🎬 生成视频';
export const GENERATING = '⏳ 生成中...';
export const CANCEL_GENERATION = '⏹ 取消生成';

/** Runs `action` without letting the click reach the node. */
export function stop(action?: () => void) {
  return (event: MouseEvent) => {
    event.stopPropagation();
    action?.();
  };
}

export function Spinner({ className = '' }: { className?: string }) {
  return <i className={`ri-loader-4-line inline-block animate-spin ${className}`} aria-label="生成中" />;
}

export function CheckMark() {
  return <i className="ri-check-line text-emerald-400" aria-label="已完成" />;
}

export function WarningMark({ title }: { title?: string }) {
  return <i className="ri-error-warning-fill text-red-400" aria-label="失败" title={title} />;
}

/** The mark of a status in compact lists: nothing while idle. */
export function StatusMark({ status, error }: { status: MediaStatus; error?: string }) {
  if (status === 'done') return <CheckMark />;
  if (status === 'generating') return <Spinner className="text-accent" />;
  if (status === 'failed') return <WarningMark title={error} />;
  return null;
}

export function Chevron({ expanded }: { expanded: boolean }) {
  return (
    <i
      className={`${expanded ? 'ri-arrow-up-s-line' : 'ri-arrow-down-s-line'} text-base text-secondary`}
      aria-label={expanded ? '收起' : '展开'}
    />
  );
}

export function DeleteButton({ title, onDelete }: { title: string; onDelete?: () => void }) {
  if (!onDelete) return null;
  return (
    <button
      type="button"
      title={title}
      className="nodrag rounded px-1 text-xs text-muted hover:bg-red-500/20 hover:text-red-400"
      onClick={stop(onDelete)}
    >
      ✕
    </button>
  );
}

/** A scrolling strip of reference thumbnails, in order; nothing when there are none. */
export function ReferenceStrip({ images, width, height }: { images: string[]; width: number; height: number }) {
  if (images.length === 0) return null;
  return (
    <div className="nowheel flex gap-1.5 overflow-x-auto px-3 pb-2">
      {images.map((url, i) => (
        <img
          key={`${i}:${url.slice(0, 64)}`}
          src={url}
          alt={`参考图 ${i + 1}`}
          draggable={false}
          className="shrink-0 rounded border border-border bg-secondary object-cover"
          style={{ width, height }}
        />
      ))}
    </div>
  );
}

export function WideButton({
  children,
  onClick,
  disabled = false,
  tone = 'accent',
}: {
  children: ReactNode;
  onClick?: () => void;
  disabled?: boolean;
  tone?: 'accent' | 'purple' | 'muted';
}) {
  const colours = {
    accent: 'bg-accent/90 hover:bg-accent text-white',
    purple: 'bg-purple-600/90 hover:bg-purple-600 text-white',
    muted: 'bg-secondary hover:bg-border text-primary border border-border',
  }[tone];
  return (
    <button
      type="button"
      disabled={disabled}
      className={`nodrag w-full rounded-md px-3 py-1.5 text-xs font-medium disabled:cursor-not-allowed disabled:opacity-60 ${colours}`}
      onClick={stop(onClick)}
    >
      {children}
    </button>
  );
}

/** A select box drawn by the page: the web view's native boxes ignore the page's colours. */
export function Select({
  value,
  onChange,
  disabled,
  label,
  className = '',
  children,
}: {
  value: string | number;
  onChange: (value: string) => void;
  disabled?: boolean;
  label?: string;
  className?: string;
  children: ReactNode;
}) {
  return (
    <span className={`relative inline-flex ${className}`}>
      <select
        aria-label={label}
        className="nodrag w-full appearance-none rounded-md border border-border bg-secondary py-1 pr-6 pl-2 text-xs text-primary disabled:opacity-60"
        value={String(value)}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
      >
        {children}
      </select>
      <i
        className="ri-arrow-down-s-line pointer-events-none absolute top-1/2 right-1.5 -translate-y-1/2 text-secondary"
        aria-hidden="true"
      />
    </span>
  );
}
