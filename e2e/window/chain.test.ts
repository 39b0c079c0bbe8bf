// The whole chain in the real window, as a writer goes through it in one sitting: a provider set
// up on the settings page (its key in a private Secret Service), a chapter written by hand, a book
// of three chapters generated, a two-episode short drama adapted from it, revised, exported and
// handed to the storyboard; then a restart, after which everything is where it was. Against a
// loopback provider that streams as real ones do (keep-alive comments, reasoning deltas), every
// failure a writer can meet on that road is met once: no model enabled, a provider answering
// 401, a provider that stalls, local storage full. Each is shown as the page says it and loses
// nothing already written. Every page on the road is captured.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RESULT_VIDEO } from '../../tests/fixtures/comfy/fake-comfyui.mjs';
import { makeFakePortable } from '../../tests/fixtures/comfy/portable.mjs';
import type { Board } from '../../ui/canvas/types';
import { CHAPTERS_KEY, type Chapter } from '../../ui/novel/chapters';
import { SCRIPT_PROJECTS_KEY } from '../../ui/script/records';
import { STORAGE_ADVICE } from '../../ui/settings/page-model';
import { STORYBOARD_PROJECTS_KEY, type StoryboardProject } from '../../ui/storyboard/records';
import { buildDir, screenshotPath } from '../support/browser';
import { READ_BOARDS_SCRIPT } from '../support/canvas-boards';
import {
  chapterText,
  episodeText,
  OUTLINE,
  stalledPart,
  REVISED_EPISODE,
  rewrittenChapterText,
  scenePng,
  startChainProvider,
  storyboardRows,
  UNAUTHORIZED_BODY,
  type ChainProvider,
} from '../support/chain-provider';
import { messageBox, ScriptedUser } from '../support/dialogs';
import { openPage } from '../support/page-modules';
import { enableModelCard, exportAllEpisodes, fillModelCard, handAllToStoryboard, PAGE_HELPERS, reviseEpisode, startAdaptation, writtenFile } from '../support/pages';
import {
  type Display,
  type Driver,
  type Keyring,
  killProcessesIn,
  portFree,
  processesIn,
  type Session,
  startDriver,
  startKeyring,
  startXvfb,
  until,
} from '../support/window';

const KEY = 'sk-chain-window-3b7e';
const IMAGE_KEY = 'sk-chain-image-51d0';
const NO_MODEL = '未找到已启用的模型，请在设置中启用一个模型后再使用。';
const UNAUTHORIZED = `HTTP 401：${UNAUTHORIZED_BODY.error.message}`;
const HAND_WRITTEN = '雾从海上漫进来的时候，林默正在灯塔顶层擦拭透镜。';

let root: string;
let portable: string;
let mediaRoot: string;
let display: Display;
let driver: Driver;
let keyring: Keyring;
let provider: ChainProvider;
let user: ScriptedUser;
let session: Session;

interface StoredEpisode {
  episode: number;
  status: string;
  content: string;
}

const HELPERS = `${PAGE_HELPERS}
  const chapters = () => JSON.parse(localStorage.getItem(${JSON.stringify(CHAPTERS_KEY)}) || '[]');
  const projects = () => JSON.parse(localStorage.getItem(${JSON.stringify(SCRIPT_PROJECTS_KEY)}) || '[]');
  const editorText = () => document.querySelector('.monaco-editor .view-lines')?.textContent ?? '';
  const idle = () => !document.body.innerText.includes('停止生成');
  const boards = () => JSON.parse(localStorage.getItem(${JSON.stringify(STORYBOARD_PROJECTS_KEY)}) || '[]');
  const episodeRow = (title) => [...document.querySelectorAll('[data-episode]')].find((row) => row.textContent.startsWith(title));
  const shotsPanel = () => document.querySelector('[data-panel="shots"]');
  const node = (id) => document.querySelector('.react-flow__node[data-id="' + id + '"]');
  // Shows a node in its large form (a click on its header toggles it).
  const expand = (id) => { if (node(id).querySelector('[aria-label="展开"]')) node(id).querySelector('.cursor-pointer').click(); };
  const fit = () => document.querySelector('.react-flow__controls-fitview')?.click();
  const genLog = () => document.querySelector('[data-gen-log]')?.textContent ?? '';
  const servicePanel = () => document.querySelector('[data-panel="service"]');
  const serviceStatus = () => servicePanel()?.querySelector('[data-service-status]')?.textContent;
`;

const stored = <T>(key: string) => session.execute<string | null>('return localStorage.getItem(arguments[0])', [key]).then((t) => JSON.parse(t ?? '[]') as T);
const storedChapters = () => stored<Chapter[]>(CHAPTERS_KEY);
const storedBoards = async () => JSON.parse((await session.run<string | null>(READ_BOARDS_SCRIPT)) ?? '[]') as Board[];
const storedStoryboards = () => stored<StoryboardProject[]>(STORYBOARD_PROJECTS_KEY);
const storedEpisodes = async () => (await stored<{ episodes: StoredEpisode[] }[]>(SCRIPT_PROJECTS_KEY))[0]?.episodes ?? [];

async function capture(name: string): Promise<void> {
  await session.run('await document.fonts.ready; await new Promise((r) => setTimeout(r, 300));');
  writeFileSync(screenshotPath(`chain-${name}`), await session.screenshot());
}

const servicePids = () => processesIn(portable);

async function startApp(): Promise<void> {
  session = await driver.newSession();
  await session.setTimeouts({ script: 90_000, pageLoad: 30_000 });
}

beforeAll(async () => {
  if (!(await portFree(18188))) throw new Error('port 18188 is in use: the chain needs it for the local video service');
  root = mkdtempSync(join(tmpdir(), 'sivelo-chain-'));
  mediaRoot = join(root, '视频素材');
  portable = makeFakePortable(join(root, 'ComfyUI_windows_portable'), { env: { FAKE_COMFY_STEP_MS: '1500' } });
  keyring = await startKeyring();
  provider = await startChainProvider();
  user = new ScriptedUser(join(root, 'dialogs.json'));
  display = await startXvfb();
  driver = await startDriver({
    display: display.name,
    localAppData: join(root, 'appdata'),
    env: { DBUS_SESSION_BUS_ADDRESS: keyring.address, SIVELO_DIALOG_SCRIPT: user.script },
  });
  await startApp();
});

afterAll(async () => {
  await session?.close().catch(() => {});
  if (driver) writeFileSync(join(buildDir, 'test-results', 'chain-driver.log'), driver.output() + (display?.ended() ?? ''));
  await driver?.close();
  await display?.close();
  keyring?.stop();
  await provider?.close();
  // The application leaves the service running when it closes; end whatever a failed step left.
  if (portable) killProcessesIn(portable);
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('one sitting, from the settings to the canvas', () => {
  it('with no model enabled, the novel page says so and changes nothing', async () => {
    await openPage(session, '/novel', '[data-editor="ready"]');
    user.answer({ button: '确定' });
    const chapters = await session.run<Chapter[]>(
      `${HELPERS}
      buttonNamed('+ 新增').click();
      await until(() => !buttonNamed('✦生成当前章节')?.disabled, 'an active chapter');
      buttonNamed('✦生成当前章节').click();
      await sleep(300);
      await until(idle, 'the idle buttons');
      return chapters();`,
    );
    expect(await user.waitShown(1)).toEqual([messageBox(`生成失败：${NO_MODEL}`)]);
    expect(chapters).toEqual([expect.objectContaining({ title: '第1章', content: '', status: 'draft' })]);
    expect(provider.requests).toEqual([]);
  });

  it('sets up the provider on the settings page: a wrong key is reported, the right one connects', async () => {
    await session.run(`${HELPERS} railLink('设置').click(); await until(() => document.querySelector('[data-card="models:deepseek"]'), 'the settings page');`);
    await fillModelCard(session, 'models:deepseek', { key: 'sk-wrong', endpoint: `${provider.origin}/v1` });
    provider.failNext('test', 'unauthorized');
    const test = `${HELPERS}
      const card = document.querySelector('[data-card="models:deepseek"]');
      buttonNamed('测试连接', card).click();
      await until(() => buttonNamed('测试中...', card), 'the test to start').catch(() => {});
      await until(() => buttonNamed('测试连接', card), 'the test to end');
      return card.querySelector('h3').parentElement.textContent;`;
    expect(await session.run<string>(test)).toContain('API Key 无效');
    await capture('settings-wrong-key');

    await fillModelCard(session, 'models:deepseek', { key: KEY });
    expect(await session.run<string>(test)).toContain('已连接');
    await enableModelCard(session, 'models:deepseek');
    await capture('settings');

    const tests = provider.of('test');
    expect(tests.map((t) => t.recorded.headers.authorization)).toEqual(['Bearer sk-wrong', `Bearer ${KEY}`]);
    // The key went to the keyring, and the record holds none.
    const record = await session.execute<string>('return localStorage.getItem("quillery-settings")');
    expect(record).not.toContain(KEY);
    expect(await session.run('return __SIVELO__.invoke("get_credential", { name: "models:deepseek" })')).toBe(KEY);
  });

  it('keeps a chapter written by hand', async () => {
    await session.run(`${HELPERS} railLink('小说创作').click(); await until(() => document.querySelector('[data-editor="ready"]'), 'the editor');`);
    await session.run(
      `${HELPERS}
      document.querySelector('[data-chapter]').click();
      await until(() => document.querySelector('.monaco-editor textarea'), 'the editor input');`,
    );
    const input = await session.findElement('.monaco-editor textarea');
    await session.sendKeys(input, HAND_WRITTEN);
    const chapter = await session.run<Chapter>(
      `${HELPERS}
      await until(() => chapters()[0]?.content === args[0], 'the typed text in the store');
      return chapters()[0];`,
      [HAND_WRITTEN],
    );
    expect(chapter).toMatchObject({ title: '第1章', content: HAND_WRITTEN, status: 'reviewed' });
    await capture('novel-by-hand');
  });

  it('writes a book of three chapters; a stall in chapter 3 is stopped, keeps what came, and chapter 3 is written again', async () => {
    provider.failNext('book-chapter', 'stall', 3);
    await session.run(
      `${HELPERS}
      type(document.querySelector('input[placeholder="输入小说标题"]'), '雾港');
      const count = [...document.querySelectorAll('label')].find((l) => l.textContent.includes('预计章节数')).querySelector('input');
      type(count, '3');
      await until(() => !buttonNamed('✦一键生成全书')?.disabled, 'the book button');
      buttonNamed('✦一键生成全书').click();`,
    );
    expect((await provider.stalled()).n).toBe(3);
    const partial = stalledPart(chapterText(3));
    const outline = await session.run<string>(
      `${HELPERS}
      await until(() => chapters()[3]?.content === args[0], 'what came of chapter 3');
      return document.querySelector('textarea[placeholder^="输入故事大纲"]').value;`,
      [partial],
    );
    expect(outline).toBe(OUTLINE);
    await capture('novel-stalled');
    const stopped = await session.run<Chapter[]>(
      `${HELPERS}
      [...document.querySelectorAll('button')].find((b) => b.textContent.includes('停止生成')).click();
      await until(idle, 'the idle buttons');
      await sleep(500);
      return chapters();`,
    );
    // The hand-written chapter, two whole chapters and the start of the third, as it came.
    expect(stopped.map((c) => [c.title, c.content, c.status])).toEqual([
      ['第1章', HAND_WRITTEN, 'reviewed'],
      ['第1章', chapterText(1), 'generating'],
      ['第2章', chapterText(2), 'generating'],
      ['第3章', partial, 'generating'],
    ]);
    // A stop is no failure: nothing was shown.
    expect(user.shown()).toEqual([]);

    // Chapter 3, still the active one, is written on its own.
    const written = await session.run<Chapter[]>(
      `${HELPERS}
      buttonNamed('✦生成当前章节').click();
      await until(() => chapters()[3]?.status === 'ai_generated', 'chapter 3 written');
      await until(idle, 'the idle buttons');
      return chapters();`,
    );
    expect(written[3]).toMatchObject({ title: '第3章', content: rewrittenChapterText(3), status: 'ai_generated' });
    expect(written.slice(0, 3)).toEqual(stopped.slice(0, 3));
    expect(user.shown()).toEqual([]);
    await capture('novel-book');

    // The outline and the chapters went through the host with the key from the keyring.
    const book = [...provider.of('outline'), ...provider.of('book-chapter'), ...provider.of('chapter')];
    expect(book.map((r) => r.recorded.headers.authorization)).toEqual(Array(5).fill(`Bearer ${KEY}`));
    expect(book.every((r) => r.recorded.path === '/v1/chat/completions')).toBe(true);
  });

  it('with local storage full, says so once and keeps what was saved', async () => {
    const before = await session.run<Chapter[]>(
      `${HELPERS}
      buttonNamed('+ 新增').click();
      await until(() => chapters().length === 5, 'a fifth chapter');
      return chapters();`,
    );
    user.answer({ button: '确定' });
    try {
      const full = await session.run<{ filled: number; list: Chapter[] }>(
        `${HELPERS}
        // The storage fills up (other pages, other data): from now on every growing write is refused.
        let filled = 0;
        for (let size = 1 << 20, i = 0; size >= 1; ) {
          try { localStorage.setItem('filler-' + i, 'x'.repeat(size)); filled += size; i++; } catch { size >>= 1; }
        }
        buttonNamed('✦生成当前章节').click();
        await sleep(300);
        await until(idle, 'the end of the run');
        return { filled, list: chapters() };`,
      );
      expect(full.filled).toBeGreaterThan(1 << 20);
      expect(await user.waitShown(1)).toEqual([messageBox('生成失败：本地存储空间已满，生成的内容未能保存')]);
      expect(full.list).toEqual(before);
      await capture('novel-storage-full');
    } finally {
      await session.execute(`for (const key of Object.keys(localStorage)) if (key.startsWith('filler-')) localStorage.removeItem(key);`);
    }
    // With room again the writer removes the empty chapter.
    const after = await session.run<Chapter[]>(
      `${HELPERS}
      buttonNamed('删除第5章').click();
      await until(() => chapters().length === 4, 'four chapters');
      return chapters();`,
    );
    expect(after).toEqual(before.slice(0, 4));
    expect(user.shown()).toEqual([]);
  });

  it('adapts the novel into two episodes: no model sends the writer to the settings, a 401 loses no episode', async () => {
    // The writer turns the model off, then asks for a script.
    await session.run(
      `${HELPERS}
      railLink('设置').click();
      const card = await until(() => document.querySelector('[data-card="models:deepseek"]'), 'the settings page');
      buttonNamed('已启用', card).click();
      await until(() => !JSON.parse(localStorage.getItem('quillery-settings')).models.deepseek.enabled, 'the disabled card');
      railLink('剧本改编').click();
      await until(() => document.querySelector('[data-page="script"]'), 'the script page');`,
    );
    user.answer({ button: '是' });
    await startAdaptation(session, 2);
    await session.run(`${HELPERS} await until(() => location.pathname === '/settings', 'the settings page');`);
    expect(await user.waitShown(1)).toEqual([
      messageBox('未配置大模型，请先在设置中配置并启用模型。\n\n是否立即前往设置页面？', { title: '确认', kind: 'warning', buttons: ['否', '是'] }),
    ]);
    expect(await storedEpisodes()).toEqual([
      expect.objectContaining({ episode: 1, status: 'pending', content: '' }),
      expect.objectContaining({ episode: 2, status: 'pending', content: '' }),
    ]);

    // Back with the model on: the project is there, and the rest of it is written; episode 2 meets a 401.
    await enableModelCard(session, 'models:deepseek');
    provider.failNext('episode', 'unauthorized', 2);
    user.answer({ button: '确定' });
    await session.run(
      `${HELPERS}
      railLink('剧本改编').click();
      await until(() => document.querySelector('[data-page="script"]'), 'the script page');
      await until(() => !buttonNamed('✦ AI 生成剧本 全文')?.disabled, 'the generate button');
      buttonNamed('✦ AI 生成剧本 全文').click();
      const dialog = await until(() => document.querySelector('[role="dialog"][aria-label="继续生成剧本"]'), 'the continue dialog');
      [...dialog.querySelectorAll('button')].find((b) => b.textContent.includes('▶▶ 生成剩余全部集数')).click();
      await until(() => projects()[0].episodes[1].status === 'error', 'the failed episode');
      await until(() => !projects()[0].isConverting, 'the end of the run');`,
    );
    expect(await user.waitShown(1)).toEqual([messageBox(`剧本生成失败：${UNAUTHORIZED}`)]);
    expect(await storedEpisodes()).toEqual([
      expect.objectContaining({ episode: 1, status: 'done', content: episodeText(1) }),
      expect.objectContaining({ episode: 2, status: 'error', content: '' }),
    ]);
    await capture('script-401');

    user.answer({ button: '是' });
    await session.run(
      `${HELPERS}
      buttonNamed('重新生成', document.querySelector('[data-episode="2"]')).click();
      await until(() => projects()[0].episodes.every((e) => e.status === 'done'), 'two episodes');
      await until(() => document.body.innerText.includes('2/2 ✓ 完成'), 'the finished card');`,
    );
    expect(await user.waitShown(1)).toEqual([
      messageBox('确定重新生成第2集？当前内容将被清除。', { title: '确认', kind: 'warning', buttons: ['否', '是'] }),
    ]);
    expect((await storedEpisodes()).map((e) => e.content)).toEqual([episodeText(1), episodeText(2)]);
    await capture('script-written');

    // The source was the whole novel, from the hand-written chapter to the end of chapter 3, a
    // slice of it for each episode.
    const [first, , second] = provider.of('episode');
    expect([first.n, second.n]).toEqual([1, 2]);
    expect(first.user).toContain(HAND_WRITTEN);
    expect(second.user).toContain(rewrittenChapterText(3).slice(-20));
  });

  it('revises episode 2, exports both and hands them to the storyboard', async () => {
    const revised = await reviseEpisode(session, 2, '让灯塔在风暴里熄灭', REVISED_EPISODE);
    expect(revised).toBe(REVISED_EPISODE);
    await capture('script-revised');

    const chosen = join(root, '雾港剧本.txt');
    user.answer({ path: chosen });
    await exportAllEpisodes(session);
    const [save] = await user.waitShown(1);
    expect(save).toEqual({ dialog: 'save', title: expect.any(String), defaultPath: '1_全2集.txt' });
    expect(await writtenFile(chosen)).toBe(`══════ 第1集 ══════\n\n${episodeText(1)}\n\n\n\n══════ 第2集 ══════\n\n${REVISED_EPISODE}\n`);

    const { output: handed } = await handAllToStoryboard(session);
    expect(handed).toMatchObject({
      content: `第1集\n${episodeText(1)}\n\n--------\n\n第2集\n${REVISED_EPISODE}`,
      // The project is named after the novel entry, the first chapter's title without 第 and 章.
      projectName: '1',
      scriptType: 'short',
      episodeCount: 2,
    });
    await capture('storyboard');
  });

  it('writes the storyboard of episode 1, its shots parsed while the answer streams', async () => {
    const listed = await session.run<string[]>(
      `${HELPERS}
      await until(() => document.querySelectorAll('[data-episode]').length === 2, 'the two episodes');
      return [...document.querySelectorAll('[data-project]')].map((row) => row.innerText.split('\\n').filter(Boolean).slice(0, 2).join(' / '));`,
    );
    expect(listed).toEqual(['1 / 2集 · 短剧 · 无风格']);
    const run = await session.run<{ most: number; progress: string; shots: number }>(
      `${HELPERS}
      buttonNamed('查看', episodeRow('第1集')).click();
      await until(() => shotsPanel().textContent.includes('1 · 第1集'), 'episode 1 shown');
      buttonNamed('生成分镜', shotsPanel()).click();
      // Watch the shot cards while the answer streams.
      let most = 0;
      for (let i = 0; i < 2000 && !boards()[0].episodes[0].isGenerating; i++) await sleep(5);
      while (boards()[0].episodes[0].isGenerating) {
        if (boards()[0].episodes[0].shots.length < 3) most = Math.max(most, shotsPanel().querySelectorAll('[data-shot]').length);
        await sleep(5);
      }
      await until(() => buttonNamed('生成分镜', shotsPanel()), 'the idle control');
      return { most, progress: shotsPanel().querySelector('[data-progress]').textContent, shots: shotsPanel().querySelectorAll('[data-shot]').length };`,
    );
    expect(run.most).toBeGreaterThan(0);
    expect(run).toMatchObject({ progress: '生成完成：3组', shots: 3 });
    const [project] = await storedStoryboards();
    expect(project.episodes[0].shots).toEqual(
      storyboardRows(1)
        .split('\n')
        .map((row, i) => {
          const cells = row.split('|').map((c) => c.trim());
          return { id: expect.any(String), order: i + 1, shotType: cells[1], angle: cells[2], movement: cells[3], duration: Number(cells[4]), description: cells[5], dialogue: cells[6] };
        }),
    );
    const [request] = provider.of('storyboard');
    expect(request.system.startsWith('你是专业分镜师。')).toBe(true);
    expect(request.user).toContain(episodeText(1));
    expect(request.body.max_tokens).toBe(6144);
    await capture('storyboard-episode-1');
  });

  it('pauses episode 2 while its answer stalls: it stays paused when the answer ends, and goes on from what came', async () => {
    provider.failNext('storyboard', 'stall');
    await session.run(
      `${HELPERS}
      buttonNamed('查看', episodeRow('第2集')).click();
      await until(() => shotsPanel().textContent.includes('1 · 第2集'), 'episode 2 shown');
      buttonNamed('生成分镜', shotsPanel()).click();`,
    );
    await provider.stalled();
    const came = stalledPart(storyboardRows(2));
    const paused = await session.run<{ banner: string | null; paused: boolean; badge: boolean }>(
      `${HELPERS}
      await until(() => boards()[0].episodes[1].liveOutput === args[0], 'what came of episode 2');
      buttonNamed('暂停', shotsPanel()).click();
      await until(() => buttonNamed('继续', shotsPanel()), 'the paused episode');
      const paused = boards()[0].episodes[1].isPaused;
      const badge = episodeRow('第2集').textContent.includes('已暂停');
      // The stalled run still waits for its answer: a continue now is refused.
      buttonNamed('继续', shotsPanel()).click();
      const banner = await until(() => shotsPanel().querySelector('[role="alert"]')?.textContent, 'the banner');
      return { banner, paused, badge };`,
      [came],
    );
    await capture('storyboard-stalled-pause');
    expect(paused).toEqual({ banner: expect.stringContaining('该集的上一次生成仍在读取回答，请等它结束后再开始。'), paused: true, badge: true });

    // The provider gives up on the stalled answer: the episode stays paused with what came.
    provider.endStalls();
    const ended = await session.run<{ isPaused: boolean; progress: string; liveOutput: string }>(
      `${HELPERS}
      await until(() => !boards()[0].episodes[1].progress.startsWith('生成中'), 'the end of the stalled run');
      const { isPaused, progress, liveOutput } = boards()[0].episodes[1];
      return { isPaused, progress, liveOutput };`,
    );
    expect(ended).toEqual({ isPaused: true, progress: expect.stringMatching(/^已暂停\(/), liveOutput: came });

    const asked = provider.of('storyboard').length;
    const written = await session.run<{ shots: number; progress: string }>(
      `${HELPERS}
      const dismiss = shotsPanel().querySelector('[aria-label="关闭提示"]');
      if (dismiss) dismiss.click();
      buttonNamed('继续', shotsPanel()).click();
      await until(() => !boards()[0].episodes[1].isGenerating && boards()[0].episodes[1].progress.startsWith('生成完成'), 'episode 2 written');
      return { shots: boards()[0].episodes[1].shots.length, progress: boards()[0].episodes[1].progress };`,
    );
    expect(written).toEqual({ shots: 3, progress: '生成完成：3组' });
    const continued = provider.of('storyboard').slice(asked);
    expect(continued).toHaveLength(1);
    expect(continued[0].user.endsWith(`${came}\n\n【续写指令】以上是之前已生成的分镜内容。请从停止处继续，不要重复已生成的分镜组。继续按格式输出剩余部分。`)).toBe(true);
    expect((await storedStoryboards())[0].episodes[1].liveOutput).toBe(storyboardRows(2));
  });

  it('extracts the assets of both episodes and exports episode 1', async () => {
    const status = await session.run<string[]>(
      `${HELPERS}
      const statuses = [];
      for (const title of ['第1集', '第2集']) {
        buttonNamed('提取人物/场景/道具', episodeRow(title)).click();
        await until(() => document.querySelector('[data-extraction]')?.textContent.includes(title + ' 提取完成'), 'the assets of ' + title);
        statuses.push(document.querySelector('[data-extraction]').textContent);
      }
      return statuses;`,
    );
    expect(status).toEqual(['状态：第1集 提取完成：人物 0 个、场景 2 个、道具 0 个', '状态：第2集 提取完成：人物 0 个、场景 2 个、道具 0 个']);
    const [project] = await storedStoryboards();
    expect(project.assets[project.episodes[0].id].scenes.map((a) => a.name)).toEqual(['雾港码头（深夜）', '灯塔值班室（深夜）']);
    await capture('storyboard-assets');

    const chosen = join(root, '第1集分镜.txt');
    user.answer({ path: chosen });
    await session.run(`${HELPERS} buttonNamed('下载', episodeRow('第1集')).click();`);
    expect(await user.waitShown(1)).toEqual([{ dialog: 'save', title: expect.any(String), defaultPath: '1_第1集_分镜.txt' }]);
    const file = await writtenFile(chosen);
    expect(file.startsWith(`1 - 第1集 分镜脚本\n${'='.repeat(40)}\n\n`)).toBe(true);
    for (const shot of project.episodes[0].shots) expect(file).toContain(`场景:${(shot as { description: string }).description}\n`);
  });

  it('imports the storyboard onto the canvas; with no image model and with the service down, says what to set up', async () => {
    await session.run(`${HELPERS} railLink('无限画布').click(); await until(() => document.querySelector('[data-canvas-page][data-loaded="true"]'), 'the canvas');`);
    const [project] = await storedStoryboards();
    const first = project.episodes[0].id;
    const imported = await session.run<{ entry: string; nodes: string[] }>(
      `${HELPERS}
      buttonNamed('📥 导入分镜').click();
      const entry = await until(() => document.querySelector('[data-import-project="' + args[0] + '"]'), 'the import dialog');
      const text = entry.textContent;
      entry.click();
      await until(() => node('shot-' + args[1] + '-shot-2'), 'the imported board');
      return { entry: text, nodes: [...document.querySelectorAll('.react-flow__node')].map((n) => n.getAttribute('data-id')) };`,
      [String(project.id), first],
    );
    expect(imported.entry).toContain('1');
    expect(imported.entry).toContain('2 集');
    expect(imported.entry).toContain('4 资产');
    expect(imported.entry).toContain('6 分镜');
    expect(imported.nodes).toEqual(['table-characters', 'table-scenes', 'table-props', ...[0, 1, 2].map((i) => `shot-${first}-shot-${i}`)]);
    await capture('canvas-imported');

    // No image model is enabled yet: each asset says so, and stays as it was.
    const noModel = await session.run<string>(
      `${HELPERS}
      buttonNamed('⚡ 全部生图').click();
      await until(() => genLog().startsWith('❌'), 'the answer');
      await sleep(300);
      return genLog();`,
    );
    expect(noModel).toBe('❌ 没有启用的图片模型，请先到「设置」中启用一个图片生成模型');
    expect((await storedBoards())[0].episodes[0].assets.scenes.map((a) => a.mediaStatus)).toEqual(['idle', 'idle']);
    expect(provider.of('image')).toEqual([]);

    // Nothing runs on port 18188 yet.
    const log = await session.run<string>(
      `${HELPERS}
      expand('shot-' + args[0] + '-shot-0');
      const before = genLog();
      (await until(() => buttonNamed('🎬 生成视频', node('shot-' + args[0] + '-shot-0')), 'the generate button')).click();
      await until(() => genLog() !== before && genLog().startsWith('❌'), 'the answer');
      return genLog();`,
      [first],
    );
    expect(log).toBe('❌ K4 本地服务未运行，请到「设置 → 本地视频服务」启动服务');
    const [board] = await storedBoards();
    expect(board.episodes[0].videoGenTasks).toEqual([]);
    await capture('canvas-service-down');
  });

  it('generates the scene images with the image model set up on the settings page; they become the shots\' references', async () => {
    await session.run(
      `${HELPERS}
      railLink('设置').click();
      await until(() => document.querySelector('[data-card="models:deepseek"]'), 'the settings page');
      [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.includes('AI 生图模型')).click();
      await until(() => document.querySelector('[data-card="imageModels:doubao-seedream"]'), 'the image model cards');`,
    );
    await fillModelCard(session, 'imageModels:doubao-seedream', { key: IMAGE_KEY, endpoint: `${provider.origin}/api/v3`, model: 'seedream-chain' });
    await enableModelCard(session, 'imageModels:doubao-seedream');
    // Media are kept as files in a folder of the writer's.
    user.answer({ button: '选择文件夹' }, { paths: [mediaRoot] });
    mkdirSync(mediaRoot);
    await session.run(
      `${HELPERS}
      [...document.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.includes('本地文件夹')).click();
      (await until(() => buttonNamed('选择文件夹'), 'the folder button')).click();
      await until(() => document.querySelector('[data-storage-path]').textContent === args[0], 'the chosen folder');`,
      [mediaRoot],
    );
    expect(await user.waitShown(2)).toEqual([
      messageBox(STORAGE_ADVICE, { title: '存储位置建议', kind: 'info', buttons: ['取消', '选择文件夹'] }),
      { dialog: 'folder', title: expect.any(String), defaultPath: '' },
    ]);
    await capture('settings-image-model');

    const [project] = await storedStoryboards();
    const first = project.episodes[0].id;
    const shown = await session.run<{ rows: { name: string; width: number }[]; log: string; references: number[] }>(
      `${HELPERS}
      railLink('无限画布').click();
      await until(() => node('table-scenes'), 'the board');
      buttonNamed('⚡ 全部生图').click();
      expand('table-scenes');
      const thumbs = () => [...node('table-scenes').querySelectorAll('tbody img')];
      await until(() => thumbs().length === 2 && thumbs().every((img) => img.complete && img.naturalWidth > 0), 'two images');
      await until(() => genLog().startsWith('✅ 灯塔值班室'), 'the last image');
      fit();
      await sleep(400);
      return {
        rows: thumbs().map((img) => ({ name: img.alt, width: img.naturalWidth })),
        log: genLog(),
        references: [0, 1, 2].map((i) => Number(node('shot-' + args[0] + '-shot-' + i).textContent.match(/图×(\\d+)/)?.[1] ?? 0)),
      };`,
      [first],
    );
    expect(shown.rows).toEqual([
      { name: '雾港码头（深夜）', width: 96 },
      { name: '灯塔值班室（深夜）', width: 96 },
    ]);
    expect(shown.log).toBe('✅ 灯塔值班室（深夜） 图片已生成');
    // Each shot has the image of the place it is set in.
    expect(shown.references).toEqual([1, 1, 1]);
    const asked = provider.of('image');
    expect(asked.map((r) => [r.recorded.path, r.recorded.headers.authorization, r.body.model])).toEqual(
      Array(2).fill(['/api/v3/chat/completions', `Bearer ${IMAGE_KEY}`, 'seedream-chain']),
    );
    expect(asked[0].user).toContain('浓雾压着海面');
    // Both images, the one at the model's address and the inline one, are files in the folder now.
    const images = join(mediaRoot, 'sivelo-creator', 'media', 'images');
    const board = await until('the images stored as files', async () => {
      const [stored] = await storedBoards();
      return stored?.episodes[0].assets.scenes.every((a) => a.mediaUrl?.startsWith('file:')) ? stored : undefined;
    });
    const scenes = board.episodes[0].assets.scenes;
    expect(scenes.map((a) => a.mediaStatus)).toEqual(['done', 'done']);
    expect(readdirSync(images).sort()).toEqual(scenes.map((a) => basename(a.mediaUrl!.slice('file:'.length))).sort());
    expect(scenes.map((a) => readFileSync(a.mediaUrl!.slice('file:'.length)).equals(scenePng(a === scenes[0] ? undefined : [160, 90, 40])))).toEqual([true, true]);
    expect(provider.imageFetches).toContain('/images/scene-1.png');
    expect(board.episodes[0].shots.map((shot) => shot.referenceImages)).toEqual([[scenes[0].mediaUrl], [scenes[0].mediaUrl], [scenes[1].mediaUrl]]);
    await capture('canvas-images');
  });

  it('starts the local video service from the settings page and generates a shot video on the canvas', async () => {
    user.answer({ paths: [portable] });
    const started = await session.run<{ status: string; message: string }>(
      `${HELPERS}
      railLink('设置').click();
      await until(() => serviceStatus(), 'the service panel');
      buttonNamed('选择目录', servicePanel()).click();
      await until(() => servicePanel().querySelector('code')?.textContent === args[0], 'the chosen folder');
      buttonNamed('启动服务', servicePanel()).click();
      await until(() => serviceStatus() === '服务运行中' && !buttonNamed('处理中...', servicePanel()), 'the running service');
      return { status: serviceStatus(), message: servicePanel().querySelector('[data-service-message]')?.textContent };`,
      [portable],
    );
    expect(started).toEqual({ status: '服务运行中', message: '服务已启动，健康检查通过' });
    expect(await user.waitShown(1)).toEqual([{ dialog: 'folder', title: expect.any(String), defaultPath: '' }]);
    expect(servicePids()).toHaveLength(1);
    await capture('settings-service');

    const [project] = await storedStoryboards();
    const first = project.episodes[0].id;
    const progress = await session.run<{ percent: number }>(
      `${HELPERS}
      railLink('无限画布').click();
      await until(() => node('shot-' + args[0] + '-shot-0'), 'the board');
      await until(() => document.querySelector('[data-service-ready="true"]'), 'the ready badge');
      expand('shot-' + args[0] + '-shot-0');
      (await until(() => buttonNamed('🎬 生成视频', node('shot-' + args[0] + '-shot-0')), 'the generate button')).click();
      await until(() => (fit(), document.querySelector('.react-flow__node-videoGenNode')), 'the task node').catch((e) => {
        throw new Error(e.message + ' (the log reads: ' + genLog() + ')');
      });
      const task = document.querySelector('.react-flow__node-videoGenNode');
      expand(task.getAttribute('data-id'));
      await sleep(100);
      fit();
      await until(() => /[1-9]\\d*%/.test(task.textContent) && task.textContent.includes('生成进度'), 'a progress figure');
      return { percent: Number(task.textContent.match(/(\\d+)%/)[1]) };`,
      [first],
    );
    expect(progress.percent).toBeGreaterThan(0);
    await capture('canvas-video-progress');
    const done = await session.run<{ src: string | null; log: string; width: number }>(
      `${HELPERS}
      const task = document.querySelector('.react-flow__node-videoGenNode');
      await until(() => task.textContent.includes('✅ 已生成'), 'the finished task');
      fit();
      const video = await until(() => task.querySelector('video'), 'the player');
      await until(() => video.readyState >= 1 || video.error, 'the video metadata');
      return { src: video.getAttribute('src'), log: genLog(), width: video.videoWidth };`,
    );
    expect(done.src).toMatch(/^http:\/\/127\.0\.0\.1:18188\/view\?filename=K4_\d+_\.mp4&subfolder=video/);
    expect(done.log).toMatch(/^✅ 镜头 1/);
    expect(done.width).toBe(128);
    // The clip is a file in the folder too.
    const board = await until('the video stored as a file', async () => {
      const [stored] = await storedBoards();
      return stored?.episodes[0].videoGenTasks[0]?.mediaUrl?.startsWith('file:') ? stored : undefined;
    });
    const [task] = board.episodes[0].videoGenTasks;
    expect(task).toMatchObject({ mediaStatus: 'done', progress: 100, referenceImages: board.episodes[0].shots[0].referenceImages });
    expect(readFileSync(task.mediaUrl!.slice('file:'.length)).equals(RESULT_VIDEO)).toBe(true);
    expect(dirname(task.mediaUrl!.slice('file:'.length))).toBe(join(mediaRoot, 'sivelo-creator', 'media', 'videos'));
    await capture('canvas-video');
  });

  it('stops the local video service from the settings page', async () => {
    const stopped = await session.run<string>(
      `${HELPERS}
      railLink('设置').click();
      await until(() => serviceStatus() === '服务运行中', 'the running service');
      buttonNamed('停止服务', servicePanel()).click();
      await until(() => serviceStatus() === '服务未运行' && !buttonNamed('处理中...', servicePanel()), 'the stopped service');
      return servicePanel().querySelector('[data-service-message]')?.textContent;`,
    );
    expect(stopped).toBe('服务已停止');
    expect(servicePids()).toEqual([]);
    expect(await until('port 18188 to be free', async () => ((await portFree(18188)) ? true : undefined))).toBe(true);
  });

  it('after a restart, everything is where it was', async () => {
    const chapters = await storedChapters();
    const episodes = await storedEpisodes();
    const storyboards = await storedStoryboards();
    const boards = await storedBoards();
    await session.close();
    await startApp();

    await openPage(session, '/novel', '[data-chapter]');
    const novel = await session.run<{ rows: string[]; list: Chapter[] }>(
      `${HELPERS}
      await until(() => document.querySelectorAll('[data-chapter]').length === 4, 'the chapter list');
      return { rows: [...document.querySelectorAll('[data-chapter]')].map((r) => r.textContent), list: chapters() };`,
    );
    expect(novel.list).toEqual(chapters);
    expect(novel.rows.map((r) => /第\d章/.exec(r)?.[0])).toEqual(['第1章', '第1章', '第2章', '第3章']);
    await capture('restart-novel');

    await openPage(session, '/script', '[data-page="script"]');
    const script = await session.run<string>(
      `${HELPERS}
      await until(() => document.body.innerText.includes('2/2 ✓ 完成'), 'the finished project');
      return document.body.innerText;`,
    );
    expect(script).toContain('2/2 ✓ 完成');
    expect(await storedEpisodes()).toEqual(episodes);
    await capture('restart-script');

    await openPage(session, '/storyboard', '[data-page="storyboard"]');
    const board = await session.run<string>(
      `${HELPERS}
      await until(() => document.querySelectorAll('[data-episode]').length === 2, 'the two episodes');
      return document.querySelector('[data-panel="projects"]').innerText;`,
    );
    expect(board).toContain('(3 镜头)');
    expect(await storedStoryboards()).toEqual(storyboards);
    await capture('restart-storyboard');

    // The history lists the works of this sitting, read when the interface loads.
    await openPage(session, '/history', 'main[data-route="history"] h1');
    const works = await session.run<string[][]>(
      `${HELPERS}
      await until(() => document.querySelector('li[data-work]'), 'the works');
      return [...document.querySelectorAll('li[data-work]')].map((li) => [li.dataset.work, ...li.innerText.split('\\n').filter(Boolean)]);`,
    );
    const scriptId = (await stored<{ id: string }[]>(SCRIPT_PROJECTS_KEY))[0].id;
    const words = episodeText(1).length + REVISED_EPISODE.length;
    const storyboardWords = storyboards[0].episodes.reduce((sum, e) => sum + e.content.length, 0);
    const today = new Date().toISOString().slice(0, 10);
    // Both of today: the script before the storyboard.
    expect(works).toEqual([
      [`script:${scriptId}`, '🎬', '1', `剧本 · ${today}`, `${(words / 1000).toFixed(1)} 千字`, '2 集'],
      [`storyboard:${storyboards[0].id}`, '🎨', '1', `分镜脚本 · ${today}`, `${(storyboardWords / 1000).toFixed(1)} 千字`, '6 镜头'],
    ]);
    await capture('restart-history');

    // The board as it was left: the images on their assets, the video in its task, playing from
    // its file now that the service is stopped.
    await openPage(session, '/canvas', '.react-flow__node-videoGenNode');
    expect(await storedBoards()).toEqual(boards);
    const canvas = await session.run<{ thumbs: number; src: string | null; width: number }>(
      `${HELPERS}
      const task = document.querySelector('.react-flow__node-videoGenNode');
      expand(task.getAttribute('data-id'));
      expand('table-scenes');
      const video = await until(() => task.querySelector('video'), 'the player');
      await until(() => video.readyState >= 1 || video.error, 'the video metadata');
      const thumbs = [...node('table-scenes').querySelectorAll('tbody img')];
      await until(() => thumbs.every((img) => img.complete), 'the images');
      fit();
      await sleep(300);
      return { thumbs: thumbs.filter((img) => img.naturalWidth === 96).length, src: video.getAttribute('src'), width: video.videoWidth };`,
    );
    expect(canvas).toEqual({ thumbs: 2, src: expect.stringMatching(/^blob:/), width: 128 });
    await capture('restart-canvas');

    await openPage(session, '/settings', '[data-card="models:deepseek"]');
    const key = await session.run<string>(
      `const input = document.querySelector('[data-card="models:deepseek"] input[type="password"]');
      for (let i = 0; i < 100 && !input.value; i++) await new Promise((r) => setTimeout(r, 50));
      return input.value;`,
    );
    expect(key).toBe(KEY);

  });
});
