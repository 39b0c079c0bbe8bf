// The stand-in for a page that is not built yet: the route's icon and label from the route table.
// A route shows one until its page lands; swapping a route's page is a change to pages.tsx alone.
import type { ComponentType } from 'react';
import { routeOf, type Route, type RouteId } from './routes';

function PagePlaceholder({ route }: { route: Route }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3">
      <i className={`${route.icon} text-4xl text-muted`} aria-hidden="true" />
      <h1 className="text-lg font-medium text-primary">{route.label}</h1>
      <p className="text-sm text-muted">该页面即将开放</p>
    </div>
  );
}

/** The placeholder page of route `id`. */
export function placeholder(id: RouteId): ComponentType {
  const route = routeOf(id);
  const Page = () => <PagePlaceholder route={route} />;
  Page.displayName = `Placeholder(${id})`;
  return Page;
}
