// The canvas in the real window: boards and an edit made on the board survive a restart of the
// application, and with media kept as local files an image on the board becomes a file in the
// media folder through the host and comes back from it after a restart.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { screenshotPath } from '../support/browser';
import { demoBoard, pngDataUrl, READ_BOARDS_SCRIPT, SEED_BOARDS_SCRIPT } from '../support/canvas-boards';
import { openPage } from '../support/page-modules';
import { type Display, type Driver, type Session, startDriver, startXvfb } from '../support/window';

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

async function until<T>(what: string, probe: () => Promise<T | undefined>, ms = 15_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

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
});
