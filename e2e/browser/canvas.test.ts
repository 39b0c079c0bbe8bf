// The canvas page in headless Chromium, served by the host's asset server under its policy: the
// empty page, a stored board with nodes of every kind, selection and node moves that survive a
// reload, and the deletion of the open board.
import { writeFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshotPath, useInterfaceBrowser } from '../support/browser';
import { demoBoard, READ_BOARDS_SCRIPT, SEED_BOARDS_SCRIPT } from '../support/canvas-boards';

const ui = useInterfaceBrowser();

const inPage = <T>(page: Page, script: string, args: unknown[] = []) =>
  page.evaluate(`(async (args) => { ${script} })(${JSON.stringify(args)})`) as Promise<T>;

async function openCanvas(seed?: { boards: unknown[]; selection?: unknown }) {
  const dialogs: string[] = [];
  const opened = await ui.open('/canvas', {
    ready: '[data-canvas-page][data-loaded="true"]',
    viewport: { width: 1440, height: 900 },
    async prepare(page) {
      page.on('dialog', (dialog) => {
        dialogs.push(dialog.message());
        void dialog.accept();
      });
      if (seed) {
        await page.goto(`${ui.url()}/`);
        await inPage(page, SEED_BOARDS_SCRIPT, [JSON.stringify(seed.boards), seed.selection ?? null]);
      }
    },
  });
  return { ...opened, dialogs };
}

const storedBoards = async (page: Page) => JSON.parse((await inPage<string | null>(page, READ_BOARDS_SCRIPT)) ?? 'null');

const small = () => demoBoard('b1', { characters: 9, scenes: 3, props: 0, shots: 3, tasks: 2, images: 2 });

describe('the canvas page', () => {
  it('starts empty, stores the empty list once and shows no board', async () => {
    const { page, pageErrors } = await openCanvas();
    expect(await page.locator('[data-board-list]').innerText()).toContain('还没有画布项目');
    expect(await page.locator('[data-canvas-status]').innerText()).toContain('未选择画布项目');
    await expect.poll(() => storedBoards(page)).toEqual([]);
    writeFileSync(screenshotPath('canvas-empty'), await page.screenshot());
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('shows the stored board with nodes of every kind and the open episode', async () => {
    const board = small();
    const { page, pageErrors } = await openCanvas({ boards: [board], selection: { projectId: 'b1', episodeIndex: 0 } });
    await page.waitForSelector('.react-flow__node-shotNode');
    const count = (type: string) => page.locator(`.react-flow__node-${type}`).count();
    expect([await count('tableNode'), await count('shotNode'), await count('videoGenNode'), await count('imageNode')]).toEqual([3, 3, 2, 2]);
    const status = await page.locator('[data-canvas-status]').innerText();
    expect(status).toMatch(/演示项目 b1\s+2 集\s+\| 第1集\s+人物 9\s+场景 3\s+道具 0\s+分镜 3\s+视频任务 2/);
    // Nine characters, compact: six rows and a line for the other three.
    const characters = page.locator('.react-flow__node[data-id="table-characters"]');
    expect(await characters.innerText()).toContain('3 项');
    expect(await page.locator('.react-flow__node[data-id="table-props"]').innerText()).toContain('暂无资产');
    // Every image the board holds is shown (the page loads nothing from outside its origin).
    await expect.poll(() => page.locator('img').evaluateAll((imgs) => imgs.every((i) => (i as HTMLImageElement).complete && (i as HTMLImageElement).naturalWidth > 0))).toBe(true);
    writeFileSync(screenshotPath('canvas-board'), await page.screenshot());

    // A click expands a node; the shot's video settings then show and edit the shot.
    await page.locator('.react-flow__node[data-id="shot-b1-ep1-shot-0"]').click({ position: { x: 40, y: 12 } });
    await page.locator('.react-flow__node[data-id="table-characters"]').click({ position: { x: 40, y: 12 } });
    const shot = page.locator('.react-flow__node[data-id="shot-b1-ep1-shot-0"]');
    await shot.getByLabel('视频模型').waitFor();
    await shot.getByLabel('时长').selectOption('12');
    await expect.poll(async () => (await storedBoards(page))[0].episodes[0].shots[0].duration).toBe(12);
    writeFileSync(screenshotPath('canvas-board-expanded'), await page.screenshot());
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('keeps the open episode and a moved node across a reload', async () => {
    const { page } = await openCanvas({ boards: [small()], selection: { projectId: 'b1', episodeIndex: 0 } });
    await page.waitForSelector('.react-flow__node-shotNode');
    const node = page.locator('.react-flow__node[data-id="image-img-0"]');
    const before = await node.boundingBox();
    const [x, y] = [before!.x + before!.width / 2, before!.y + before!.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 80, y + 60, { steps: 8 });
    await page.mouse.up();
    await expect.poll(async () => (await storedBoards(page))[0].nodePositions['image-img-0']).not.toEqual({ x: -1200, y: 0 });
    const moved = (await storedBoards(page))[0].nodePositions['image-img-0'];

    await page.getByLabel('选择剧集').selectOption('1');
    await page.waitForSelector('.react-flow__node[data-id="shot-b1-ep2-shot-0"]');
    await page.reload();
    await page.waitForSelector('.react-flow__node[data-id="shot-b1-ep2-shot-0"]');
    expect(await page.evaluate(() => localStorage.getItem('quillery-canvas-selection'))).toBe('{"projectId":"b1","episodeIndex":1}');
    await page.getByLabel('选择剧集').selectOption('0');
    await page.waitForSelector('.react-flow__node[data-id="image-img-0"]');
    expect((await storedBoards(page))[0].nodePositions['image-img-0']).toEqual(moved);
    // The node stands where it was put: its place on the board is the stored one.
    const shown = await node.evaluate((n) => new DOMMatrix(getComputedStyle(n).transform));
    expect(shown.e).toBeCloseTo(moved.x, 2);
    expect(shown.f).toBeCloseTo(moved.y, 2);
    expect(moved.x - -1200).toBeGreaterThan(40);
    await page.close();
  });

  it('deletes the open board after the question, emptying the board area and the status bar', async () => {
    const other = demoBoard('b2', { characters: 1, scenes: 1, props: 1, shots: 1, tasks: 0, images: 0 });
    const { page, dialogs } = await openCanvas({ boards: [small(), other], selection: { projectId: 'b1', episodeIndex: 0 } });
    await page.waitForSelector('.react-flow__node-shotNode');
    await page.locator('[data-board-id="b1"]').hover();
    await page.locator('[data-board-id="b1"] button[title="删除画布项目"]').click();
    await page.waitForSelector('[data-board-id="b1"]', { state: 'detached' });
    expect(dialogs).toEqual(['删除画布项目「演示项目 b1」？其中生成的图片和视频记录将一并移除。']);
    expect(await page.locator('.react-flow__node').count()).toBe(0);
    expect(await page.locator('[data-canvas-status]').innerText()).toContain('未选择画布项目');
    await expect.poll(async () => (await storedBoards(page)).map((b: { id: string }) => b.id)).toEqual(['b2']);
    expect(await page.evaluate(() => localStorage.getItem('quillery-canvas-selection'))).toBe('{"projectId":null,"episodeIndex":0}');
    await page.close();
  });
});
