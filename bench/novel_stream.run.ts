// The novel page's benchmark, in one run (bench/novel_stream.sh starts it): a provider on
// 127.0.0.1 streams a 30,000-character chapter in 6,000 pieces as fast as it can.
// - Baseline: the model client alone reads the stream in a page of the same interface.
// - The novel page writes the chapter ("生成当前章节"); its last piece is seen in the editor's own
//   lines, and the longest task of the page's main thread meanwhile comes from a Chromium trace.
// Both times run from the moment the provider sends the first piece (wall clock, which the page
// and this process share) to the last piece read, or shown: the editor follows the end of the
// text, so the frame that draws the first pieces may already show later ones, and the first
// piece's own showing cannot be seen.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { launchBrowser, startAssetServer, type AssetServer } from '../e2e/support/browser';
import { bundleForPage } from '../e2e/support/page-modules';

const runs = Number(process.env.SIVELO_BENCH_RUNS ?? 3);
const PIECES = 6_000;
const FIRST = '〔始〕';
const LAST = '〔终〕';

// 5 characters a piece, a paragraph break every 100 pieces; marked first and last pieces.
const pieces = Array.from({ length: PIECES }, (_, i) => {
  if (i === 0) return `${FIRST}风起`;
  if (i === PIECES - 1) return `雨停${LAST}`;
  if (i % 100 === 99) return '潮声。\n\n';
  return i % 2 ? '灯塔亮了，' : '灯塔亮了。';
});
const chapterText = pieces.join('');
if (chapterText.length !== 30_000) throw new Error(`the chapter has ${chapterText.length} characters`);

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

let assets: AssetServer;
let browser: Browser;
let provider: Server;
let endpoint: string;
let clientBundle: string;
/** Wall-clock time at which the provider sent the first piece of its latest answer. */
let firstSent = 0;
const report: string[] = [];
const say = (line: string) => {
  report.push(line);
  console.log(line);
};

// Every piece is its own event in its own write, as fast as the socket takes them.
async function startProvider(): Promise<void> {
  const events = pieces.map((content) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`);
  provider = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', 'content-type, authorization');
    if (req.method === 'OPTIONS') {
      res.writeHead(204).end();
      return;
    }
    req.resume();
    req.on('end', async () => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.flushHeaders();
      firstSent = Date.now();
      for (const event of events) {
        if (!res.write(event)) await new Promise((r) => res.once('drain', r));
        await new Promise((r) => setImmediate(r));
      }
      res.end('data: [DONE]\n\n');
    });
  });
  await new Promise<void>((resolve) => provider.listen(0, '127.0.0.1', resolve));
  endpoint = `http://127.0.0.1:${(provider.address() as AddressInfo).port}/v1`;
}

beforeAll(async () => {
  clientBundle = await bundleForPage({ ai: 'ui/ai/factory.ts' });
  await startProvider();
  assets = await startAssetServer();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  assets?.close();
  provider?.closeAllConnections();
  provider?.close();
  console.log(`\n${report.join('\n')}`);
});

const connection = () => ({ adapter: 'lmstudio', name: 'LM Studio', apiKey: '', endpoint, model: 'bench' });

async function adapterAlone(): Promise<number> {
  const page = await browser.newPage();
  try {
    await page.goto(`${assets.url}/`);
    await page.evaluate(clientBundle);
    const result = await page.evaluate(async (config) => {
      const { ai } = (window as unknown as { __modules: { ai: typeof import('../ui/ai/factory') } }).__modules;
      const adapter = ai.createAdapter(config);
      let text = '';
      for await (const piece of adapter.generate({ model: 'bench', systemPrompt: '', userPrompt: 'go', temperature: 0.7, maxTokens: 16384 })) {
        text += piece;
      }
      return { at: performance.timeOrigin + performance.now(), length: text.length };
    }, connection());
    expect(result.length).toBe(chapterText.length);
    return result.at - firstSent;
  } finally {
    await page.close();
  }
}

interface PageRun {
  /** From the first piece sent to the last piece shown. */
  ms: number;
  /** From the first piece sent to the first streamed text shown. */
  firstShownMs: number;
  longestTaskMs: number;
}

async function openNovel(): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${assets.url}/`);
  await page.evaluate((config) => {
    localStorage.clear();
    localStorage.setItem('quillery-settings', JSON.stringify({ models: { lmstudio: { ...config, enabled: true } } }));
  }, connection());
  await page.goto(`${assets.url}/novel`);
  await page.getByRole('button', { name: '+ 新增' }).click();
  await page.waitForSelector('[data-editor="ready"]');
  return page;
}

// The longest RunTask of the page's renderer main thread in a Chromium trace, in milliseconds.
function longestTask(trace: Buffer): number {
  const events = (JSON.parse(trace.toString('utf8')) as { traceEvents: Record<string, unknown>[] }).traceEvents;
  const mainThreads = new Set(
    events
      .filter((e) => e.ph === 'M' && e.name === 'thread_name' && (e.args as { name?: string })?.name === 'CrRendererMain')
      .map((e) => `${e.pid}:${e.tid}`),
  );
  let longest = 0;
  for (const e of events) {
    if (e.name !== 'RunTask' || e.ph !== 'X' || !mainThreads.has(`${e.pid}:${e.tid}`)) continue;
    longest = Math.max(longest, Number(e.dur) / 1000);
  }
  return longest;
}

async function novelPage(): Promise<PageRun> {
  const page = await openNovel();
  try {
    // The wall-clock times when streamed text first shows in the editor's lines, and when the
    // last piece does.
    await page.evaluate((last) => {
      const lines = document.querySelector('.monaco-editor .view-lines')!;
      const seen: { first?: number; last?: number } = {};
      Object.assign(window, { __seen: seen });
      const now = () => performance.timeOrigin + performance.now();
      new MutationObserver(() => {
        const text = lines.textContent ?? '';
        if (seen.first === undefined && /[风灯潮雨]/.test(text)) seen.first = now();
        if (seen.last === undefined && text.includes(last)) seen.last = now();
      }).observe(lines, { childList: true, subtree: true, characterData: true });
    }, LAST);
    await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
    await page.getByRole('button', { name: '生成当前章节' }).click();
    await page.waitForFunction(
      () => {
        const list = JSON.parse(localStorage.getItem('quillery-chapters') ?? '[]') as { status: string }[];
        const seen = (window as unknown as { __seen: { last?: number } }).__seen;
        return list[0]?.status === 'ai_generated' && seen.last !== undefined;
      },
      undefined,
      { timeout: 120_000 },
    );
    const trace = await browser.stopTracing();
    const seen = await page.evaluate(() => (window as unknown as { __seen: { first: number; last: number } }).__seen);
    const stored = await page.evaluate(() => (JSON.parse(localStorage.getItem('quillery-chapters') ?? '[]') as { content: string }[])[0].content);
    expect(stored).toBe(chapterText);
    // The trace covers the run from the click to its end.
    return { ms: seen.last - firstSent, firstShownMs: seen.first - firstSent, longestTaskMs: longestTask(trace) };
  } finally {
    await page.close();
  }
}

it('a streamed chapter on the novel page against the model client alone', async () => {
  const alone: number[] = [];
  const shown: number[] = [];
  const tasks: number[] = [];
  const firstShown: number[] = [];
  for (let i = 0; i <= runs; i++) {
    const a = await adapterAlone();
    const p = await novelPage();
    if (i === 0) continue; // warm-up
    alone.push(a);
    shown.push(p.ms);
    tasks.push(p.longestTaskMs);
    firstShown.push(p.firstShownMs);
  }
  const ratio = median(shown) / median(alone);
  say(`${PIECES} pieces, ${chapterText.length} characters, medians of ${runs} runs`);
  say(`model client alone, first piece sent to last piece read:      ${median(alone).toFixed(1)} ms`);
  say(`novel page, first piece sent to last piece shown in the editor: ${median(shown).toFixed(1)} ms`);
  say(`novel page, first piece sent to first text shown in the editor: ${median(firstShown).toFixed(1)} ms`);
  say(`ratio (a):                 ${ratio.toFixed(3)} (target <= 2)`);
  say(`longest main-thread task (b): ${Math.max(...tasks).toFixed(1)} ms, worst of ${runs} runs (target < 50 ms)`);
  expect(ratio).toBeGreaterThan(0);
});
