// The route table and the navigation rail's items, and the two rules that read a path against
// them. Paths are compared without regard to letter case; route matching also ignores one
// trailing slash. Nothing here knows about React: `AppShell` and `NavRail` only render the result.

export type RouteId =
  | 'home'
  | 'novel'
  | 'outline'
  | 'script'
  | 'storyboard'
  | 'canvas'
  | 'history'
  | 'library'
  | 'settings';

export interface Route {
  readonly id: RouteId;
  readonly path: string;
}

/** In the order declared; the first route whose path matches shows its page. No catch-all. */
export const routes: readonly Route[] = [
  { id: 'home', path: '/' },
  { id: 'novel', path: '/novel' },
  { id: 'outline', path: '/outline' },
  { id: 'script', path: '/script' },
  { id: 'storyboard', path: '/storyboard' },
  { id: 'canvas', path: '/canvas' },
  { id: 'history', path: '/history' },
  { id: 'library', path: '/library' },
  { id: 'settings', path: '/settings' },
];

export function routePath(id: RouteId): string {
  const route = routes.find((r) => r.id === id);
  if (!route) throw new Error(`no route ${id}`);
  return route.path;
}

export interface NavItem {
  readonly path: string;
  readonly label: string;
  /** A class of the icon font, such as "ri-home-5-line". */
  readonly icon: string;
}

/** The rail, top to bottom. The outline and asset library pages have no item. */
export const navItems: readonly NavItem[] = [
  { path: '/', label: '主页', icon: 'ri-home-5-line' },
  { path: '/novel', label: '小说创作', icon: 'ri-pen-nib-line' },
  { path: '/script', label: '剧本改编', icon: 'ri-film-line' },
  { path: '/storyboard', label: '分镜脚本', icon: 'ri-clapperboard-line' },
  { path: '/canvas', label: '无限画布', icon: 'ri-layout-masonry-line' },
  { path: '/history', label: '历史创作', icon: 'ri-history-line' },
  { path: '/settings', label: '设置', icon: 'ri-settings-4-line' },
];

function normalise(pathname: string): string {
  const lower = (pathname || '/').toLowerCase();
  return lower.length > 1 && lower.endsWith('/') ? lower.slice(0, -1) : lower;
}

/** The route that shows its page at `pathname`, or null when none does (the main area stays empty). */
export function matchRoute(pathname: string): Route | null {
  const path = normalise(pathname);
  return routes.find((r) => r.path === path) ?? null;
}

/**
 * Whether the rail item for `itemPath` is lit at `pathname`: the paths are equal, or `pathname`
 * continues `itemPath` with "/". The home item "/" is lit on "/" alone.
 */
export function isNavItemActive(itemPath: string, pathname: string): boolean {
  const item = itemPath.toLowerCase();
  const current = (pathname || '/').toLowerCase();
  if (current === item) return true;
  return item !== '/' && current.startsWith(`${item}/`);
}
