// The storyboard page in the real window: a DeepSeek connection configured on the settings page
// (its key in a private Secret Service) points at a loopback provider; the script page hands a
// comic script over; its first episode's 15-second groups are parsed into shots while the answer
// still streams; a shot is edited; and the episode's storyboard, its assets, one kind of them and
// the video prompt bundle are written to the files chosen in the save dialog.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentEvent, sleep, startFakeProvider, type FakeProvider } from '../../tests/ui/ai/fake-provider';
import { repoRoot, screenshotPath } from '../support/browser';
import { openPage } from '../support/page-modules';
import { ScriptedUser } from '../support/dialogs';
import { enableDeepSeek, PAGE_HELPERS, writtenFile } from '../support/pages';
import { type Display, type Driver, type Keyring, type Session, startDriver, startKeyring, startXvfb } from '../support/window';

const KEY = 'sk-storyboard-window-4c1e';
const ANSWER = readFileSync(join(repoRoot, 'tests/fixtures/storyboard/group-answer-rain.txt'), 'utf8');
/** The answer is held after its first group until the test lets it go on. */
const HOLD_AT = ANSWER.indexOf('\n第2组·');
const EDITED = '雨幕笼罩老街，林舟压低斗笠走向客栈。';

let display: Display;
let driver: Driver;
let keyring: Keyring;
let root: string;
let user: ScriptedUser;
let session: Session | undefined;
let provider: FakeProvider;
let letGo: () => void = () => {};

const HELPERS = `${PAGE_HELPERS}
  const stored = () => JSON.parse(localStorage.getItem('quillery-storyboard-projects-v4') || '[]');
  const episodeRow = (title) => [...document.querySelectorAll('[data-episode]')].find((row) => row.textContent.startsWith(title));
`;

function scriptProject() {
  const episode = (n: number, content: string) => ({ episode: n, title: `第${n}集`, content, status: 'done', charCount: content.length });
  return {
    id: 'proj_window',
    name: '雨夜客栈',
    config: {
      sourceMode: 'idea',
      selectedNovelId: '',
      ideaText: '雨夜客栈',
      scriptType: 'comic',
      generationMode: 'full',
      aspectRatio: '16:9',
      episodeCount: 2,
      episodeDuration: 120,
      selectedStyle: '2d-国漫二次元',
    },
    episodes: [episode(1, '【外景 老街 夜】\n暴雨。林舟走进客栈。\n老周：客官打尖还是住店？'), episode(2, '【内景 大堂 夜】\n神秘客按住刀柄。')],
    isConverting: false,
    streamingEpisode: null,
    createdAt: 1,
    updatedAt: 1,
  };
}

beforeAll(async () => {
  keyring = await startKeyring();
  provider = await startFakeProvider();
  provider.handle(async (_request, response) => {
    const held = new Promise<void>((resolve) => (letGo = resolve));
    response.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8' });
    for (let at = 0; at < ANSWER.length; at += 24) {
      if (at <= HOLD_AT && at + 24 > HOLD_AT) await held;
      response.write(contentEvent(ANSWER.slice(at, at + 24)));
      await sleep(15);
    }
    response.end('data: [DONE]\n\n');
  });
  root = mkdtempSync(join(tmpdir(), 'sivelo-storyboard-'));
  user = new ScriptedUser(join(root, 'dialogs.json'));
  display = await startXvfb();
  driver = await startDriver({
    display: display.name,
    localAppData: join(root, 'appdata'),
    env: { DBUS_SESSION_BUS_ADDRESS: keyring.address, SIVELO_DIALOG_SCRIPT: user.script },
  });
  session = await driver.newSession();
  await session.setTimeouts({ script: 60_000, pageLoad: 30_000 });
});

afterAll(async () => {
  letGo();
  await session?.close().catch(() => {});
  await driver?.close();
  await display?.close();
  keyring?.stop();
  await provider?.close();
  rmSync(root, { recursive: true, force: true });
});

describe('a comic script on the storyboard page in the window', () => {
  it('is handed over, generated as it streams, edited and exported', async () => {
    const s = session!;
    await openPage(s, '/storyboard', '[data-page="storyboard"]');
    writeFileSync(screenshotPath('storyboard-window-empty'), await s.screenshot());

    await openPage(s, '/settings', '[data-card="models:deepseek"]');
    await enableDeepSeek(s, KEY, `${provider.origin}/v1`);
    await s.execute(
      `localStorage.setItem('quillery-script-projects', arguments[0]); localStorage.setItem('quillery-script-current', 'proj_window');`,
      [JSON.stringify([scriptProject()])],
    );

    // The script page's hand-off.
    await openPage(s, '/script', '[data-page="script"]');
    const handed = await s.run<string[]>(
      `${HELPERS}
      buttonNamed('全部转分镜').click();
      await until(() => document.querySelector('[data-page="storyboard"]'), 'the storyboard page');
      return stored().map((p) => [p.id, p.name, p.episodes.length].join('|'));`,
    );
    expect(handed).toEqual(['proj_window|雨夜客栈|2']);

    // Generate episode 1 with the Seedance model; the first group shows before the answer ends.
    await s.run(
      `${HELPERS}
      buttonNamed('查看', episodeRow('第1集')).click();
      buttonNamed('生成分镜').click();
      await until(() => document.querySelector('[data-dialog="video-model"]'), 'the video model dialog');
      await sleep(400);`,
    );
    writeFileSync(screenshotPath('storyboard-window-video-model'), await s.screenshot());
    const whileStreaming = await s.run<{ shots: number; live: boolean; pause: boolean }>(
      `${HELPERS}
      document.querySelector('[data-model="seedance2"]').click();
      await until(() => document.querySelector('[data-shot="1"]'), 'the first group');
      return {
        shots: document.querySelectorAll('[data-shot]').length,
        live: !!document.querySelector('[data-raw="实时输出"]'),
        pause: !!buttonNamed('暂停', document.querySelector('[data-panel="shots"]')),
      };`,
    );
    expect(whileStreaming, JSON.stringify(whileStreaming)).toEqual({ shots: 1, live: true, pause: true });
    writeFileSync(screenshotPath('storyboard-window-streaming'), await s.screenshot());
    letGo();
    const done = await s.run<{ progress: string; titles: string[]; model: string }>(
      `${HELPERS}
      await until(() => document.querySelector('[data-progress]')?.textContent.startsWith('生成完成'), 'the finished run');
      const episode = stored()[0].episodes[0];
      return { progress: episode.progress, titles: episode.shots.map((s) => s.title), model: episode.selectedModel };`,
    );
    expect(done, JSON.stringify(done)).toEqual({ progress: '生成完成：3组（计划 8 组，回答可能不完整）', titles: ['雨夜归客', '暗中窥视', '破门而出'], model: 'seedance2' });
    writeFileSync(screenshotPath('storyboard-window-shots'), await s.screenshot());

    // The request went through the host with the key from the keyring.
    expect(provider.requests).toHaveLength(1);
    expect(provider.requests[0].headers.authorization).toBe(`Bearer ${KEY}`);
    const sent = JSON.parse(provider.requests[0].body) as { max_tokens: number; messages: { content: string }[] };
    expect(sent.max_tokens).toBe(8192);
    expect(sent.messages[0].content).toContain('- 本集时长：120 秒（8 组/集 → 32 镜）');

    // Edit the first shot's picture text.
    await s.run(
      `${HELPERS}
      buttonNamed('编辑镜头', document.querySelector('[data-shot="1"]')).click();
      const dialog = await until(() => document.querySelector('[data-dialog="shot-edit"]'), 'the shot editor');
      type(dialog.querySelector('textarea'), args[0]);
      await sleep(400);`,
      [EDITED],
    );
    writeFileSync(screenshotPath('storyboard-window-edit'), await s.screenshot());
    const edited = await s.run<string>(
      `${HELPERS}
      buttonNamed('保存', document.querySelector('[data-dialog="shot-edit"]')).click();
      await until(() => stored()[0].episodes[0].shots[0].description === args[0], 'the stored edit');
      return document.querySelector('[data-shot="1"]').textContent;`,
      [EDITED],
    );
    expect(edited).toContain(`场景：${EDITED}`);

    // Extract the assets, then write the four files through the save dialog.
    const files = ['分镜.txt', '资产.txt', '人物.txt', '视频提示词.txt'].map((name) => join(root, name));
    user.answer(...files.map((path) => ({ path })));
    await s.run(
      `${HELPERS}
      buttonNamed('提取人物/场景/道具', episodeRow('第1集')).click();
      await until(() => document.querySelector('[data-assets]'), 'the asset card');
      buttonNamed('下载', episodeRow('第1集')).click();`,
    );
    const storyboardFile = await writtenFile(files[0], 15_000);
    await s.run(
      `${HELPERS}
      const card = document.querySelector('[data-assets]');
      buttonNamed('下载', card.querySelector('header')).click();
      card.querySelector('header button').click();
      await until(() => card.querySelector('[data-kind="characters"]'), 'the open card');`,
    );
    const assetsFile = await writtenFile(files[1], 15_000);
    await s.run(`${HELPERS} buttonNamed('下载', document.querySelector('[data-kind="characters"]')).click();`);
    const kindFile = await writtenFile(files[2], 15_000);
    await s.run(`${HELPERS} buttonNamed('保存视频提示词').click();`);
    const bundleFile = await writtenFile(files[3], 15_000);

    expect(storyboardFile.startsWith(`雨夜客栈 - 第1集 分镜脚本\n${'='.repeat(40)}\n\n第1组·15秒-国漫二次元：\n镜头1一雨夜归客（建立时空与人物关系）（0-15秒）\n`)).toBe(true);
    expect(storyboardFile).toContain(`场景:${EDITED}\n`);
    expect(storyboardFile).toContain('0-4秒[推镜]雨幕中的老街，灯笼在风里摇晃 (音效:暴雨声，远处雷声) (台词:无)\n');
    expect(storyboardFile.split('\n---\n')).toHaveLength(4);
    expect(assetsFile.startsWith('═══ 第1集 - 人物 ═══\n林舟:\n')).toBe(true);
    expect(assetsFile).toContain('\n\n═══ 第1集 - 场景 ═══\n');
    expect(kindFile.startsWith(`第1集 - 人物\n${'='.repeat(40)}\n\n林舟:\n横向16:9，纯白色极简背景。视觉风格:`)).toBe(true);
    expect(bundleFile.startsWith('镜头1 (15s):\n')).toBe(true);
    expect(bundleFile.split('\n\n')).toHaveLength(3);
    expect(user.unanswered()).toEqual([]);
    writeFileSync(screenshotPath('storyboard-window-assets'), await s.screenshot());
  });
});
