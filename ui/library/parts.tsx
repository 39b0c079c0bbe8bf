// Pieces the history and asset library pages share: the scrolling frame with its header, the
// search field and the empty state.
import type { ReactNode } from 'react';

export function PageFrame({
  title,
  subtitle,
  action,
  children,
}: {
  title: string;
  subtitle: string;
  action?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="h-full overflow-y-auto bg-primary">
      <div className="mx-auto flex max-w-6xl flex-col gap-6 px-8 py-8">
        <header className="flex items-start justify-between gap-4">
          <div>
            <h1 className="text-2xl font-semibold text-primary">{title}</h1>
            <p className="mt-1 text-sm text-secondary">{subtitle}</p>
          </div>
          {action}
        </header>
        {children}
      </div>
    </div>
  );
}

export function SearchField({
  value,
  onChange,
  placeholder,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
}) {
  return (
    <label className="flex h-10 items-center gap-2 rounded-lg border border-border bg-secondary px-4 text-secondary transition-colors focus-within:border-accent">
      <i className="ri-search-line" aria-hidden="true" />
      <input
        type="search"
        aria-label={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        placeholder={placeholder}
        className="h-full flex-1 bg-transparent text-sm text-primary outline-none placeholder:text-muted"
      />
    </label>
  );
}

export function EmptyState({ mark, text }: { mark: string; text: string }) {
  return (
    <div className="flex flex-col items-center justify-center gap-3 rounded-xl border border-dashed border-border py-16">
      <span className="text-5xl" aria-hidden="true">
        {mark}
      </span>
      <p className="text-sm text-secondary">{text}</p>
    </div>
  );
}
