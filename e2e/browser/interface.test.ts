import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, screenshotPath, startAssetServer, type AssetServer } from '../support/browser';

let server: AssetServer;
let browser: Browser;

beforeAll(async () => {
  server = await startAssetServer();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(path: string): Promise<{ page: Page; errors: string[] }> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(server.url + path);
  await page.waitForSelector('#root > *');
  return { page, errors };
}

describe('the embedded interface in a browser', () => {
  it('loads at the root under the policy, with the icon font, and is captured', async () => {
    const response = await fetch(server.url + '/');
    expect(response.headers.get('content-security-policy')).toMatch(/^default-src 'self' blob:; connect-src /);

    const { page, errors } = await openPage('/');
    expect(await page.title()).toBe('砚舟创作');
    expect(await page.getAttribute('html', 'lang')).toBe('zh-CN');
    await page.evaluate(() => document.fonts.ready);
    expect(await page.evaluate(() => document.fonts.check('16px remixicon'))).toBe(true);
    await page.screenshot({ path: screenshotPath('interface-root') });
    // The page's icon is not embedded; its request falls back to the page, which is no error.
    expect(errors.filter((e) => !/favicon/.test(e))).toEqual([]);
    await page.close();
  });

  it.each(['/canvas', '/canvas/', '/NOVEL/'])('loads the page at the interface route %s', async (path) => {
    const { page } = await openPage(path);
    expect(await page.title()).toBe('砚舟创作');
    await page.close();
  });
});
