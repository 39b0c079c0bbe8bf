// Editing on the canvas in headless Chromium: connections drawn from an image node to a shot,
// the delete key on nodes and edges (and not while typing), image files dropped from the
// browser, and the item dialog in its three modes with the "@" mention list.
import { writeFileSync } from 'node:fs';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { screenshotPath, useInterfaceBrowser } from '../support/browser';
import { demoBoard, pngDataUrl, READ_BOARDS_SCRIPT, SEED_BOARDS_SCRIPT } from '../support/canvas-boards';
import type { Board } from '../../ui/canvas/types';

const ui = useInterfaceBrowser();

const inPage = <T>(page: Page, script: string, args: unknown[] = []) =>
  page.evaluate(`(async (args) => { ${script} })(${JSON.stringify(args)})`) as Promise<T>;

/** Board e1: two tables with finished images, three shots, a video task of the first and two image nodes. */
function editingBoard(): Board {
  const board = demoBoard('e1', { characters: 2, scenes: 1, props: 0, shots: 3, tasks: 1, images: 2, imageSide: 64 });
  const episode = board.episodes[0];
  // The first image node is connected to the first shot; the second to none.
  episode.shots[0] = { ...episode.shots[0], referenceImages: [...episode.shots[0].referenceImages, episode.imageNodes[0].imageUrl] };
  episode.imageNodes[0] = { ...episode.imageNodes[0], name: '门口' };
  episode.imageNodes[1] = { ...episode.imageNodes[1], name: '门厅' };
  board.nodePositions['image-img-0'] = { x: -700, y: 80 };
  board.nodePositions['image-img-1'] = { x: -700, y: 520 };
  return board;
}

async function openCanvas(boards: Board[]) {
  const opened = await ui.open('/canvas', {
    ready: '.react-flow__node-shotNode',
    viewport: { width: 1440, height: 900 },
    async prepare(page) {
      await page.goto(`${ui.url()}/`);
      await inPage(page, SEED_BOARDS_SCRIPT, [JSON.stringify(boards), { projectId: boards[0].id, episodeIndex: 0 }]);
    },
  });
  // The view fits the board once its nodes are measured.
  await opened.page.waitForFunction(() => document.querySelectorAll('.react-flow__edge').length > 0);
  return opened;
}

const stored = async (page: Page): Promise<Board[]> => JSON.parse((await inPage<string | null>(page, READ_BOARDS_SCRIPT)) ?? 'null');
const storedEpisode = async (page: Page) => (await stored(page))[0].episodes[0];
const node = (page: Page, id: string) => page.locator(`.react-flow__node[data-id="${id}"]`);

async function centre(locator: Locator): Promise<{ x: number; y: number }> {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** A point on the middle of an edge's path, in page pixels. */
async function edgePoint(page: Page, id: string): Promise<{ x: number; y: number }> {
  return page.locator(`.react-flow__edge[data-id="${id}"] path.react-flow__edge-path`).evaluate((path: SVGPathElement) => {
    const p = path.getPointAtLength(path.getTotalLength() / 2);
    const m = path.getScreenCTM()!;
    return { x: p.x * m.a + p.y * m.c + m.e, y: p.x * m.b + p.y * m.d + m.f };
  });
}

/** A screenshot once the dialog has finished fading in. */
async function shoot(page: Page, name: string): Promise<void> {
  await page.getByRole('dialog').evaluate((d) => Promise.all(d.getAnimations().map((a) => a.finished)));
  writeFileSync(screenshotPath(name), await page.screenshot());
}

async function drag(page: Page, from: Locator, to: Locator): Promise<void> {
  const a = await centre(from);
  const b = await centre(to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, { steps: 12 });
  await page.mouse.up();
}

describe('editing the board', () => {
  it('shows the edges, connects an image node to a shot once, and refuses other connections', async () => {
    const { page, pageErrors } = await openCanvas([editingBoard()]);
    const edgeIds = () => page.locator('.react-flow__edge').evaluateAll((edges) => edges.map((e) => e.getAttribute('data-id')).sort());
    expect(await edgeIds()).toEqual(['imgref-img-0->e1-ep1-shot-0', 'shot-e1-ep1-shot-0->videogen-task-0']);

    const imageHandle = node(page, 'image-img-1').locator('.react-flow__handle.source');
    const shotTarget = node(page, 'shot-e1-ep1-shot-1').locator('.react-flow__handle.target');
    await drag(page, imageHandle, shotTarget);
    await expect.poll(edgeIds).toContain('imgref-img-1->e1-ep1-shot-1');
    await drag(page, imageHandle, shotTarget);
    const image = editingBoard().episodes[0].imageNodes[1].imageUrl;

    // From a shot to a task, or from an image to a task: nothing.
    await drag(page, node(page, 'shot-e1-ep1-shot-2').locator('.react-flow__handle.source'), node(page, 'videogen-task-0').locator('.react-flow__handle.target'));
    await drag(page, imageHandle, node(page, 'videogen-task-0').locator('.react-flow__handle.target'));
    await page.waitForTimeout(200);
    await expect.poll(async () => (await storedEpisode(page)).shots[1].referenceImages.filter((u) => u === image).length).toBe(1);
    expect(await edgeIds()).toEqual([
      'imgref-img-0->e1-ep1-shot-0',
      'imgref-img-1->e1-ep1-shot-1',
      'shot-e1-ep1-shot-0->videogen-task-0',
    ]);
    writeFileSync(screenshotPath('canvas-edges'), await page.screenshot());
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('deletes the selected nodes and edges with the delete key, but not while typing in a field or select', async () => {
    const { page, pageErrors } = await openCanvas([editingBoard()]);

    // Typing in an image node's name and in a shot's select.
    await node(page, 'image-img-1').locator('p[title]').dblclick();
    const rename = node(page, 'image-img-1').locator('input');
    await rename.press('End');
    await rename.press('Backspace');
    await rename.press('Delete');
    await rename.press('Enter');
    await expect.poll(async () => (await storedEpisode(page)).imageNodes.map((i) => i.name)).toEqual(['门口', '门']);
    await node(page, 'shot-e1-ep1-shot-2').locator('.cursor-pointer').click();
    const select = node(page, 'shot-e1-ep1-shot-2').getByLabel('时长');
    await select.focus();
    await page.keyboard.press('Delete');
    await page.keyboard.press('Backspace');
    await page.waitForTimeout(200);
    expect(await page.locator('.react-flow__node').count()).toBe(3 + 3 + 1 + 2);

    // An image node, a video task and a reference edge, selected together.
    await node(page, 'image-img-1').click({ position: { x: 20, y: 20 } });
    await node(page, 'videogen-task-0').click({ modifiers: ['Control'], position: { x: 60, y: 10 } });
    const edge = await edgePoint(page, 'imgref-img-0->e1-ep1-shot-0');
    await page.keyboard.down('Control');
    await page.mouse.click(edge.x, edge.y);
    await page.keyboard.up('Control');
    await page.keyboard.press('Delete');
    await expect.poll(async () => page.locator('.react-flow__node').count()).toBe(3 + 3 + 0 + 1);
    await expect.poll(async () => (await storedEpisode(page)).imageNodes.length).toBe(1);
    const episode = await storedEpisode(page);
    expect(episode.videoGenTasks).toEqual([]);
    expect(episode.imageNodes.map((i) => i.id)).toEqual(['img-0']);
    expect(episode.shots[0].referenceImages).not.toContain(episode.imageNodes[0].imageUrl);
    expect(await page.locator('.react-flow__edge').count()).toBe(0);
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('adds the images of a browser drop at the drop point, 40 px apart, named after their files', async () => {
    const { page, pageErrors } = await openCanvas([editingBoard()]);
    const red = pngDataUrl(40, 30, [220, 40, 40]);
    await page.evaluate(async (png) => {
      const bytes = await (await fetch(png)).blob();
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'a.png', { type: 'image/png' }));
      data.items.add(new File(['not an image'], 'notes.txt', { type: 'text/plain' }));
      data.items.add(new File([bytes], '门口.png', { type: 'image/png' }));
      const pane = document.querySelector('.react-flow__pane')!;
      for (const type of ['dragover', 'drop']) {
        pane.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: 700, clientY: 400, dataTransfer: data }));
      }
    }, red);
    await expect.poll(() => page.locator('.react-flow__node-imageNode').count()).toBe(4);
    await expect.poll(async () => (await storedEpisode(page)).imageNodes.length).toBe(4);
    const episode = await storedEpisode(page);
    expect(episode.imageNodes.slice(2).map((i) => [i.name, i.imageUrl.slice(0, 23)])).toEqual([
      ['a', 'data:image/jpeg;base64,'],
      ['门口-2', 'data:image/jpeg;base64,'],
    ]);
    const rects = await page.locator('.react-flow__node-imageNode').evaluateAll((nodes) =>
      nodes.slice(2).map((n) => n.getBoundingClientRect()).map((r) => [Math.round(r.x), Math.round(r.y)]),
    );
    const zoom = await page.locator('.react-flow__viewport').evaluate((v) => new DOMMatrix(getComputedStyle(v).transform).a);
    expect(Math.abs(rects[0][0] - 700)).toBeLessThanOrEqual(1);
    expect(Math.abs(rects[0][1] - 400)).toBeLessThanOrEqual(1);
    expect(rects[1][0] - rects[0][0]).toBeCloseTo(40 * zoom, 0);
    expect(rects[1][1] - rects[0][1]).toBeCloseTo(40 * zoom, 0);
    expect(pageErrors).toEqual([]);
    await page.close();
  });
});

describe('the item dialog', () => {
  it('opens on a double-click in each mode, edits the shot text and inserts a mention', async () => {
    const { page, pageErrors } = await openCanvas([editingBoard()]);
    const dialog = page.getByRole('dialog');

    const viewport = () => page.locator('.react-flow__viewport').evaluate((v) => getComputedStyle(v).transform);
    const before = await viewport();
    await node(page, 'table-characters').locator('.cursor-pointer').dblclick();
    await dialog.waitFor();
    // The double-click opens the dialog; it does not also zoom the board.
    await page.waitForTimeout(400);
    expect(await viewport()).toBe(before);
    expect(await dialog.getByRole('tab').allInnerTexts()).toEqual(['李明', '王芳']);
    await shoot(page, 'canvas-dialog-asset');
    await page.mouse.click(20, 450);
    await dialog.waitFor({ state: 'detached' });

    await node(page, 'videogen-task-0').locator('.cursor-pointer').dblclick();
    await dialog.waitFor();
    expect(await dialog.innerText()).toContain('参考图（');
    await shoot(page, 'canvas-dialog-task');
    await dialog.getByRole('button', { name: '关闭' }).click();

    await node(page, 'shot-e1-ep1-shot-0').locator('.cursor-pointer').dblclick();
    const text = dialog.getByLabel('分镜内容');
    await text.waitFor();
    const written = await text.inputValue();
    expect(written.split('\n').slice(0, 3)).toEqual(['# 客厅的第1个镜头', '时间码：第1组', '功能：推进']);
    await shoot(page, 'canvas-dialog-shot');

    // "@" and part of a name: the connected image node named 门口 is offered, not the other.
    await text.press('Control+End');
    await text.pressSequentially('\n人物：@门');
    const list = page.locator('[data-mention-list]');
    await list.waitFor();
    expect(await list.getByRole('option').allInnerTexts()).toEqual(['门口']);
    await shoot(page, 'canvas-dialog-mentions');
    await list.getByRole('option').click();
    await list.waitFor({ state: 'detached' });
    expect(await text.inputValue()).toBe(`${written}\n人物：@[门口]`);
    expect(await text.evaluate((t) => document.activeElement === t)).toBe(true);
    await text.pressSequentially('和@');
    await list.waitFor();
    await text.press('Enter');
    expect(await text.inputValue()).toBe(`${written}\n人物：@[门口]和@[门口]`);

    // Leaving the text applies it.
    await text.evaluate((t: HTMLTextAreaElement) => {
      t.focus();
      t.setSelectionRange(0, t.value.indexOf('\n'));
    });
    await text.pressSequentially('# 新标题');
    await dialog.getByRole('button', { name: '关闭' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(async () => (await storedEpisode(page)).shots[0].title).toBe('新标题');
    expect(pageErrors).toEqual([]);
    await page.close();
  });
});
