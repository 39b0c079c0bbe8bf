// The storyboard page in headless Chromium under the interface's policy, with a streaming
// provider on 127.0.0.1: the script page hands a short-drama script over, its episode's table is
// parsed into shots while the answer streams in, a shot is edited, the episode's assets are
// extracted, and the page reads the same after a reload.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { contentEvent, sleep, startFakeProvider, type FakeProvider } from '../../tests/ui/ai/fake-provider';
import { repoRoot, screenshotPath, useInterfaceBrowser } from '../support/browser';

const ui = useInterfaceBrowser();
let provider: FakeProvider;
const fixture = (name: string) => readFileSync(join(repoRoot, 'tests/fixtures/storyboard', name), 'utf8');
const TABLE_ANSWER = fixture('table-answer-office.txt');
const GROUP_ANSWER = fixture('group-answer-rain.txt');

beforeAll(async () => {
  provider = await startFakeProvider();
  provider.handle(async (request, response) => {
    // The group form's system prompt names the video model's 15-second units.
    const answer = request.body.includes('Seedance 2.0') ? GROUP_ANSWER : TABLE_ANSWER;
    response.writeHead(200, { 'Content-Type': 'text/event-stream' });
    for (let at = 0; at < answer.length; at += 30) {
      response.write(contentEvent(answer.slice(at, at + 30)));
      await sleep(answer === GROUP_ANSWER ? 5 : 40);
    }
    response.end('data: [DONE]\n\n');
  });
});
afterAll(() => provider?.close());

const EPISODES = ['雨夜，苏晴抱着文件冲进电梯。陈默低头看手机。', '天亮了，两人在楼下的早餐店再次相遇。'];

function scriptProject(scriptType = 'short', id = 'proj_sb1', name = '电梯') {
  return {
    id,
    name,
    config: {
      sourceMode: 'idea',
      selectedNovelId: '',
      ideaText: '电梯里的相遇',
      scriptType,
      generationMode: 'full',
      aspectRatio: '9:16',
      episodeCount: 2,
      episodeDuration: 120,
      selectedStyle: scriptType === 'comic' ? '2d-国漫二次元' : null,
    },
    episodes: EPISODES.map((content, i) => ({ episode: i + 1, title: `第${i + 1}集`, content, status: 'done', charCount: content.length })),
    isConverting: false,
    streamingEpisode: null,
    createdAt: 1,
    updatedAt: 1,
  };
}

/** The script page with `project` current, its model a local provider that needs no key. */
function openScript(project: ReturnType<typeof scriptProject>) {
  return ui.open('/script', {
    ready: '[data-page="script"]',
    viewport: { width: 1440, height: 900 },
    async prepare(page) {
      await page.goto(`${ui.url()}/`);
      await page.evaluate(
        ({ endpoint, project }) => {
          localStorage.setItem(
            'quillery-settings',
            JSON.stringify({ models: { lmstudio: { adapter: 'lmstudio', name: 'LM Studio', endpoint, model: 'local-sb', enabled: true } } }),
          );
          localStorage.setItem('quillery-script-projects', JSON.stringify([project]));
          localStorage.setItem('quillery-script-current', project.id);
        },
        { endpoint: `${provider.origin}/v1`, project },
      );
    },
  });
}

describe('the storyboard page', () => {
  it('takes the hand-off, streams an episode into shots, edits one and keeps it all', async () => {
    const { page, errors } = await openScript(scriptProject());
    await page.getByRole('button', { name: '全部转分镜' }).click();
    await page.waitForSelector('[data-page="storyboard"]');
    await page.screenshot({ path: screenshotPath('storyboard-browser-handed-over') });
    const row = page.locator('[data-project="proj_sb1"]');
    await expect.poll(() => row.innerText()).toContain('2集 · 短剧 · 无风格');
    expect(await page.locator('[data-panel="shots"] header').innerText()).toContain('电梯 · 第2集');

    // Generate episode 1: shots appear while the answer still streams.
    await page.locator('[data-episode]').first().getByRole('button', { name: '查看' }).click();
    await page.getByRole('button', { name: '生成分镜' }).click();
    await page.waitForSelector('[data-raw="实时输出"]');
    await page.waitForSelector('[data-shot="1"]');
    const whileStreaming = await page.locator('[data-shot]').count();
    expect(await page.getByRole('button', { name: '暂停' }).first().isVisible()).toBe(true);
    await page.screenshot({ path: screenshotPath('storyboard-browser-streaming') });
    await page.waitForSelector('[data-progress]:has-text("生成完成")');
    expect(whileStreaming).toBeLessThan(5);
    expect(await page.locator('[data-shot]').count()).toBe(5);
    expect(await page.locator('[data-shot-count]').innerText()).toBe('5 镜头');
    expect(await page.locator('[data-shot="4"]').innerText()).toContain('场景：苏晴的文件散落一地');
    const sent = JSON.parse(provider.requests[0].body) as { max_tokens: number; messages: { content: string }[] };
    expect(sent.max_tokens).toBe(4096);
    expect(sent.messages[0].content).toContain('剧本类型: 短剧, 画面比例: 9:16, 视觉风格: 无风格。');

    // Edit shot 2's picture text.
    await page.locator('[data-shot="2"]').getByRole('button', { name: '编辑镜头' }).click();
    const dialog = page.locator('[data-dialog="shot-edit"]');
    await dialog.locator('textarea').first().fill('苏晴冲进电梯，文件在怀里摇摇欲坠。');
    await page.waitForTimeout(400);
    await page.screenshot({ path: screenshotPath('storyboard-browser-edit') });
    await dialog.getByRole('button', { name: '保存' }).click();
    await expect.poll(() => page.locator('[data-shot="2"]').innerText()).toContain('苏晴冲进电梯，文件在怀里摇摇欲坠。');

    // Extract the episode's assets: table shots give scenes.
    await page.locator('[data-episode]').first().getByRole('button', { name: '提取人物/场景/道具' }).click();
    await expect.poll(() => page.locator('[data-extraction]').innerText()).toContain('第1集 提取完成');
    await page.locator('[data-assets] button').first().click();
    await page.screenshot({ path: screenshotPath('storyboard-browser-shots') });

    // After a reload the stored project shows the same.
    await page.reload();
    await page.waitForSelector('[data-project="proj_sb1"]');
    await page.locator('[data-episode]').first().click();
    expect(await page.locator('[data-shot]').count()).toBe(5);
    expect(await page.locator('[data-shot="2"]').innerText()).toContain('苏晴冲进电梯');
    expect(await page.locator('[data-assets]').count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it('asks a comic script for a video model and streams its 15-second groups', async () => {
    const { page, errors } = await openScript(scriptProject('comic', 'proj_sb2', '雨夜客栈'));
    await page.getByRole('button', { name: '全部转分镜' }).click();
    await page.waitForSelector('[data-page="storyboard"]');
    await page.locator('[data-episode]').first().getByRole('button', { name: '查看' }).click();
    await page.getByRole('button', { name: '生成分镜' }).click();
    const dialog = page.locator('[data-dialog="video-model"]');
    await dialog.waitFor();
    expect(await dialog.locator('[data-model="ltx2"]').isDisabled()).toBe(true);
    await page.waitForTimeout(400);
    await page.screenshot({ path: screenshotPath('storyboard-browser-video-model') });
    await dialog.locator('[data-model="seedance2"]').click();
    await page.waitForSelector('[data-progress]:has-text("生成完成")');
    expect(await page.locator('[data-shot]').count()).toBe(3);
    expect(await page.locator('[data-progress]').innerText()).toBe('生成完成：3组（计划 8 组，回答可能不完整）');
    expect(await page.locator('[data-shot="2"]').innerText()).toContain('场景：客栈大堂内景');
    expect(await page.getByRole('button', { name: '保存视频提示词' }).isEnabled()).toBe(true);
    await page.locator('[data-episode]').first().getByRole('button', { name: '提取人物/场景/道具' }).click();
    await page.locator('[data-assets] button').first().click();
    await page.screenshot({ path: screenshotPath('storyboard-browser-groups') });
    expect(errors).toEqual([]);
  });
});
