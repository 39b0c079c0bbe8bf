// The novel page in headless Chromium under the interface's policy, with a streaming provider on
// 127.0.0.1: the real text editor reports what is typed and not what is streamed, and it comes
// with its style sheet, font and worker from the interface's own origin.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentEvent, sleep, startFakeProvider, type FakeProvider } from '../../tests/ui/ai/fake-provider';
import { screenshotPath, useInterfaceBrowser } from '../support/browser';

const ui = useInterfaceBrowser();
let provider: FakeProvider;

const PIECES = Array.from({ length: 40 }, (_, i) => (i % 8 === 7 ? `第${i}句。\n` : `第${i}句，`));

beforeAll(async () => {
  provider = await startFakeProvider();
  provider.handle(async (_request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/event-stream' });
    for (const piece of PIECES) {
      response.write(contentEvent(piece));
      await sleep(20);
    }
    response.end('data: [DONE]\n\n');
  });
});
afterAll(() => provider?.close());

interface Opened {
  page: Page;
  errors: string[];
  requests: string[];
  workers: string[];
}

async function openNovel(): Promise<Opened> {
  const requests: string[] = [];
  const workers: string[] = [];
  const { page, errors } = await ui.open('/novel', {
    ready: '[data-editor="ready"]',
    async prepare(page) {
      page.on('request', (r) => requests.push(r.url()));
      page.on('worker', (w) => workers.push(w.url()));
      // Every status a chapter list write carries, to see whether a streamed value ever counted
      // as the user's edit.
      await page.addInitScript(() => {
        const statuses: string[] = [];
        Object.assign(window, { __statuses: statuses });
        const setItem = Storage.prototype.setItem;
        Storage.prototype.setItem = function (key: string, value: string) {
          if (key === 'quillery-chapters') statuses.push(...(JSON.parse(value) as { status: string }[]).map((c) => c.status));
          return setItem.call(this, key, value);
        };
        document.addEventListener('securitypolicyviolation', (e) => console.error(`policy: ${e.blockedURI}`));
      });
      await page.goto(`${ui.url()}/`);
      await page.evaluate(
        (endpoint) =>
          localStorage.setItem(
            'quillery-settings',
            JSON.stringify({ models: { lmstudio: { adapter: 'lmstudio', name: 'LM Studio', endpoint, model: 'local-novel', enabled: true } } }),
          ),
        `${provider.origin}/v1`,
      );
    },
  });
  return { page, errors, requests, workers };
}

const chapters = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('quillery-chapters') ?? '[]') as { content: string; status: string }[]);

describe('the novel page with the real editor', () => {
  it('stores typed text as the user’s edit and streamed text as the model’s, from our own origin only', async () => {
    const { page, errors, requests, workers } = await openNovel();
    await page.getByRole('button', { name: '+ 新增' }).click();
    await page.locator('.monaco-editor .view-lines').click();
    await page.keyboard.type('开篇。');
    await expect.poll(() => chapters(page)).toEqual([expect.objectContaining({ content: '开篇。', status: 'reviewed' })]);
    await page.screenshot({ path: screenshotPath('novel-browser-idle') });

    await page.evaluate(() => ((window as unknown as { __statuses: string[] }).__statuses.length = 0));
    await page.getByRole('button', { name: '生成当前章节' }).click();
    await page.getByRole('button', { name: '停止生成' }).first().waitFor();
    await expect.poll(() => page.locator('.monaco-editor .view-lines').innerText()).toContain('第9句');
    await page.screenshot({ path: screenshotPath('novel-browser-streaming') });
    await expect.poll(() => chapters(page), { timeout: 10_000 }).toEqual([
      expect.objectContaining({ content: PIECES.join(''), status: 'ai_generated' }),
    ]);
    const statuses = await page.evaluate(() => (window as unknown as { __statuses: string[] }).__statuses);
    expect(new Set(statuses)).toEqual(new Set(['generating', 'ai_generated']));
    // The streamed text went in as edits at its end: the last line is in view.
    await expect.poll(() => page.locator('.monaco-editor .view-lines').innerText()).toContain('第39句。');

    // The stream reached the page in pieces spread over many frames, not as one write.
    expect(statuses.filter((s) => s === 'generating').length).toBeGreaterThan(5);

    // The editor starts its worker only for features prose does not use; started the editor's
    // way, it loads as a module file of our own origin, under the policy that refuses blob workers.
    const started = await page.evaluate(
      () =>
        new Promise<string>((resolve) => {
          const env = (window as unknown as { MonacoEnvironment: { getWorker(id: string, label: string): Worker } }).MonacoEnvironment;
          const worker = env.getWorker('workerMain.js', 'editorWorkerService');
          worker.addEventListener('error', () => resolve('error'));
          setTimeout(() => resolve('running'), 500);
        }),
    );
    expect(started).toBe('running');
    expect(workers).toHaveLength(1);
    expect(workers[0]).toMatch(new RegExp(`^${ui.url()}/assets/editor\\.worker-[\\w-]+\\.js$`));
    expect(await page.evaluate(async () => (await document.fonts.load('16px codicon')).length)).toBe(1);
    expect(requests.filter((url) => /codicon-[\w-]+\.ttf$/.test(url)).map((url) => url.startsWith(`${ui.url()}/assets/`))).toEqual([true]);
    expect(requests.filter((url) => !url.startsWith(`${ui.url()}/`) && !url.startsWith(`${provider.origin}/`))).toEqual([]);
    expect(errors.filter((e) => !/favicon/.test(e))).toEqual([]);
    await page.close();
  });

  it('reports nothing when the shown chapter changes or the preview is opened', async () => {
    const { page } = await openNovel();
    await page.getByRole('button', { name: '+ 新增' }).click();
    await page.locator('.monaco-editor .view-lines').click();
    await page.keyboard.type('甲');
    await page.getByRole('button', { name: '+ 新增' }).click();
    await page.getByRole('tab', { name: '预览' }).click();
    await page.getByRole('tab', { name: '编辑' }).click();
    await page.locator('[data-chapter]').first().click();
    await expect.poll(() => page.locator('.monaco-editor .view-lines').innerText()).toContain('甲');
    expect((await chapters(page)).map((c) => [c.content, c.status])).toEqual([
      ['甲', 'reviewed'],
      ['', 'draft'],
    ]);
    await page.close();
  });
});
