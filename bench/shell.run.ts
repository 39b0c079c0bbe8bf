// The desktop shell's benchmark, in one run (bench/shell.sh starts it), each figure against a
// baseline measured in the same run:
// - start-up: the application against WebKitGTK's MiniBrowser loading the same built interface
//   from tests/asset_server, the runs interleaved. Both windows open at 1024x768 and both are timed
//   from their process's start to the interface's first paint, phase by phase: start (process
//   start to the page's navigation start), page (to DOMContentLoaded) and paint (to the first
//   paint). Each gets its page as soon as it can take one: the application loads its own at
//   start; MiniBrowser, which opens no page of its own under automation, is sent to it by the
//   driver the moment its session exists, so its start phase includes that step;
// - the round trip of a trivial command from the page (1,000 calls);
// - stream_chat chunks through the real window against the same stream consumed in process
//   (bench/stream_chat_bench --once), consumer-bound (the server writes the whole stream at
//   once), the runs interleaved;
// - the window's answers while 200 saves of a 2 MB chapter run, against its answers at rest;
// - the page-side bridge's encoding of a 1 MB argument against plain JSON.stringify, in the
//   window's own script engine.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { buildDir, repoRoot, startAssetServer, type AssetServer } from '../e2e/support/browser';
import {
  appBinary,
  appProcesses,
  type Display,
  processStartTime,
  type Session,
  startDriver,
  startXvfb,
} from '../e2e/support/window';

const runs = Number(process.env.SIVELO_BENCH_RUNS ?? 5);
const chunks = Number(process.env.SIVELO_BENCH_CHUNKS ?? 20_000);
const miniBrowser = process.env.MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// The page-side bridge whose encoding is measured (another copy may be named to compare).
const coreScript = process.env.SIVELO_BENCH_CORE_JS ?? join(repoRoot, 'src/main/shell/scripts/core.js');
const windowSize = { width: 1024, height: 768 };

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
const folder = () => {
  const made = mkdtempSync(join(tmpdir(), 'sivelo-bench-'));
  folders.push(made);
  return made;
};

beforeAll(async () => {
  display = await startXvfb();
  assets = await startAssetServer();
});

afterAll(async () => {
  assets?.close();
  await display?.close();
  for (const made of folders) rmSync(made, { recursive: true, force: true });
  console.log(`\n${report.join('\n')}`);
});

interface Phases {
  toNavigation: number; // process start to the page's navigation start
  toDomReady: number; // navigation start to DOMContentLoaded handled
  toPaint: number; // DOMContentLoaded to the first paint of the rendered interface
  total: number;
  size: string;
}

// Waits for the interface to render, then answers the page's own times as wall-clock times.
function pageTimes(session: Session) {
  return session.run<{ origin: number; domReady: number; paint: number; size: string }>(`
    const root = document.getElementById('root');
    while (!root || !root.childElementCount) await new Promise((r) => setTimeout(r, 5));
    await new Promise((r) => requestAnimationFrame(() => r()));
    const navigation = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByType('paint')[0];
    const origin = performance.timeOrigin;
    return {
      origin,
      domReady: origin + (navigation ? navigation.domContentLoadedEventEnd : performance.now()),
      paint: origin + (paint ? paint.startTime : performance.now()),
      size: innerWidth + 'x' + innerHeight,
    };`);
}

async function startUp(binary: string, args: string[], url?: string): Promise<Phases> {
  const localAppData = folder();
  const driver = await startDriver({
    display: display.name,
    localAppData,
    env: { SIVELO_WINDOW_SIZE: `${windowSize.width}x${windowSize.height}` },
  });
  try {
    const session = await driver.newSession({ binary, args });
    if (url) await session.navigate(url);
    const times = await pageTimes(session);
    const [pid] = appProcesses(localAppData, binary);
    const started = processStartTime(pid);
    await session.close();
    // The first paint may come before DOMContentLoaded is handled; a phase is never negative.
    const domReady = Math.min(times.domReady, times.paint);
    return {
      toNavigation: times.origin - started,
      toDomReady: domReady - times.origin,
      toPaint: times.paint - domReady,
      total: times.paint - started,
      size: times.size,
    };
  } finally {
    await driver.close();
  }
}

it('start-up to the first paint of the interface', async () => {
  const app: Phases[] = [];
  const reference: Phases[] = [];
  for (let i = 0; i <= runs; i++) {
    const a = await startUp(appBinary, []);
    const m = await startUp(miniBrowser, ['--automation'], `${assets.url}/`);
    if (i === 0) continue; // warm-up
    app.push(a);
    reference.push(m);
  }
  const phase = (list: Phases[], key: keyof Omit<Phases, 'size'>) => median(list.map((p) => p[key])).toFixed(0);
  const line = (name: string, list: Phases[]) =>
    `${name} ${phase(list, 'total')} ms = start ${phase(list, 'toNavigation')} + page ${phase(list, 'toDomReady')} + paint ${phase(list, 'toPaint')} ms (viewport ${list[0].size})`;
  say(`start-up, process start to first paint (medians of ${runs}, interleaved):`);
  say(`  ${line('app:        ', app)}`);
  say(`  ${line('MiniBrowser:', reference)}`);
  const ratio = median(app.map((p) => p.total)) / median(reference.map((p) => p.total));
  const pageRatio =
    median(app.map((p) => p.toDomReady + p.toPaint)) / median(reference.map((p) => p.toDomReady + p.toPaint));
  say(`  ratio:       ${ratio.toFixed(3)} in all (target <= 1.2); ${pageRatio.toFixed(3)} from navigation start to paint`);
  expect(ratio).toBeGreaterThan(0);
});

// One relay call in process, the same stream: its time to the answer (the connection's end).
function inProcess(url: string): { ms: number; events: number } {
  const run = spawnSync(join(buildDir, 'bench', 'stream_chat_bench'), ['--once', url], {
    encoding: 'utf8',
    env: { ...process.env, no_proxy: '*', NO_PROXY: '*' },
  });
  const match = /^([\d.]+) (\d+)$/.exec(run.stdout.trim());
  expect(match, run.stdout + run.stderr).not.toBeNull();
  return { ms: Number(match![1]), events: Number(match![2]) };
}

it('round trips, streams and saves through the real window; the bridge encoding', async () => {
  const driver = await startDriver({ display: display.name, localAppData: folder() });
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
    const url = `http://127.0.0.1:${port}/batched/v1/chat/completions`;
    const session = await driver.newSession();
    await session.setTimeouts({ script: 600_000 });
    await pageTimes(session);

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

    // Consumer-bound: the whole stream is there at once and the page takes every chunk.
    const windowTimes: number[] = [];
    const processTimes: number[] = [];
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
      const local = inProcess(url);
      expect(local.events).toBe(chunks);
      if (i === 0) continue;
      windowTimes.push(result.ms);
      processTimes.push(local.ms);
    }
    const chunkRatio = median(windowTimes) / median(processTimes);
    const added = ((median(windowTimes) - median(processTimes)) * 1000) / chunks;
    say(`${chunks} stream_chat chunks, consumer-bound (medians of ${runs}, interleaved):`);
    say(`  window ${median(windowTimes).toFixed(1)} ms, in process ${median(processTimes).toFixed(1)} ms; ` +
      `the window adds ${added.toFixed(2)} us a chunk`);
    say(`  ratio:       ${chunkRatio.toFixed(3)} (target <= 2)`);

    // The window answers while records are saved: 200 updates of a 2 MB chapter one after
    // another, as an autosave makes them, and meanwhile a call that the window's own thread
    // answers (an unknown command), every few milliseconds.
    const saves = await session.run<{ rest: number[]; during: number[]; savesMs: number }>(`
      const ping = async () => {
        const start = performance.now();
        await window.__SIVELO__.invoke('no_such_command', {}).catch(() => {});
        return performance.now() - start;
      };
      const rest = [];
      for (let i = 0; i < 200; i++) rest.push(await ping());
      const project = await window.__SIVELO__.invoke('create_project', { input: { name: 'bench' } });
      const chapter = await window.__SIVELO__.invoke('create_chapter', { projectId: project, title: '一', content: '' });
      const content = '雨夜里她推开门。'.repeat(Math.ceil((2 << 20) / 24)).slice(0, (2 << 20) / 3);
      let saving = true;
      const during = [];
      const pinging = (async () => {
        while (saving) {
          during.push(await ping());
          await new Promise((r) => setTimeout(r, 2));
        }
      })();
      const start = performance.now();
      for (let i = 0; i < 200; i++) {
        await window.__SIVELO__.invoke('update_chapter', { id: chapter, content: content + i });
      }
      const savesMs = performance.now() - start;
      saving = false;
      await pinging;
      return { rest, during, savesMs };`);
    const rest = median(saves.rest);
    say(`the window during 200 saves of a 2 MB chapter (${(saves.savesMs / 1000).toFixed(1)} s of saving):`);
    say(`  answers at rest: median ${rest.toFixed(1)} ms; during the saves: median ${median(saves.during).toFixed(1)} ms, ` +
      `p99 ${percentile(saves.during, 99).toFixed(1)} ms, longest ${Math.max(...saves.during).toFixed(1)} ms (${saves.during.length} answers)`);
    const oneSave = saves.savesMs / 200;
    say(`  ratio of the median answer to one save (${oneSave.toFixed(1)} ms): ${(median(saves.during) / oneSave).toFixed(3)} ` +
      `(near 1: answers wait for the saves; near 0: the window answers while they run)`);

    // The page-side bridge's encoding of one call with a 1 MB chapter, in the window's engine: its
    // script in a page scope of its own, timed to the text it posts, against JSON.stringify of
    // the same message.
    const encoding = await session.execute<{ bridge: number; plain: number }>(
      `const posted = [];
      const scope = { crypto: window.crypto, __SIVELO_POST__: (text) => posted.push(performance.now()) };
      (function (window, setTimeout) {
        ${readFileSync(coreScript, 'utf8')}
      })(scope, () => {});
      const chapter = '第一章 雨夜。她推开门，风把灯吹得摇晃。"你来了？"他问。'.repeat(Math.ceil((1 << 20) / 30)).slice(0, 1 << 20);
      const args = { projectId: 'p', title: '第一章', content: chapter };
      const blocks = 15, each = 10, bridge = [], plain = [];
      for (let b = 0; b < blocks; b++) {
        let start = performance.now();
        for (let i = 0; i < each; i++) JSON.stringify({ id: i, doc: 'x', cmd: 'update_chapter', args });
        plain.push((performance.now() - start) / each);
        posted.length = 0;
        start = performance.now();
        for (let i = 0; i < each; i++) scope.__SIVELO__.invoke('update_chapter', args);
        bridge.push((posted[each - 1] - start) / each);
      }
      const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[s.length >> 1]; };
      return { bridge: median(bridge.slice(3)), plain: median(plain.slice(3)) };`,
    );
    say(`the bridge's encoding of a 1 MB argument: ${encoding.bridge.toFixed(2)} ms, ` +
      `JSON.stringify ${encoding.plain.toFixed(2)} ms`);
    say(`  ratio:       ${(encoding.bridge / encoding.plain).toFixed(3)} (target <= 2)`);
    await session.close();
  } finally {
    server.stdin?.end();
    server.kill();
    await driver.close();
  }
});
