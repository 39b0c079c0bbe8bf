// The route table and the two rules that read a path against it. Each route names its page's
// path, label and icon; the rail lists the routes marked `inRail`, in table order, and a page not
// built yet shows a placeholder made from the same row. Paths are compared without regard to
// letter case; route matching also ignores one trailing slash. Nothing here knows about React:
// `AppShell`, `NavRail` and the placeholder only render the result.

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
  readonly label: string;
  /** A class of the icon font, such as "ri-home-5-line". */
  readonly icon: string;
  /** Whether the rail has an item for the route. */
  readonly inRail: boolean;
}

/** In the order declared; the first route whose path matches shows its page. No catch-all. */
export const routes: readonly Route[] = [
  { id: 'home', path: '/', label: '主页', icon: 'ri-home-5-line', inRail: true },
  { id: 'novel', path: '/novel', label: '小说创作', icon: 'ri-pen-nib-line', inRail: true },
  { id: 'outline', path: '/outline', label: '大纲生成小说', icon: 'ri-file-text-line', inRail: false },
  { id: 'script', path: '/script', label: '剧本改编', icon: 'ri-film-line', inRail: true },
  { id: 'storyboard', path: '/storyboard', label: '分镜脚本', icon: 'ri-clapperboard-line', inRail: true },
  { id: 'canvas', path: '/canvas', label: '无限画布', icon: 'ri-layout-masonry-line', inRail: true },
  { id: 'history', path: '/history', label: '历史创作', icon: 'ri-history-line', inRail: true },
  { id: 'library', path: '/library', label: '素材库', icon: 'ri-folder-image-line', inRail: false },
  { id: 'settings', path: '/settings', label: '设置', icon: 'ri-settings-4-line', inRail: true },
];

/** The rail, top to bottom. The outline and asset library pages have no item. */
export const navItems: readonly Route[] = routes.filter((route) => route.inRail);

export function routeOf(id: RouteId): Route {
  const route = routes.find((r) => r.id === id);
  if (!route) throw new Error(`no route ${id}`);
  return route;
}

export function routePath(id: RouteId): string {
  return routeOf(id).path;
}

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
