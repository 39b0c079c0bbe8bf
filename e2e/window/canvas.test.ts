// The canvas in the real window: boards and an edit made on the board survive a restart of the
// application, with media kept as local files an image on the board becomes a file in the media
// folder through the host and comes back from it after a restart, and image files dropped from the
// desktop become image nodes where they were dropped.
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { buildDir, screenshotPath } from '../support/browser';
import { demoBoard, pngDataUrl, READ_BOARDS_SCRIPT, SEED_BOARDS_SCRIPT } from '../support/canvas-boards';
import { openPage } from '../support/page-modules';
import { type Display, type Driver, type Session, startDriver, startXvfb, until } from '../support/window';

let display: Display;
const folders: string[] = [];
let driver: Driver | undefined;
let session: Session | undefined;

beforeAll(async () => {
  display = await startXvfb();
});

afterEach(async () => {
  await session?.close().catch(() => {});
  await driver?.close();
  session = driver = undefined;
});

afterAll(async () => {
  await display?.close();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

function tempFolder(prefix: string): string {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  folders.push(folder);
  return folder;
}

async function startApp(localAppData: string): Promise<Session> {
  driver = await startDriver({ display: display.name, localAppData });
  session = await driver.newSession();
  await session.setTimeouts({ script: 30_000, pageLoad: 30_000 });
  return session;
}

async function closeApp(): Promise<void> {
  await session?.close();
  await driver?.close();
  session = driver = undefined;
}

/** Opens the canvas and waits until its load has finished and `ready` is on the page. */
async function openCanvas(s: Session, ready = '[data-canvas-page][data-loaded="true"]'): Promise<void> {
  await openPage(s, '/canvas', ready);
}

const storedBoards = async (s: Session) => JSON.parse((await s.run<string | null>(READ_BOARDS_SCRIPT)) ?? 'null');

describe('boards in the real window', () => {
  it('keep the open board, its episode and an edit made on the board across a restart', async () => {
    const localAppData = tempFolder('sivelo-canvas-');
    let s = await startApp(localAppData);
    await openPage(s, '/', '#root > *');
    const boards = [
      demoBoard('w1', { characters: 4, scenes: 2, props: 1, shots: 3, tasks: 2, images: 1, imageSide: 48 }),
      demoBoard('w2', { characters: 1, scenes: 1, props: 0, shots: 1, tasks: 0, images: 0, imageSide: 48 }),
    ];
    await s.run(SEED_BOARDS_SCRIPT, [JSON.stringify(boards), { projectId: 'w1', episodeIndex: 0 }]);
    await openCanvas(s, '.react-flow__node-shotNode');

    // Expand the first shot and pick 12 seconds in its duration select, as a user would.
    const picked = await s.run<string>(`
      const node = document.querySelector('.react-flow__node[data-id="shot-w1-ep1-shot-0"]');
      node.querySelector('.cursor-pointer').click();
      let select = null;
      for (let i = 0; i < 100 && !select; i++) {
        await new Promise((r) => setTimeout(r, 50));
        select = [...node.querySelectorAll('label')].find((l) => l.textContent.startsWith('时长'))?.querySelector('select');
      }
      select.value = '12';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      return select.value;`);
    expect(picked).toBe('12');
    await until('the edit to be stored', async () =>
      (await storedBoards(s))?.[0]?.episodes[0].shots[0].duration === 12 ? true : undefined,
    );
    writeFileSync(screenshotPath('canvas-window'), await s.screenshot());
    await closeApp();

    s = await startApp(localAppData);
    await openCanvas(s, '.react-flow__node-shotNode');
    const shown = await s.run<{ boards: string[]; status: string; duration: string | null }>(`
      const node = document.querySelector('.react-flow__node[data-id="shot-w1-ep1-shot-0"]');
      return {
        boards: [...document.querySelectorAll('[data-board-id]')].map((e) => e.getAttribute('data-board-id')),
        status: document.querySelector('[data-canvas-status]').textContent,
        duration: node.querySelector('.cursor-pointer').textContent.match(/(\\d+)s/)?.[1] ?? null,
      };`);
    expect(shown.boards).toEqual(['w1', 'w2']);
    expect(shown.status).toContain('演示项目 w1');
    expect(shown.duration).toBe('12');
  });

  it('in file mode write an image to the media folder and show it from there after a restart', async () => {
    const localAppData = tempFolder('sivelo-canvas-files-');
    const mediaRoot = tempFolder('sivelo-media-');
    const picture = pngDataUrl(32, 24, [200, 40, 40]);
    const drawing = `data:image/svg+xml;base64,${Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="red"/></svg>').toString('base64')}`;
    const board = demoBoard('f1', { characters: 0, scenes: 0, props: 0, shots: 1, tasks: 0, images: 0 });
    board.episodes[0].imageNodes = [
      { id: 'pic', name: '海报', imageUrl: picture },
      { id: 'svg', name: '图标', imageUrl: drawing },
    ];

    let s = await startApp(localAppData);
    await openPage(s, '/', '#root > *');
    await s.run(
      `localStorage.setItem('quillery-settings', JSON.stringify({ storageLocation: 'local', storagePath: args[2] }));
       ${SEED_BOARDS_SCRIPT}`,
      [JSON.stringify([board]), { projectId: 'f1', episodeIndex: 0 }, mediaRoot],
    );
    await openCanvas(s, '.react-flow__node-imageNode');

    // The save right after the load writes both images through the host.
    const stored = await until('the images to be stored as files', async () => {
      const nodes = (await storedBoards(s))?.[0]?.episodes[0].imageNodes as { imageUrl: string }[] | undefined;
      return nodes?.every((n) => n.imageUrl.startsWith('file:')) ? nodes.map((n) => n.imageUrl) : undefined;
    });
    const imagesDir = join(mediaRoot, 'sivelo-creator', 'media', 'images');
    const files = readdirSync(imagesDir).sort();
    expect(files).toHaveLength(2);
    expect(files.map((f) => f.split('.').pop()).sort()).toEqual(['png', 'svg']);
    const pngFile = join(imagesDir, files.find((f) => f.endsWith('.png'))!);
    expect(stored).toContain(`file:${pngFile}`);
    expect(readFileSync(pngFile).toString('base64')).toBe(picture.split(',')[1]);
    await closeApp();

    s = await startApp(localAppData);
    await openCanvas(s, '.react-flow__node-imageNode');
    const shown = await s.run<{ src: string; shown: boolean }[]>(`
      const images = () => [...document.querySelectorAll('.react-flow__node-imageNode img')];
      for (let i = 0; i < 100 && !images().every((img) => img.complete && img.naturalWidth > 0); i++) {
        await new Promise((r) => setTimeout(r, 50));
      }
      return images().map((img) => ({ src: img.getAttribute('src'), shown: img.naturalWidth > 0 }));`);
    // A drawing read back as anything but SVG would not decode.
    expect(shown).toEqual([
      { src: picture, shown: true },
      { src: drawing, shown: true },
    ]);
    // Nothing was written twice: the stored references are those of the first run.
    expect(readdirSync(imagesDir)).toHaveLength(2);
    expect((await storedBoards(s))[0].episodes[0].imageNodes.map((n: { imageUrl: string }) => n.imageUrl)).toEqual(stored);
  });

  it('takes two image files dropped from the desktop as exactly two image nodes at the drop point', async () => {
    const localAppData = tempFolder('sivelo-canvas-drop-');
    const files = tempFolder('sivelo-drop-files-');
    const paths = [join(files, '海报.png'), join(files, '说明.txt'), join(files, 'night sky.PNG')];
    writeFileSync(paths[0], Buffer.from(pngDataUrl(120, 80, [220, 60, 60]).split(',')[1], 'base64'));
    writeFileSync(paths[1], '不是图片');
    writeFileSync(paths[2], Buffer.from(pngDataUrl(60, 90, [60, 60, 220]).split(',')[1], 'base64'));
    const board = demoBoard('d1', { characters: 1, scenes: 0, props: 0, shots: 2, tasks: 0, images: 0, imageSide: 48 });

    const s = await startApp(localAppData);
    await openPage(s, '/', '#root > *');
    await s.run(SEED_BOARDS_SCRIPT, [JSON.stringify([board]), { projectId: 'd1', episodeIndex: 0 }]);
    await openCanvas(s, '.react-flow__node-shotNode');

    const at = { x: 760, y: 420 };
    const origin = await s.run<{ x: number; y: number; ratio: number }>(`
      const origin = await window.__SIVELO__.invoke('plugin:window|inner_position');
      return { ...origin, ratio: window.devicePixelRatio };`);
    await new Promise<void>((resolveDrop, reject) => {
      execFile(
        join(buildDir, 'tests', 'drop_files'),
        [String(origin.x + at.x * origin.ratio), String(origin.y + at.y * origin.ratio), ...paths],
        { env: { ...process.env, DISPLAY: display.name }, timeout: 20_000 },
        (error, _stdout, stderr) => (error ? reject(new Error(`drop_files: ${stderr}`)) : resolveDrop()),
      );
    });
    const images = `return [...document.querySelectorAll('.react-flow__node-imageNode')].map((n) => {
        const r = n.getBoundingClientRect();
        return { name: n.querySelector('p').textContent, x: r.x, y: r.y, shown: n.querySelector('img').naturalWidth > 0 };
      });`;
    await until('the dropped images', async () => ((await s.run<unknown[]>(images)).length >= 2 ? true : undefined));
    await new Promise((r) => setTimeout(r, 800)); // a second handling of the drop would have landed by now
    const shown = await s.run<{ name: string; x: number; y: number; shown: boolean }[]>(images);
    const zoom = await s.run<number>(`return new DOMMatrix(getComputedStyle(document.querySelector('.react-flow__viewport')).transform).a;`);
    expect(shown.map((n) => [n.name, n.shown])).toEqual([
      ['海报', true],
      ['night sky', true],
    ]);
    expect(Math.abs(shown[0].x - at.x)).toBeLessThanOrEqual(1);
    expect(Math.abs(shown[0].y - at.y)).toBeLessThanOrEqual(1);
    expect(shown[1].x - shown[0].x).toBeCloseTo(40 * zoom, 0);
    expect(shown[1].y - shown[0].y).toBeCloseTo(40 * zoom, 0);
    writeFileSync(screenshotPath('canvas-window-drop'), await s.screenshot());

    const episode = await until('the dropped images to be stored', async () => {
      const stored = (await storedBoards(s))?.[0]?.episodes[0];
      return stored?.imageNodes.length === 2 ? stored : undefined;
    });
    expect(episode.imageNodes.map((i: { imageUrl: string }) => i.imageUrl.slice(0, 23))).toEqual(['data:image/jpeg;base64,', 'data:image/jpeg;base64,']);

    // The shot's dialog as the web view draws it, with the mention list of a typed "@".
    const list = await s.run<string>(`
      document.querySelector('.react-flow__node[data-id="shot-d1-ep1-shot-0"] .cursor-pointer')
        .dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      let area = null;
      for (let i = 0; i < 100 && !area; i++) {
        await new Promise((r) => setTimeout(r, 50));
        area = document.querySelector('[role="dialog"] textarea');
      }
      area.focus();
      const value = area.value + '\\n人物：@';
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, value);
      area.setSelectionRange(value.length, value.length);
      area.dispatchEvent(new Event('input', { bubbles: true }));
      let list = null;
      for (let i = 0; i < 100 && !list; i++) {
        await new Promise((r) => setTimeout(r, 50));
        list = document.querySelector('[data-mention-list]');
      }
      await Promise.all(document.querySelector('[role="dialog"]').getAnimations().map((a) => a.finished));
      return list.textContent;`);
    expect(list).toBe('无匹配的已连线图片（先把图片节点拖线连到该分镜）');
    writeFileSync(screenshotPath('canvas-window-dialog'), await s.screenshot());
  });
});
