// The history and asset library pages in the real window: the two stores seeded through the
// page's own local storage, the pages loaded again, read and captured.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SCRIPT_PROJECTS_KEY } from '../../ui/script/records';
import { STORYBOARD_PROJECTS_KEY } from '../../ui/storyboard/records';
import { screenshotPath } from '../support/browser';
import { openPage } from '../support/page-modules';
import { PAGE_HELPERS } from '../support/pages';
import { type Display, type Driver, type Session, startDriver, startXvfb } from '../support/window';

let display: Display;
let driver: Driver;
let localAppData: string;
let session: Session;

const day = (d: number, hour = 12) => new Date(2026, 6, d, hour).getTime();
const text = (n: number, word = '雨') => word.repeat(n);

const scriptProjects = [
  {
    id: 'proj_night',
    name: '长安夜雨',
    updatedAt: day(10),
    episodes: [
      { episode: 1, title: '第1集', status: 'done', content: text(1200), charCount: 1200 },
      { episode: 2, title: '第2集', status: 'done', content: text(800), charCount: 800 },
      { episode: 3, title: '第3集', status: 'pending', content: '', charCount: 0 },
    ],
  },
  // Not a project: passed over without hiding the one after it.
  { name: '没有编号的项目', episodes: 'broken' },
  { id: 'proj_city', name: 'DARK CITY 暗城', updatedAt: day(6), episodes: [{ status: 'done', content: text(450) }] },
];
const storyboardProjects = [
  {
    id: 'proj_night',
    name: '长安夜雨',
    updatedAt: day(12),
    output: { updatedAt: day(11) },
    episodes: [
      { id: 'e1', title: '第1集', content: text(1500, '镜'), shots: [{ id: 's1' }, { id: 's2' }, { id: 's3' }] },
      { id: 'e2', title: '第2集', content: text(700, '镜'), shots: [{ id: 's4' }, { id: 's5' }] },
    ],
  },
  { id: 'proj_fog', name: '雾港来信', output: { updatedAt: day(8) }, episodes: [] },
];

async function open(path: string, ready: string): Promise<void> {
  await openPage(session, path, ready);
  await session.run('await document.fonts.ready;');
}

// What the page loaded from anywhere but its own origin.
const foreignLoads = () =>
  session.execute<string[]>(
    `return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => !n.startsWith('sivelo://localhost/'));`,
  );

beforeAll(async () => {
  localAppData = mkdtempSync(join(tmpdir(), 'sivelo-library-'));
  display = await startXvfb();
  driver = await startDriver({ display: display.name, localAppData });
  session = await driver.newSession();
  await session.setTimeouts({ script: 30_000, pageLoad: 30_000 });
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await driver?.close();
  await display?.close();
  rmSync(localAppData, { recursive: true, force: true });
});

describe('the history page', () => {
  it('lists the seeded works with totals after a reload, filters them and is captured', async () => {
    await open('/history', 'main[data-route="history"] h1');
    await session.execute(
      `localStorage.setItem(arguments[0], arguments[1]); localStorage.setItem(arguments[2], arguments[3]);`,
      [SCRIPT_PROJECTS_KEY, JSON.stringify(scriptProjects), STORYBOARD_PROJECTS_KEY, JSON.stringify(storyboardProjects)],
    );
    await open('/history', 'li[data-work]');

    const page = await session.execute<{ totals: string[]; cards: string[][]; background: string }>(`
      const main = document.querySelector('main');
      return {
        totals: [...main.querySelectorAll('.grid > div')].map((d) => d.innerText.replace(/\\s+/g, ' ').trim()),
        cards: [...main.querySelectorAll('li[data-work]')].map((li) => li.innerText.split('\\n').filter(Boolean)),
        background: getComputedStyle(main.firstElementChild).backgroundColor,
      };`);
    expect(page.totals).toEqual(['4 总作品', '2 剧本', '4.7千字 总字数', '2 分镜']);
    expect(page.cards).toEqual([
      ['🎨', '长安夜雨', '分镜脚本 · 2026-07-12', '2.2 千字', '5 镜头'],
      ['🎬', '长安夜雨', '剧本 · 2026-07-10', '2.0 千字', '3 集'],
      ['🎨', '雾港来信', '分镜脚本 · 2026-07-08'],
      ['🎬', 'DARK CITY 暗城', '剧本 · 2026-07-06', '0.5 千字', '1 集'],
    ]);
    expect(page.background).toBe('rgb(10, 10, 15)');
    writeFileSync(screenshotPath('history-window'), await session.screenshot());

    const shownAfter = (script: string) =>
      session.run<string[]>(
        `${PAGE_HELPERS}
         const search = document.querySelector('main input[type="search"]');
         ${script}
         await sleep(100);
         return [...document.querySelectorAll('li[data-work] h3')].map((h) => h.textContent)
           .concat([...document.querySelectorAll('main p')].filter((p) => p.textContent === '没有找到匹配的作品').map(() => '📭'));`,
      );
    const click = (label: string) => `buttonNamed(${JSON.stringify(label)}, document.querySelector('main')).click();`;
    const search = (value: string) => `type(search, ${JSON.stringify(value)});`;
    expect(await shownAfter(search('dark'))).toEqual(['DARK CITY 暗城']);
    expect(await shownAfter(search(''))).toHaveLength(4);
    expect(await shownAfter(click('分镜脚本'))).toEqual(['长安夜雨', '雾港来信']);
    expect(await shownAfter(click('小说'))).toEqual(['📭']);
    writeFileSync(screenshotPath('history-window-empty'), await session.screenshot());
    expect(await foreignLoads()).toEqual([]);
  });
});

describe('the asset library page', () => {
  it('shows the samples with their counts, filters by type, opens its dialog and is captured', async () => {
    await open('/library', 'article[data-asset]');
    const page = await session.execute<{ counts: string[]; names: string[] }>(`
      const main = document.querySelector('main');
      return {
        counts: [...main.querySelector('.grid').children].map((c) => c.innerText.replace(/\\s+/g, ' ').trim()),
        names: [...main.querySelectorAll('article[data-asset] h3')].map((h) => h.textContent),
      };`);
    expect(page.counts).toEqual(['总计 5', '角色 2', '场景 1', '道具 1', '世界观 1']);
    expect(page.names).toEqual(['林远', '苏晴', '深渊研究所', '时空密钥', '平行宇宙理论']);
    writeFileSync(screenshotPath('library-window'), await session.screenshot());

    const names = await session.run<string[][]>(`${PAGE_HELPERS}
      const names = () => [...document.querySelectorAll('article[data-asset] h3')].map((h) => h.textContent);
      const card = [...document.querySelectorAll('main button[aria-pressed]')].find((b) => b.innerText.startsWith('道具'));
      const seen = [];
      card.click(); await sleep(100); seen.push(names());
      card.click(); await sleep(100); seen.push(names());
      return seen;`);
    expect(names).toEqual([['时空密钥'], ['林远', '苏晴', '深渊研究所', '时空密钥', '平行宇宙理论']]);

    const dialog = await session.run<string>(`${PAGE_HELPERS}
      buttonNamed('新建资产').click();
      await until(() => document.querySelector('[role="dialog"]'), 'the dialog');
      await sleep(400); // the fade-in
      return document.querySelector('[role="dialog"]').getAttribute('aria-label');`);
    expect(dialog).toBe('新建资产');
    writeFileSync(screenshotPath('library-window-dialog'), await session.screenshot());
    const after = await session.run<{ open: boolean; count: number }>(`${PAGE_HELPERS}
      buttonNamed('创建', document.querySelector('[role="dialog"]')).click();
      await sleep(100);
      return { open: !!document.querySelector('[role="dialog"]'), count: document.querySelectorAll('article[data-asset]').length };`);
    expect(after).toEqual({ open: false, count: 5 });
    expect(await foreignLoads()).toEqual([]);
  });
});
