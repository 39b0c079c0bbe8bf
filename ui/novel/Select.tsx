// A select in the palette's colours: the web view's own drop-down face is drawn by the desktop
// theme (light on many desktops), so the face is ours and only the opened list is the system's.
import type { SelectHTMLAttributes } from 'react';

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
