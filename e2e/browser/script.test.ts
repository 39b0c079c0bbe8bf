// The script page in headless Chromium under the interface's policy, with a streaming provider on
// 127.0.0.1: a project made from the novel's chapters and one made from an uploaded text file,
// their episodes written, and the configuration panel and episode list as a writer sees them.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentEvent, sleep, startFakeProvider, type FakeProvider } from '../../tests/ui/ai/fake-provider';
import { screenshotPath, useInterfaceBrowser } from '../support/browser';

const ui = useInterfaceBrowser();
let provider: FakeProvider;

const scene = (n: number) =>
  [
    `${n}. 【内景 老式出租屋客厅 夜】`,
    '',
    `狭小的客厅堆满纸箱。**陈默**坐在折叠桌前，盯着拆迁通知书出神。敲门声响起，三下，很轻。`,
    '',
    '        陈默',
    '    （没抬头）',
    '    门没锁，进来吧。',
    '',
    '        林晓',
    '    （画外）',
    `    陈默，我知道你在里面。第${n}场。`,
  ].join('\n');

beforeAll(async () => {
  provider = await startFakeProvider();
  provider.handle(async (_request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/event-stream' });
    const text = `${scene(1)}\n\n【空一行】\n\n${scene(2)}`;
    for (let at = 0; at < text.length; at += 24) {
      response.write(contentEvent(text.slice(at, at + 24)));
      await sleep(5);
    }
    response.end('data: [DONE]\n\n');
  });
});
afterAll(() => provider?.close());

const CHAPTERS = [
  { id: 'c1', order: 1, title: '第1章', content: '雨夜，陈默回到出租屋。\n\n门外传来敲门声。', status: 'ai_generated', summary: '' },
  { id: 'c2', order: 2, title: '第2章', content: '林晓站在门口，手里的塑料袋还在滴水。\n\n她说她要走了。', status: 'ai_generated', summary: '' },
];

interface Opened {
  page: Page;
  errors: string[];
  dialogs: string[];
  requests: string[];
}

async function openScript(): Promise<Opened> {
  const dialogs: string[] = [];
  const requests: string[] = [];
  const { page, errors } = await ui.open('/script', {
    ready: '[data-page="script"]',
    viewport: { width: 1280, height: 900 },
    async prepare(page) {
      page.on('request', (r) => requests.push(r.url()));
      page.on('dialog', (dialog) => {
        dialogs.push(dialog.message());
        void dialog.accept();
      });
      await page.goto(`${ui.url()}/`);
      await page.evaluate(
        ({ endpoint, chapters }) => {
          localStorage.setItem(
            'quillery-settings',
            JSON.stringify({ models: { lmstudio: { adapter: 'lmstudio', name: 'LM Studio', endpoint, model: 'local-script', enabled: true } } }),
          );
          localStorage.setItem('quillery-chapters', JSON.stringify(chapters));
        },
        { endpoint: `${provider.origin}/v1`, chapters: CHAPTERS },
      );
    },
  });
  return { page, errors, dialogs, requests };
}

interface StoredProject {
  id: string;
  name: string;
  config: Record<string, unknown>;
  episodes: { episode: number; status: string; content: string }[];
}

const stored = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('quillery-script-projects') ?? '[]') as StoredProject[]);

async function setRange(page: Page, label: string, value: number) {
  await page.getByLabel(label).evaluate((input, v) => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    set.call(input, String(v));
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, value);
}

describe('the script page', () => {
  it('makes a project from the novel and writes its two episodes', async () => {
    const { page, errors, requests } = await openScript();
    await page.screenshot({ path: screenshotPath('script-browser-empty') });
    expect(await page.getByText('配置下方参数后点击「AI 生成剧本」创建第一个项目').isVisible()).toBe(true);
    const generate = page.getByRole('button', { name: /✦ AI 生成剧本/ });
    expect(await generate.isDisabled()).toBe(true);

    const select = page.getByLabel('选择小说');
    expect(await select.locator('option').allInnerTexts()).toEqual(['— 请选择小说 —', `1（小说）✓ ${CHAPTERS[0].content.length + 2 + CHAPTERS[1].content.length}字`]);
    await select.selectOption({ index: 1 });
    await page.getByText('将改编的小说正文').waitFor();
    await setRange(page, '集数', 2);
    await page.getByRole('button', { name: '全文', exact: true }).click();
    await page.getByRole('button', { name: '4分钟' }).click();
    await page.getByRole('button', { name: '9:16' }).click();
    await generate.click();

    await page.getByText('2/2 ✓ 完成').waitFor({ timeout: 20_000 });
    const [project] = await stored(page);
    expect(project.name).toBe('1');
    expect(project.config).toMatchObject({ sourceMode: 'novel', episodeCount: 2, episodeDuration: 240, aspectRatio: '9:16', generationMode: 'full' });
    expect(project.episodes.map((e) => e.status)).toEqual(['done', 'done']);
    expect(project.episodes[0].content).toContain('        陈默');

    // The second episode was asked to keep the names the first one introduced, after its end.
    const bodies = provider.requests.map((r) => JSON.parse(r.body) as { messages: { content: string }[]; max_tokens: number; temperature: number });
    expect(bodies).toHaveLength(2);
    expect(bodies[0].max_tokens).toBe(2370);
    expect(bodies[0].temperature).toBe(0.7);
    expect(bodies[0].messages[0].content).toContain('【纯文学剧本格式');
    expect(bodies[0].messages[0].content).toContain('【画面比例】9:16');
    expect(bodies[0].messages[1].content).not.toContain('【角色连续性');
    expect(bodies[1].messages[1].content).toContain('- 陈默\n- 林晓');
    expect(bodies[1].messages[1].content).toContain('---上集结尾结束---');

    await page.locator('[data-episode="1"]').click();
    await page.getByTestId('viewer').getByText('门没锁，进来吧。').first().waitFor();
    await page.screenshot({ path: screenshotPath('script-browser-novel-project') });
    await page.locator('aside').screenshot({ path: screenshotPath('script-browser-panel') });
    expect(requests.filter((url) => !url.startsWith(`${ui.url()}/`) && !url.startsWith(`${provider.origin}/`))).toEqual([]);
    expect(errors.filter((e) => !/favicon/.test(e))).toEqual([]);
    await page.close();
  });

  it('makes a project from an uploaded text file, weighs its length and writes an episode', async () => {
    provider.requests.length = 0;
    const { page, errors } = await openScript();
    await page.getByRole('button', { name: '输入创意想法' }).click();
    await page.getByLabel('创意想法').fill('打的字留在配置里');
    const text = Array.from({ length: 6 }, (_, i) => `第${i + 1}段。${'雨一直下。'.repeat(40)}`).join('\r\n\r\n');
    await page.getByTestId('upload-input').setInputFiles({ name: '雨夜来客.txt', mimeType: 'text/plain', buffer: Buffer.from(text, 'utf8') });
    const normalised = text.replaceAll('\r\n', '\n');
    await page.getByTestId('upload').getByText(`${normalised.length.toLocaleString('zh-CN')} 字`).waitFor();
    await page.getByRole('button', { name: 'AI漫剧' }).click();
    await page.getByRole('button', { name: /✦ AI 生成剧本/ }).click();

    const dialog = page.getByRole('dialog', { name: '⚙ 集数与时长适配评估' });
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain(`${normalised.length} 字`);
    await page.waitForTimeout(400); // the dialog's fade-in
    await page.screenshot({ path: screenshotPath('script-browser-capacity') });
    await dialog.getByRole('button', { name: /方案A/ }).click();

    await page.getByText('1/1 ✓ 完成').waitFor({ timeout: 20_000 });
    const [project] = await stored(page);
    expect(project.name).toBe('雨夜来客');
    expect(project.config).toMatchObject({ sourceMode: 'idea', scriptType: 'comic', ideaText: normalised });
    // The file's paragraphs were found: the request holds the text with line feeds only.
    const body = JSON.parse(provider.requests[0].body) as { messages: { content: string }[] };
    expect(body.messages[1].content).toContain('第2段。');
    expect(body.messages[1].content).not.toContain('\r');

    // A file loaded while the idea project is current becomes its source: what is shown is sent.
    await page.getByTestId('upload-input').setInputFiles({ name: '第二稿.md', mimeType: 'text/markdown', buffer: Buffer.from('新的开头。\r\n\r\n新的结尾。', 'utf8') });
    await page.getByTestId('upload').getByText('第二稿.md').waitFor();
    await expect.poll(async () => (await stored(page))[0].config.ideaText).toBe('新的开头。\n\n新的结尾。');
    expect(await page.getByText('源内容总计：12 字').count()).toBe(1);

    await page.locator('aside > div').evaluate((pane) => pane.scrollTo(0, 0));
    await page.locator('[data-project] [aria-label="展开"], [data-project] [aria-label="收起"]').first().waitFor();
    await page.screenshot({ path: screenshotPath('script-browser-file-project') });
    expect(errors.filter((e) => !/favicon/.test(e))).toEqual([]);
    await page.close();
  });
});
