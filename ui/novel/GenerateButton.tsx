// The button that starts a generation and, while one runs, stops it.
import type { ReactNode } from 'react';

export interface GenerateButtonProps {
  isLoading: boolean;
  onClick: () => void;
  onStop?: () => void;
  children: ReactNode;
  disabled?: boolean;
}

const base =
  'flex h-10 w-full items-center justify-center gap-2 rounded-lg text-sm font-medium transition-colors duration-200 disabled:cursor-not-allowed disabled:opacity-40';

export function GenerateButton({ isLoading, onClick, onStop, children, disabled = false }: GenerateButtonProps) {
  if (isLoading) {
    return (
      <button
        type="button"
        className={`${base} bg-[#ef4444]/20 text-[#f87171] enabled:hover:bg-[#ef4444]/30`}
        disabled={disabled || !onStop}
        onClick={onStop}
      >
        <span className="inline-block animate-spin [animation-duration:1s]" aria-hidden="true">
          ⟳
        </span>
        停止生成
      </button>
    );
  }
  return (
    <button
      type="button"
      className={`${base} bg-linear-to-r from-[#2563eb] to-[#3b82f6] text-white shadow-sm shadow-accent/30 enabled:hover:brightness-110 disabled:from-card disabled:to-card disabled:text-secondary disabled:shadow-none`}
      disabled={disabled}
      onClick={onClick}
    >
      <span aria-hidden="true">✦</span>
      {children}
    </button>
  );
}
