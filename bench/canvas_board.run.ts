// The canvas page's benchmark in headless Chromium, in one run (bench/canvas_board.sh starts it):
// - a board of 500 nodes whose images are files (file mode, with a fake host in the page) loads
//   and renders, against a board with nothing on it; printed as the ratio of the two load times;
// - a scripted pan of that board for 3 s: the frame rate;
// - keystrokes into a shot field, each with the save it starts: the longest main-thread block;
// - the same keystrokes in browser storage with 20 MB of inline images, as information.
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { PNG } from 'pngjs';
import { build } from 'vite';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { mapBoardMedia } from '../ui/canvas/media';
import type { Board } from '../ui/canvas/types';
import { launchBrowser, repoRoot } from '../e2e/support/browser';
import { demoBoard, SEED_BOARDS_SCRIPT } from '../e2e/support/canvas-boards';

const runs = Number(process.env.SIVELO_BENCH_RUNS ?? 5);
const keystrokes = Number(process.env.SIVELO_BENCH_KEYS ?? 20);
const PAN_MS = 3000;
const MEDIA_DIR = '/bench/media/images';
const VIEWPORT = { width: 1600, height: 1000 };

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const report: string[] = [];
const say = (line: string) => {
  report.push(line);
  console.log(line);
};

let outDir: string;
let server: Server;
let origin: string;
let browser: Browser;
/** What the next scenario's page puts into its storage: [boards as JSON text, selection, settings]. */
let seed = '[]';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.eot': 'application/vnd.ms-fontobject',
  '.svg': 'image/svg+xml',
};

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'canvas-bench-'));
  await build({
    configFile: false,
    root: repoRoot,
    base: '/',
    logLevel: 'silent',
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, rollupOptions: { input: join(repoRoot, 'bench', 'canvas_board.html') } },
  });
  server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    if (path === '/seed') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(seed);
      return;
    }
    if (path === '/blank') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end('<!doctype html><title>blank</title>');
      return;
    }
    const file = path === '/' ? 'bench/canvas_board.html' : path.slice(1);
    try {
      const body = readFileSync(join(outDir, file));
      res.writeHead(200, {
        'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
        // The application's own rules for what a page may load.
        'Content-Security-Policy':
          "default-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'; connect-src 'self' http://127.0.0.1:* ws://127.0.0.1:*",
      });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  server?.close();
  rmSync(outDir, { recursive: true, force: true });
  console.log(`\n${report.join('\n')}`);
});

/** The page-side fake of the host's media commands over the given files (path → base64). */
function fakeHostScript(files: Record<string, string>): string {
  return `(() => {
    const files = new Map(Object.entries(${JSON.stringify(files)}));
    let count = 0;
    window.__SIVELO__ = {
      async invoke(command, args) {
        if (command === 'read_file_base64') {
          const body = files.get(args.path);
          if (body === undefined) throw '读取文件失败 ' + args.path;
          return body;
        }
        if (command === 'save_media_file') {
          const match = /^data:([^;,]*)[^,]*,(.*)$/s.exec(args.data);
          const path = '/bench/media/' + args.subdir + '/new-' + (++count) + '.png';
          files.set(path, match ? match[2] : args.data);
          return 'file:' + path;
        }
        if (command === 'resolve_media_file') throw '找不到媒体文件';
        throw 'unknown command ' + command;
      },
      Channel: class { constructor() { this.id = 0; this.onmessage = () => {}; } toJSON() { return '__CHANNEL__:0'; } close() {} },
      dialog: {}, fs: {}, shell: {},
    };
  })();`;
}

interface Scenario {
  context: BrowserContext;
  nodes: number;
}

/** A browser context whose storage holds `boards` (open: the first), with the host faked when `files` is given. */
async function scenario(boards: Board[], files: Record<string, string> | null, settings: unknown): Promise<Scenario> {
  const context = await browser.newContext({ viewport: VIEWPORT });
  if (files) await context.addInitScript({ content: fakeHostScript(files) });
  const page = await context.newPage();
  await page.goto(`${origin}/blank`);
  seed = JSON.stringify([JSON.stringify(boards), { projectId: boards[0].id, episodeIndex: 0 }, settings]);
  await page.evaluate(`(async () => {
    const args = await (await fetch('/seed')).json();
    localStorage.setItem('quillery-settings', JSON.stringify(args[2]));
    ${SEED_BOARDS_SCRIPT}
  })()`);
  await page.close();
  const e = boards[0].episodes[0];
  return { context, nodes: 3 + e.shots.length + e.videoGenTasks.length + e.imageNodes.length };
}

/** Opens the canvas and answers the time (ms since navigation) when every node and image is shown. */
async function load(s: Scenario): Promise<{ page: Page; ms: number }> {
  const page = await s.context.newPage();
  await page.goto(origin);
  await page.waitForFunction(
    (n) =>
      document.querySelectorAll('.react-flow__node').length === n &&
      [...document.querySelectorAll('img')].every((img) => img.complete && img.naturalWidth > 0),
    s.nodes,
    { polling: 'raf', timeout: 120_000 },
  );
  const ms = await page.evaluate(
    () => new Promise<number>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now())))),
  );
  return { page, ms };
}

/** A point of the board's empty background, where a drag pans. */
async function emptyPoint(page: Page): Promise<{ x: number; y: number }> {
  return page.evaluate(() => {
    const area = document.querySelector('[data-board-area]')!.getBoundingClientRect();
    for (let y = area.top + 20; y < area.bottom - 20; y += 10) {
      for (let x = area.left + 60; x < area.right - 260; x += 10) {
        if (document.elementFromPoint(x, y)?.classList.contains('react-flow__pane')) return { x, y };
      }
    }
    throw new Error('no empty spot on the board');
  });
}

async function pan(page: Page): Promise<{ fps: number; longestFrame: number }> {
  const start = await emptyPoint(page);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.evaluate(() => {
    const w = window as unknown as { __frames: { count: number; longest: number; last: number; on: boolean; t0: number } };
    w.__frames = { count: 0, longest: 0, last: performance.now(), on: true, t0: performance.now() };
    const tick = (now: number) => {
      const f = w.__frames;
      f.longest = Math.max(f.longest, now - f.last);
      f.last = now;
      f.count += 1;
      if (f.on) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const began = Date.now();
  while (Date.now() - began < PAN_MS) {
    const t = (Date.now() - began) / 1000;
    await page.mouse.move(start.x + 220 * Math.sin(t * 2), start.y + 120 * (1 - Math.cos(t * 2)));
    await new Promise((r) => setTimeout(r, 8));
  }
  const frames = await page.evaluate(() => {
    const f = (window as unknown as { __frames: { count: number; longest: number; t0: number; on: boolean } }).__frames;
    f.on = false;
    return { count: f.count, longest: f.longest, ms: performance.now() - f.t0 };
  });
  await page.mouse.up();
  return { fps: (frames.count * 1000) / frames.ms, longestFrame: frames.longest };
}

/** Types into the shot field; per keystroke, the longest main-thread block until its save ended. */
async function type(page: Page, count: number): Promise<number[]> {
  await page.focus('#bench-shot-field');
  await page.evaluate(() => {
    const w = window as unknown as { __beat: { max: number; last: number } };
    w.__beat = { max: 0, last: performance.now() };
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      w.__beat.max = Math.max(w.__beat.max, now - w.__beat.last);
      w.__beat.last = now;
      setTimeout(() => channel.port2.postMessage(0), 0);
    };
    channel.port2.postMessage(0);
  });
  const blocks: number[] = [];
  for (let i = 0; i < count + 2; i += 1) {
    const saves = await page.evaluate(() => {
      const w = window as unknown as { __beat: { max: number; last: number }; __bench: { saves: number } };
      w.__beat.max = 0;
      w.__beat.last = performance.now();
      return w.__bench.saves;
    });
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
    await page.waitForFunction((n) => (window as unknown as { __bench: { saves: number } }).__bench.saves > n, saves, { polling: 'raf' });
    const block = await page.evaluate(
      () =>
        new Promise<number>((r) =>
          requestAnimationFrame(() => requestAnimationFrame(() => r((window as unknown as { __beat: { max: number } }).__beat.max))),
        ),
    );
    if (i >= 2) blocks.push(block); // the first two warm up
  }
  return blocks;
}

/** The board with each distinct image moved into a file of the fake host. */
async function asFiles(board: Board): Promise<{ board: Board; files: Record<string, string> }> {
  const files: Record<string, string> = {};
  const paths = new Map<string, string>();
  const stored = await mapBoardMedia([board], (value) => {
    if (!value.startsWith('data:')) return value;
    let path = paths.get(value);
    if (!path) {
      path = `${MEDIA_DIR}/${paths.size}.png`;
      paths.set(value, path);
      files[path] = value.slice(value.indexOf(',') + 1);
    }
    return `file:${path}`;
  });
  return { board: stored[0], files };
}

const INLINE_BYTES = 20_000_000;

/** An incompressible PNG whose data URL is about `length` characters long. */
function noisePng(length: number): string {
  const side = Math.ceil(Math.sqrt((length * 0.75) / 3));
  const png = new PNG({ width: side, height: side });
  randomBytes(side * side * 4).copy(png.data);
  for (let i = 3; i < png.data.length; i += 4) png.data[i] = 255;
  return `data:image/png;base64,${PNG.sync.write(png, { colorType: 2 }).toString('base64')}`;
}

const SHAPE = { characters: 10, scenes: 8, props: 6, shots: 300, tasks: 120, images: 77, imageSide: 160 };

it('loads, pans and types on a board of 500 nodes', async () => {
  const full = await asFiles(demoBoard('big', SHAPE));
  const fileSettings = { storageLocation: 'local', storagePath: '/bench' };
  const big = await scenario([full.board], full.files, fileSettings);
  expect(big.nodes).toBe(500);
  const emptyBoard = demoBoard('empty', { characters: 0, scenes: 0, props: 0, shots: 0, tasks: 0, images: 0 });
  const empty = await scenario([emptyBoard], {}, fileSettings);

  const loads: { full: number[]; empty: number[] } = { full: [], empty: [] };
  for (let i = 0; i <= runs; i += 1) {
    for (const [name, s] of [['empty', empty], ['full', big]] as const) {
      const { page, ms } = await load(s);
      if (i > 0) loads[name].push(ms); // the first round warms up
      await page.close();
    }
  }
  say(`load and render, 500 nodes in file mode: ${median(loads.full).toFixed(0)} ms; empty board ${median(loads.empty).toFixed(0)} ms (medians of ${runs})`);
  say(`load ratio:                  ${(median(loads.full) / median(loads.empty)).toFixed(2)} (500 nodes / empty board)`);

  const { page } = await load(big);
  const panned = await pan(page);
  say(`pan for 3 s:                 ${panned.fps.toFixed(1)} frames/s, longest frame ${panned.longestFrame.toFixed(0)} ms (target >= 30 frames/s)`);
  const blocks = await type(page, keystrokes);
  const last = await page.evaluate(() => (window as unknown as { __bench: { lastSave: { ok: boolean } } }).__bench.lastSave);
  expect(last.ok).toBe(true);
  say(`keystroke with its save:     longest block ${Math.max(...blocks).toFixed(1)} ms, median ${median(blocks).toFixed(1)} ms over ${keystrokes} keys (file mode; target < 50 ms)`);
  await page.close();
  await big.context.close();
  await empty.context.close();
});

it('types on a board with 20 MB of inline images in browser storage', async () => {
  const board = demoBoard('inline', SHAPE);
  // Inline, every reference to an image is a copy of it: size the images so that all copies
  // together make 20 MB.
  let copies = 0;
  await mapBoardMedia([board], (value) => {
    if (value.startsWith('data:')) copies += 1;
    return value;
  });
  const perCopy = Math.floor(INLINE_BYTES / copies);
  const noise = new Map<string, string>();
  const heavy = (await mapBoardMedia([board], (value) => {
    if (!value.startsWith('data:')) return value;
    if (!noise.has(value)) noise.set(value, noisePng(perCopy));
    return noise.get(value)!;
  }))[0];
  const text = JSON.stringify([heavy]);
  const s = await scenario([heavy], null, { storageLocation: 'browser' });
  const { page } = await load(s);
  const blocks = await type(page, keystrokes);
  say(`keystroke with its save:     longest block ${Math.max(...blocks).toFixed(1)} ms, median ${median(blocks).toFixed(1)} ms (browser storage, ${(text.length / 1e6).toFixed(1)} MB stored; information)`);
  await page.close();
  await s.context.close();
});
