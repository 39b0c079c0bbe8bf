// The canvas page at "/canvas". The graph view is large and only this page needs it, so the page's
// content is a chunk of its own, loaded when the page is first opened.
import { lazy, Suspense } from 'react';

const CanvasView = lazy(() => import('./CanvasView'));

export function CanvasPage() {
  return (
    <Suspense fallback={<div className="h-full bg-primary" data-canvas-page data-loaded="false" />}>
      <CanvasView />
    </Suspense>
  );
}
