// The generation client in a real browser against the fake server on another origin: the
// cross-origin preflights, the multipart upload, the WebSocket and the missing-route fallback
// behave as they do in the web view.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { RESULT_VIDEO, startFakeComfy, type FakeComfy } from '../../tests/fixtures/comfy/fake-comfyui.mjs';
import { launchBrowser, repoRoot } from '../support/browser';

const TEMPLATE = JSON.stringify({
  '7': { class_type: 'RIV4EvirevazidEzedavur', inputs: {} },
  '11': { class_type: 'KSampler', inputs: { seed: 1 } },
  '12': { class_type: 'SaveVideo', inputs: { video: ['7', 0] } },
});

let browser: Browser;
let pageServer: Server;
let pageOrigin: string;

async function bundleClient(): Promise<string> {
  const dir = mkdtempSync(join(tmpdir(), 'generation-bundle-'));
  try {
    const entry = join(dir, 'entry.ts');
    const ui = join(repoRoot, 'ui', 'generation');
    writeFileSync(
      entry,
      `import * as client from ${JSON.stringify(join(ui, 'index.ts'))};\n` +
        `import { resetClient } from ${JSON.stringify(join(ui, 'state.ts'))};\n` +
        `Object.assign(window, { client: { ...client, resetClient } });\n`,
    );
    const result = await build({
      configFile: false,
      logLevel: 'silent',
      build: { write: false, minify: false, lib: { entry, formats: ['es'], fileName: 'client' } },
    });
    const outputs = Array.isArray(result) ? result : [result];
    const chunk = (outputs[0] as { output: { type: string; code?: string }[] }).output.find((o) => o.type === 'chunk');
    return chunk!.code!;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

beforeAll(async () => {
  const code = await bundleClient();
  pageServer = createServer((req, res) => {
    if (req.url === '/client.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(code);
      return;
    }
    // The application's own policy admits loopback services on any port.
    res.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Security-Policy': "default-src 'self'; connect-src 'self' http://127.0.0.1:* ws://127.0.0.1:* data: blob:",
    });
    res.end('<!doctype html><meta charset="utf-8"><script type="module" src="/client.js"></script>');
  });
  await new Promise<void>((resolve) => pageServer.listen(0, '127.0.0.1', resolve));
  pageOrigin = `http://127.0.0.1:${(pageServer.address() as AddressInfo).port}`;
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  pageServer?.close();
});

let fake: FakeComfy | undefined;
let page: Page | undefined;
afterEach(async () => {
  await page?.close();
  await fake?.close();
  page = fake = undefined;
});

/** A page with the client pointed at `service`, inside a stand-in desktop host. */
async function openClient(service: FakeComfy): Promise<Page> {
  const opened = await browser.newPage();
  await opened.addInitScript((template) => {
    const answers: Record<string, () => unknown> = {
      read_k4_workflow_template: () => template,
      read_file_base64: () => 'iVBORw0KGgo=',
    };
    (window as unknown as { __SIVELO__: unknown }).__SIVELO__ = {
      invoke: async (command: string) => {
        if (!answers[command]) throw `unknown command ${command}`;
        return answers[command]();
      },
    };
  }, TEMPLATE);
  await opened.goto(pageOrigin + '/');
  await opened.waitForFunction(() => 'client' in window);
  await opened.evaluate((origin) => (window as never as { client: { resetClient(o: object): void } }).client.resetClient({ origin }), service.origin);
  return opened;
}

type Client = typeof import('../../ui/generation/index') & { resetClient: unknown };

describe('the generation client in a browser', () => {
  it.each([
    ['a server with the job route that admits any origin', true, '*'],
    ['an older server that admits the page’s origin', false, 'page'],
  ])('uploads, submits, follows progress and fetches the result from %s', async (_, jobsRoute, cors) => {
    fake = await startFakeComfy({ cors: cors === 'page' ? pageOrigin : cors, jobsRoute });
    fake.behaviour.steps = 4;
    page = await openClient(fake);
    const outcome = await page.evaluate(async () => {
      const client = (window as never as { client: Client }).client;
      const status = await client.getServiceStatus();
      const submitted = await client.submitVideoJob(
        {
          prompt: '雨夜',
          reference_images: ['data:image/png;base64,iVBORw0KGgo=', 'file:C:\\media\\a.png'],
          seed: 5,
        },
        null,
      );
      let job = await client.getJobStatus();
      for (let i = 0; i < 200 && (job.status === 'queued' || job.status === 'running'); i += 1) {
        await new Promise((resolve) => setTimeout(resolve, 20));
        job = await client.getJobStatus();
      }
      const progress = await client.getProgress();
      if (job.status !== 'done') return { job };
      const video = await fetch(client.resultViewUrl(job.result.filename, job.result.subfolder, job.result.type));
      const unload = await client.unloadModels();
      const bytes = new Uint8Array(await video.arrayBuffer());
      const clip = { type: video.headers.get('content-type'), size: bytes.length, head: Array.from(bytes.slice(4, 8)) };
      return { device: status.engine.device, submitted, job, progress, video: clip, unload };
    });
    expect(outcome.device).toContain('RTX 4090');
    expect(outcome.job).toMatchObject({ status: 'done', result: { subfolder: 'video' } });
    expect(outcome.progress).toMatchObject({ current_step: 4, total_steps: 4, progress_percent: 100 });
    // The result is the fake's clip: an MP4 ("ftyp" box first).
    expect(outcome.video).toEqual({ type: 'video/mp4', size: RESULT_VIDEO.length, head: [...Buffer.from('ftyp')] });
    expect(outcome.unload).toEqual({ success: true, message: '模型已卸载' });
    expect(fake.inputs.size).toBe(2);
    const job = fake.jobs.get(outcome.submitted!.task_id)!;
    expect(job.prompt['11'].inputs.seed).toBe(5);
    // In the browser the missing route fails like a dead server; the history answers instead.
    expect(fake.requests.some((r) => r.path.startsWith('/history/'))).toBe(!jobsRoute);
    // The page's JSON posts were preflighted and the uploads went as multipart forms.
    expect(fake.requests.some((r) => r.method === 'OPTIONS' && r.path === '/prompt')).toBe(true);
    expect(fake.requests.find((r) => r.path === '/upload/image')!.headers['content-type']).toMatch(/^multipart\/form-data/);
  });

  it.each([
    ['keeps the origin rule', null],
    ['admits another origin only', 'sivelo://localhost'],
  ])('gives a clear failure, not a wait, when the server %s', async (_, cors) => {
    fake = await startFakeComfy({ cors });
    page = await openClient(fake);
    const started = Date.now();
    const message = await page.evaluate(() =>
      (window as never as { client: Client }).client.getServiceStatus().then(
        () => 'answered',
        (error: Error) => error.message,
      ),
    );
    expect(message).toMatch(/^无法访问 K4 服务 \/system_stats（服务未运行、不支持该接口或处理出错）: /);
    expect(Date.now() - started).toBeLessThan(5000);
    expect(fake.requests.map((r) => r.path)).toEqual(['/system_stats']);
  });
});
