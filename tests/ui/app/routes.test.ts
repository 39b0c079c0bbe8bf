import { describe, expect, it } from 'vitest';
import { isNavItemActive, matchRoute, navItems, routes } from '../../../ui/app/routes';

// path → the route it shows (null: empty main area) and the rail item lit (null: none).
const cases: [string, string | null, string | null][] = [
  ['/', 'home', '/'],
  ['', 'home', '/'],
  ['/novel', 'novel', '/novel'],
  ['/NOVEL', 'novel', '/novel'],
  ['/novel/', 'novel', '/novel'],
  ['/NoVeL/', 'novel', '/novel'],
  ['/canvas', 'canvas', '/canvas'],
  ['/script', 'script', '/script'],
  ['/storyboard/', 'storyboard', '/storyboard'],
  ['/History', 'history', '/history'],
  ['/settings', 'settings', '/settings'],
  // Pages without a rail item.
  ['/outline', 'outline', null],
  ['/Library/', 'library', null],
  // Only one trailing slash is ignored.
  ['/novel//', null, '/novel'],
  // Deeper paths show no page but still light the item they continue.
  ['/novel/chapter-1', null, '/novel'],
  ['/settings/models/', null, '/settings'],
  // A shared prefix without "/" is another path.
  ['/novelist', null, null],
  ['/canvases', null, null],
  ['/unknown', null, null],
  ['/index.html', null, null],
  // The home item is lit on "/" alone, even where a trailing slash leads to the home page.
  ['//', 'home', null],
];

describe('route matching and the lit rail item', () => {
  it.each(cases)('%j shows %s and lights %s', (path, routeId, itemPath) => {
    expect(matchRoute(path)?.id ?? null).toBe(routeId);
    const lit = navItems.filter((item) => isNavItemActive(item.path, path)).map((item) => item.path);
    expect(lit).toEqual(itemPath === null ? [] : [itemPath]);
  });

  it('lists the rail items top to bottom with their labels and icons', () => {
    expect(navItems.map((item) => [item.path, item.label, item.icon])).toEqual([
      ['/', '主页', 'ri-home-5-line'],
      ['/novel', '小说创作', 'ri-pen-nib-line'],
      ['/script', '剧本改编', 'ri-film-line'],
      ['/storyboard', '分镜脚本', 'ri-clapperboard-line'],
      ['/canvas', '无限画布', 'ri-layout-masonry-line'],
      ['/history', '历史创作', 'ri-history-line'],
      ['/settings', '设置', 'ri-settings-4-line'],
    ]);
  });

  it('gives every route its own path, and every rail item leads to a route', () => {
    const paths = routes.map((r) => r.path);
    expect(new Set(paths).size).toBe(paths.length);
    for (const item of navItems) expect(matchRoute(item.path)?.path).toBe(item.path);
  });
});
