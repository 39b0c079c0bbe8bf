import { describe, expect, it } from 'vitest';
import { screenshotPath, useInterfaceBrowser } from '../support/browser';

const browser = useInterfaceBrowser();
const openPage = (path: string) => browser.open(path);

describe('the embedded interface in a browser', () => {
  it('loads at the root under the policy, with the icon font, and is captured', async () => {
    const response = await fetch(browser.url() + '/');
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
