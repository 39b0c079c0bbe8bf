// Small pieces of the page shared by every tool: the palette's buttons, a select whose face is
// ours, and the modal frame.
import { useEffect, type ReactNode, type SelectHTMLAttributes } from 'react';

export const smallButton =
  'inline-flex items-center justify-center gap-1 rounded-md border border-border px-2 py-1 text-xs text-secondary transition-colors hover:border-accent/60 hover:text-primary disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:border-border disabled:hover:text-secondary';
export const primaryButton =
  'inline-flex items-center justify-center gap-2 rounded-lg bg-linear-to-r from-[#2563eb] to-[#3b82f6] px-4 py-2 text-sm font-medium text-white shadow-lg shadow-[#3b82f6]/20 transition-opacity hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-40';
export const quietButton =
  'inline-flex items-center justify-center rounded-lg border border-border px-4 py-2 text-sm text-secondary transition-colors hover:text-primary';

/**
 * A select in the palette's colours: the web view's own drop-down face is drawn by the desktop
 * theme (light on many desktops), so the face is ours and only the opened list is the system's.
 */
export function Select({ className = '', children, ...props }: SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <div className="relative">
      <select {...props} className={`${className} appearance-none pr-7`}>
        {children}
      </select>
      <i
        className="ri-arrow-down-s-line pointer-events-none absolute top-1/2 right-2 -translate-y-1/2 text-secondary"
        aria-hidden="true"
      />
    </div>
  );
}

/**
 * A modal frame: a title, a line under it and the body; Escape and a click beside it close it.
 * A `bare` frame draws no header: its body carries its own heading (the title still names the
 * dialog for assistive technology).
 */
export function DialogFrame({
  title,
  subtitle,
  onClose,
  children,
  wide,
  bare,
}: {
  title: string;
  subtitle?: string;
  onClose: () => void;
  children: ReactNode;
  wide?: boolean;
  bare?: boolean;
}) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`animate-fade-in flex max-h-full w-full flex-col rounded-xl border border-border bg-card shadow-2xl shadow-black/60 ${wide ? 'max-w-3xl' : 'max-w-lg'}`}
      >
        {!bare && (
          <header className="border-b border-border px-5 py-4">
            <h2 className="text-base font-medium text-primary">{title}</h2>
            {subtitle && <p className="mt-1 text-xs text-muted">{subtitle}</p>}
          </header>
        )}
        <div className={`min-h-0 overflow-y-auto ${bare ? 'p-5' : 'px-5 py-4'}`}>{children}</div>
      </div>
    </div>
  );
}
