// The settings page in headless Chromium, served by the host's asset server under its policy, with
// a chat-completion provider on 127.0.0.1: card edits, connection tests, the enable toggle, saves,
// and where keys end up.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeProvider, type FakeProvider } from '../../tests/ui/ai/fake-provider';
import { screenshotPath, useInterfaceBrowser } from '../support/browser';

const ui = useInterfaceBrowser();
let provider: FakeProvider;

// Answers by the first path segment: /ok → 200, /bad-key → 401, /gone → 404, else 500.
async function startProvider(): Promise<void> {
  provider = await startFakeProvider();
  provider.handle((request, response) => {
    const status = { ok: 200, 'bad-key': 401, gone: 404 }[request.path.split('/')[1]] ?? 500;
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end('{}');
  });
}

beforeAll(startProvider);
afterAll(async () => {
  await provider?.close();
});

interface Opened {
  page: Page;
  /** Texts of the browser dialogs the page opened, each accepted. */
  dialogs: string[];
  errors: string[];
}

async function openSettings(record?: unknown): Promise<Opened> {
  const dialogs: string[] = [];
  const { page, pageErrors } = await ui.open('/settings', {
    ready: '[data-card="models:deepseek"]',
    viewport: { width: 1280, height: 1000 },
    async prepare(page) {
      page.on('dialog', (dialog) => {
        dialogs.push(dialog.message());
        void dialog.accept();
      });
      if (record !== undefined) {
        await page.goto(`${ui.url()}/`);
        await page.evaluate((text) => localStorage.setItem('quillery-settings', text), JSON.stringify(record));
      }
    },
  });
  return { page, dialogs, errors: pageErrors };
}

const card = (page: Page, name: string) => page.locator(`[data-card="${name}"]`);
const storedRecord = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('quillery-settings') ?? 'null') as Record<string, Record<string, Record<string, unknown>>> | null);
const allStoredText = (page: Page) =>
  page.evaluate(() => Object.keys(localStorage).map((k) => `${k}=${localStorage.getItem(k)}`).join('\n'));

async function fillCard(page: Page, name: string, fields: { key?: string; endpoint?: string; model?: string }) {
  const c = card(page, name);
  if (fields.key !== undefined) await c.locator('input[type="password"]').fill(fields.key);
  if (fields.endpoint !== undefined) await c.locator('label', { hasText: /端点|地址/ }).locator('input').fill(fields.endpoint);
  if (fields.model !== undefined) await c.locator('label', { hasText: '模型名称' }).locator('input').fill(fields.model);
}

describe('the settings page', () => {
  it('shows the defaults of every tab, tests connections and keeps keys out of web storage', async () => {
    const { page, dialogs, errors } = await openSettings();
    expect(await page.locator('h1').innerText()).toBe('设置');
    const textCards = await page.locator('[data-card^="models:"]').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-card')));
    expect(textCards).toEqual(['deepseek', 'agnes', 'glm', 'qwen', 'longcat', 'ollama', 'lmstudio'].map((id) => `models:${id}`));
    // Local servers take no key, so their cards have no key field.
    expect(await card(page, 'models:ollama').locator('input[type="password"]').count()).toBe(0);

    await fillCard(page, 'models:deepseek', { key: 'sk-e2e-secret-1234', endpoint: `${provider.origin}/ok/v1/` });
    await card(page, 'models:deepseek').getByRole('button', { name: '测试连接' }).click();
    await expect.poll(() => card(page, 'models:deepseek').innerText()).toContain('已连接');
    expect(provider.requests.at(-1)?.path).toBe('/ok/v1/chat/completions');

    await fillCard(page, 'models:glm', { key: 'wrong', endpoint: `${provider.origin}/bad-key/v4` });
    await card(page, 'models:glm').getByRole('button', { name: '测试连接' }).click();
    const invalid = card(page, 'models:glm').getByText('API Key 无效');
    await invalid.waitFor();
    const [red, green, blue] = await invalid.evaluate((e) => {
      const context = document.createElement('canvas').getContext('2d')!;
      context.fillStyle = getComputedStyle(e).color;
      context.fillRect(0, 0, 1, 1);
      return Array.from(context.getImageData(0, 0, 1, 1).data);
    });
    expect(red).toBeGreaterThan(180);
    expect(Math.max(green, blue)).toBeLessThan(120);

    await fillCard(page, 'models:qwen', { endpoint: `${provider.origin}/gone/v1` });
    await card(page, 'models:qwen').getByRole('button', { name: '测试连接' }).click();
    await expect.poll(() => card(page, 'models:qwen').innerText()).toContain('已连接');

    await card(page, 'models:deepseek').getByRole('button', { name: '启用' }).click();
    await card(page, 'models:deepseek').getByRole('button', { name: '已启用' }).waitFor();
    expect((await storedRecord(page))?.models.deepseek.enabled).toBe(true);

    // Enabling a card without a model name lists what is missing and changes nothing.
    await fillCard(page, 'models:agnes', { key: 'k' });
    const before = await allStoredText(page);
    await card(page, 'models:agnes').getByRole('button', { name: '启用' }).click();
    await expect.poll(() => dialogs.length).toBe(1);
    expect(dialogs[0]).toContain('• 模型名称');
    expect(await allStoredText(page)).toBe(before);

    // One enabled entry per map; the image map is independent.
    await page.getByRole('tab', { name: /AI 生图模型/ }).click();
    await fillCard(page, 'imageModels:qwen-image', { key: 'ark-e2e-secret-5678' });
    await card(page, 'imageModels:qwen-image').getByRole('button', { name: '启用' }).click();
    await card(page, 'imageModels:qwen-image').getByRole('button', { name: '已启用' }).waitFor();
    const record = await storedRecord(page);
    expect(record?.imageModels['qwen-image'].enabled).toBe(true);
    expect(record?.models.deepseek.enabled).toBe(true);

    await page.getByRole('tab', { name: /AI 文本模型/ }).click();
    await page.getByRole('button', { name: '保存全部设置' }).click();
    await page.getByRole('status').filter({ hasText: '设置已保存' }).waitFor();
    await page.locator('[data-page="settings"]').evaluate((e) => e.scrollTo(0, 0));
    await page.screenshot({ path: screenshotPath('settings-models'), fullPage: false });

    const stored = await allStoredText(page);
    expect(stored).not.toContain('sk-e2e-secret-1234');
    expect(stored).not.toContain('ark-e2e-secret-5678');
    expect(stored).not.toMatch(/apiKey/);
    await expect.poll(() => page.getByRole('status').count(), { timeout: 5000 }).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('keeps stored values over defaults, refuses a bad endpoint and stores an emptied token field as 8192', async () => {
    const { page, dialogs } = await openSettings({
      theme: 'light',
      temperature: 0,
      storageLocation: 'local',
      storagePath: '/home/writer/素材',
      models: { glm: { adapter: 'glm', name: '我的 GLM', endpoint: '', model: 'deepseek-chat', enabled: true } },
      scriptPresets: { tv: { maxEpisodes: 12 }, short: { maxEpisodes: 30 }, comic: { maxEpisodes: 40 } },
    });
    expect(await card(page, 'models:glm').locator('h3').innerText()).toBe('我的 GLM');
    expect(await card(page, 'models:glm').locator('label', { hasText: '端点' }).locator('input').inputValue()).toBe('');
    expect(await page.locator('[data-temperature]').innerText()).toBe('0');
    expect(await page.locator('[data-storage-path]').innerText()).toBe('/home/writer/素材');
    expect(await page.locator('[data-preset="tv"] input').inputValue()).toBe('12');
    // The first read of the page renamed the retired model name in the stored record.
    expect((await storedRecord(page))?.models.glm.model).toBe('deepseek-v4-flash');

    // An emptied field shows the provider's default as its placeholder.
    await fillCard(page, 'models:deepseek', { endpoint: '', model: '' });
    const deepseekInput = (label: RegExp | string) => card(page, 'models:deepseek').locator('label', { hasText: label }).locator('input');
    expect(await deepseekInput('端点').getAttribute('placeholder')).toBe('https://api.deepseek.com/v1');
    expect(await deepseekInput('模型名称').getAttribute('placeholder')).toBe('deepseek-v4-flash');

    await fillCard(page, 'models:glm', { endpoint: 'open.bigmodel.cn' });
    await card(page, 'models:glm').getByRole('button', { name: '保存' }).click();
    await expect.poll(() => dialogs.at(-1)).toBe('无效的 API 端点地址: open.bigmodel.cn');

    await fillCard(page, 'models:glm', { endpoint: 'https://open.bigmodel.cn/api/paas/v4' });
    await page.locator('label', { hasText: 'Token' }).locator('input').fill('');
    await card(page, 'models:glm').getByRole('button', { name: '保存' }).click();
    await card(page, 'models:glm').getByRole('button', { name: '已保存 ✓' }).waitFor();
    const record = await storedRecord(page);
    expect(record).toMatchObject({ maxTokens: 8192, temperature: 0, storagePath: '/home/writer/素材', theme: 'light' });
    await page.screenshot({ path: screenshotPath('settings-light'), fullPage: true });

    // Outside the desktop the service folder cannot be chosen and the service cannot be started.
    await page.getByRole('button', { name: '选择目录' }).click();
    await expect.poll(() => dialogs.at(-1)).toContain('请先在桌面应用中使用');
    await page.locator('[data-service-status]').filter({ hasText: '服务未运行' }).waitFor({ timeout: 10_000 });
    await page.getByRole('button', { name: '启动服务' }).click();
    await expect.poll(() => page.locator('[data-service-message]').innerText().catch(() => '')).toMatch(/^启动失败: /);
    await page.locator('section', { has: page.locator('[data-panel="service"]') }).screenshot({ path: screenshotPath('settings-service') });
    await page.close();
  });
});
