import { useLocation } from 'react-router';
import { NavRail } from './NavRail';
import { routePages } from './pages';
import { matchRoute } from './routes';

/** The frame of the interface: the rail, and the page of the current path beside it. */
export function AppShell() {
  const { pathname } = useLocation();
  const route = matchRoute(pathname);
  const Page = route ? routePages[route.id] : null;
  return (
    <div className="flex h-full w-full">
      <NavRail pathname={pathname} />
      <main className="h-full min-w-0 flex-1 overflow-hidden" data-route={route?.id ?? ''}>
        {route && Page && <Page key={route.id} />}
      </main>
    </div>
  );
}
