// The desktop shell's benchmark, in one run (bench/shell.sh starts it):
// - start-up to the interface's first paint, the application against WebKitGTK's MiniBrowser
//   loading the same built interface from tests/asset_server, both through WebKitWebDriver;
// - the round trip of a trivial command from the page (median and p99 over 1,000 calls);
// - 20,000 stream_chat chunks through the real window against the same stream consumed in
//   process (bench/stream_chat_bench), both from bench/sse_bench_server.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { buildDir, startAssetServer, type AssetServer } from '../e2e/support/browser';
import { type Display, type Session, startDriver, startXvfb } from '../e2e/support/window';

const runs = Number(process.env.SIVELO_BENCH_RUNS ?? 5);
const chunks = Number(process.env.SIVELO_BENCH_CHUNKS ?? 20_000);
const miniBrowser =
  process.env.MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const report: string[] = [];
const say = (line: string) => {
  report.push(line);
  console.log(line);
};

let display: Display;
let assets: AssetServer;
const folders: string[] = [];

beforeAll(async () => {
  display = await startXvfb();
  assets = await startAssetServer();
});

afterAll(async () => {
  assets?.close();
  await display?.close();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
  console.log(`\n${report.join('\n')}`);
});

// Wall-clock time (ms since the epoch) of the page's first paint, once the interface rendered.
async function firstPaint(session: Session): Promise<number> {
  return session.run<number>(`
    const root = document.getElementById('root');
    while (!root || !root.childElementCount) await new Promise((r) => setTimeout(r, 5));
    const paint = performance.getEntriesByType('paint')[0];
    await new Promise((r) => requestAnimationFrame(() => r()));
    return performance.timeOrigin + (paint ? paint.startTime : performance.now());`);
}

async function startUp(binary: string, args: string[], url?: string): Promise<number> {
  const localAppData = mkdtempSync(join(tmpdir(), 'sivelo-bench-'));
  folders.push(localAppData);
  const driver = await startDriver({ display: display.name, localAppData });
  try {
    const started = Date.now();
    const session = await driver.newSession({ binary, args });
    if (url) await session.navigate(url);
    const painted = await firstPaint(session);
    await session.close();
    return painted - started;
  } finally {
    await driver.close();
  }
}

it('start-up to the first paint of the interface', async () => {
  const app: number[] = [];
  const reference: number[] = [];
  for (let i = 0; i <= runs; i++) {
    const a = await startUp(join(buildDir, 'sivelo-creator'), []);
    const m = await startUp(miniBrowser, ['--automation'], `${assets.url}/`);
    if (i === 0) continue; // warm-up
    app.push(a);
    reference.push(m);
  }
  const ratio = median(app) / median(reference);
  say(`start-up to first paint:  app ${median(app).toFixed(0)} ms, MiniBrowser ${median(reference).toFixed(0)} ms (medians of ${runs})`);
  say(`start-up ratio:           ${ratio.toFixed(3)} (target <= 1.2)`);
  expect(ratio).toBeGreaterThan(0);
});

it('round trip of a command and a stream through the real window', async () => {
  const localAppData = mkdtempSync(join(tmpdir(), 'sivelo-bench-'));
  folders.push(localAppData);
  const driver = await startDriver({ display: display.name, localAppData });
  const server = spawn(join(buildDir, 'bench', 'sse_bench_server'), [String(chunks)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  try {
    const port = await new Promise<number>((resolvePort, reject) => {
      server.once('error', reject);
      createInterface({ input: server.stdout! }).once('line', (line) => {
        const match = /^PORT (\d+)$/.exec(line);
        if (match) resolvePort(Number(match[1]));
        else reject(new Error(`sse_bench_server said: ${line}`));
      });
    });
    const url = `http://127.0.0.1:${port}/v1/chat/completions`;
    const session = await driver.newSession();
    await session.setTimeouts({ script: 600_000 });
    await firstPaint(session);

    // The page's clock ticks in whole milliseconds, so calls are timed in blocks of ten: each
    // sample is the mean of ten sequential round trips (100 samples, 1,000 calls).
    const times = await session.run<number[]>(`
      const times = [];
      for (let i = 0; i < 110; i++) {
        const start = performance.now();
        for (let j = 0; j < 10; j++) await window.__SIVELO__.invoke('list_projects', {});
        if (i >= 10) times.push((performance.now() - start) / 10);
      }
      return times;`);
    say(
      `round trip (list_projects): median ${median(times).toFixed(3)} ms, p99 ${percentile(times, 99).toFixed(3)} ms ` +
        `(1,000 calls in blocks of 10; target: median < 1 ms)`,
    );

    const windowTimes: number[] = [];
    for (let i = 0; i <= runs; i++) {
      const result = await session.run<{ ms: number; received: number; length: number }>(
        `
        let received = 0;
        const channel = new window.__SIVELO__.Channel();
        channel.onmessage = () => { received++; };
        const request = { url: args[0], apiKey: '', model: 'bench', systemPrompt: '', userPrompt: 'go',
                          temperature: 0.7, maxTokens: 100000, extraBody: {} };
        const start = performance.now();
        const text = await window.__SIVELO__.invoke('stream_chat', { request, onChunk: channel });
        return { ms: performance.now() - start, received, length: text.length };`,
        [url],
      );
      expect(result.received).toBe(chunks);
      if (i > 0) windowTimes.push(result.ms);
    }
    await session.close();

    const inProcess = spawnSync(join(buildDir, 'bench', 'stream_chat_bench'), [url, String(runs)], {
      encoding: 'utf8',
      env: { ...process.env, no_proxy: '*', NO_PROXY: '*' },
    });
    const match = /stream_chat \(in process\):\s+([\d.]+) ms/.exec(inProcess.stdout);
    expect(match, inProcess.stdout + inProcess.stderr).not.toBeNull();
    const baseline = Number(match![1]);
    const ratio = median(windowTimes) / baseline;
    say(`${chunks} stream_chat chunks: window ${median(windowTimes).toFixed(1)} ms, in process ${baseline.toFixed(1)} ms (medians of ${runs})`);
    say(`chunk ratio:              ${ratio.toFixed(3)} (target <= 2)`);
  } finally {
    server.stdin?.end();
    server.kill();
    await driver.close();
  }
});
