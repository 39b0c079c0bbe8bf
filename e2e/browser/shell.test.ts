// The interface frame in headless Chromium, served by the host's own asset server: routes at a
// full load, the rail's lit item, in-app moves against full loads, and the home page.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshotPath, useInterfaceBrowser } from '../support/browser';

const browser = useInterfaceBrowser();
const open = (path: string) => browser.open(path, { ready: 'nav[aria-label="主导航"]' });

const pathname = (page: Page) => page.evaluate(() => location.pathname);
const routeShown = (page: Page) => page.getAttribute('main', 'data-route');
const litItems = (page: Page) => page.locator('nav a[aria-current="page"]').allInnerTexts();

/** Marks the running document; a full load of the document loses the mark. */
async function markDocument(page: Page) {
  await page.evaluate(() => ((window as { __mark?: boolean }).__mark = true));
}
const documentMarked = (page: Page) => page.evaluate(() => (window as { __mark?: boolean }).__mark === true);

describe('the interface frame', () => {
  it.each([
    ['/NOVEL/', 'novel', ['小说创作']],
    ['/', 'home', ['主页']],
    ['/canvas', 'canvas', ['无限画布']],
    ['/Settings/', 'settings', ['设置']],
    ['/outline', 'outline', []],
    ['/library', 'library', []],
    ['/no-such-page', '', []],
  ])('a full load at %s shows the %s page with its rail item lit', async (path, route, lit) => {
    const { page, errors } = await open(path);
    expect(await routeShown(page)).toBe(route);
    expect(await litItems(page)).toEqual(lit);
    if (route === '') expect(await page.locator('main').innerHTML()).toBe('');
    expect(await page.locator('nav a').count()).toBe(7);
    expect(errors.filter((e) => !/favicon/.test(e))).toEqual([]);
    await page.close();
  });

  it('paints the lit item with the accent gradient and keeps the body from scrolling', async () => {
    const { page } = await open('/novel');
    const lit = page.locator('nav a[aria-current="page"]');
    expect(await lit.evaluate((a) => getComputedStyle(a).backgroundImage)).toMatch(/linear-gradient/);
    const idle = page.locator('nav a', { hasText: '设置' });
    expect(await idle.evaluate((a) => getComputedStyle(a).color)).toBe('rgb(139, 143, 163)');
    const body = await page.evaluate(() => {
      const s = getComputedStyle(document.body);
      return [s.backgroundColor, s.color, s.overflow];
    });
    expect(body).toEqual(['rgb(10, 10, 15)', 'rgb(255, 255, 255)', 'hidden']);
    await page.close();
  });

  it('moves between rail items without reloading the document', async () => {
    const { page } = await open('/');
    await markDocument(page);
    for (const [label, path, route] of [
      ['无限画布', '/canvas', 'canvas'],
      ['剧本改编', '/script', 'script'],
      ['主页', '/', 'home'],
    ]) {
      await page.locator('nav a', { hasText: label }).click();
      // The address changes before the routed area renders; wait for both.
      await page.waitForFunction(
        ([p, r]) => location.pathname === p && document.querySelector('main')?.dataset.route === r,
        [path, route],
      );
      expect(await routeShown(page)).toBe(route);
      expect(await litItems(page)).toEqual([label]);
    }
    expect(await documentMarked(page)).toBe(true);
    await page.goBack();
    await page.waitForFunction(
      () => location.pathname === '/script' && document.querySelector('main')?.dataset.route === 'script',
    );
    expect(await litItems(page)).toEqual(['剧本改编']);
    await page.close();
  });
});

describe('the home page', () => {
  it.each([
    ['上传大纲', '上传大纲', '/outline', 'outline'],
    ['AI生小说', '开始 AI 写小说', '/novel', 'novel'],
  ])('the %s tab’s button reloads the document at its page', async (tab, button, path, route) => {
    const { page } = await open('/');
    await page.getByRole('tab', { name: tab }).click();
    await markDocument(page);
    await page.getByRole('tabpanel').getByRole('button', { name: button }).click();
    await page.waitForFunction((p) => location.pathname === p, path);
    await page.waitForSelector(`main[data-route="${route}"]`);
    expect(await documentMarked(page)).toBe(false);
    await page.close();
  });

  it('keeps the search text across tabs, ignores the guide button and starts on the outline tab again', async () => {
    const { page } = await open('/');
    const selected = () => page.locator('[role="tab"][aria-selected="true"]').innerText();
    expect(await selected()).toBe('上传大纲');

    await page.getByRole('searchbox', { name: '搜索' }).fill('长安夜雨');
    await page.getByRole('tab', { name: 'AI生小说' }).click();
    expect(await selected()).toBe('AI生小说');
    expect(await page.getByRole('searchbox').inputValue()).toBe('长安夜雨');

    await page.getByRole('tab', { name: '上传大纲' }).click();
    await markDocument(page);
    await page.getByRole('button', { name: '大纲写作指南' }).click();
    expect(await pathname(page)).toBe('/');
    expect(await documentMarked(page)).toBe(true);

    // Leave and come back inside the app: the page is mounted afresh.
    await page.getByRole('tab', { name: 'AI生小说' }).click();
    await page.locator('nav a', { hasText: '历史创作' }).click();
    await page.locator('nav a', { hasText: '主页' }).click();
    await page.waitForSelector('main[data-route="home"]');
    expect(await selected()).toBe('上传大纲');
    expect(await page.getByRole('searchbox').inputValue()).toBe('');
    expect(await documentMarked(page)).toBe(true);
    await page.close();
  });

  it('renders in a CJK font with the icon glyphs, and is captured', async () => {
    const { page } = await open('/');
    await page.evaluate(() => document.fonts.ready);
    const footer = await page.locator('footer').innerText();
    expect(footer).toContain('系统状态：运行正常');
    expect(footer).toContain('版本 2.1.0');

    // The fonts Chromium actually drew each node with.
    const cdp = await page.context().newCDPSession(page);
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    await cdp.send('CSS.enable');
    const drawnWith = async (selector: string) => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      return fonts.map((f) => f.familyName);
    };
    expect((await drawnWith('h1')).join()).toMatch(/CJK|PingFang|YaHei|Source Han/);
    expect(await drawnWith('nav a[aria-current="page"] i')).toContain('remixicon');
    expect(await drawnWith('header i')).toContain('remixicon');

    await page.screenshot({ path: screenshotPath('home') });
    await page.close();
  });
});
