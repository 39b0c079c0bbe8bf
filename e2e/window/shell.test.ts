// The real application window under Xvfb, driven by WebKitWebDriver: the window, the embedded
// interface under the application's origin, the command bridge and the web view's storage.
import { spawnSync } from 'node:child_process';
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { screenshotPath } from '../support/browser';
import {
  type Display,
  type Driver,
  type Session,
  appBinary,
  appProcesses,
  startDriver,
  startXvfb,
  xSizeHints,
  xWindows,
} from '../support/window';

const title = '砚舟创作';
let display: Display;
let driver: Driver;
let localAppData: string;
let session: Session | undefined;

async function openApp(): Promise<Session> {
  session = await driver.newSession();
  await session.setTimeouts({ script: 30_000, pageLoad: 30_000 });
  return session;
}

async function closeApp(): Promise<void> {
  const current = session;
  session = undefined;
  if (current) await current.close();
}

// A loopback HTTP server that answers every request with `handler` and records the requests.
async function startServer(
  host: string,
  handler: (request: { method?: string; url?: string; headers: IncomingHttpHeaders }, body: string) => {
    status?: number;
    headers?: Record<string, string>;
    chunks: string[];
  },
): Promise<{ url: string; requests: Array<{ method?: string; headers: IncomingHttpHeaders; body: string }>; server: Server }> {
  const requests: Array<{ method?: string; headers: IncomingHttpHeaders; body: string }> = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (data) => (body += data));
    req.on('end', () => {
      requests.push({ method: req.method, headers: req.headers, body });
      const answer = handler(req, body);
      res.writeHead(answer.status ?? 200, answer.headers ?? {});
      for (const chunk of answer.chunks) res.write(chunk);
      res.end();
    });
  });
  await new Promise<void>((resolveListen) => server.listen(0, host, resolveListen));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return { url: `http://${host}:${port}`, requests, server };
}

beforeAll(async () => {
  localAppData = mkdtempSync(join(tmpdir(), 'sivelo-window-'));
  display = await startXvfb();
  driver = await startDriver({ display: display.name, localAppData });
  await openApp();
});

afterAll(async () => {
  await closeApp().catch(() => {});
  await driver?.close();
  await display?.close();
  rmSync(localAppData, { recursive: true, force: true });
});

describe('main window', () => {
  it('has the title, the size and the minimum size of the configuration', async () => {
    const s = session!;
    expect(await s.title()).toBe(title);
    const windows = xWindows(display.name).filter((w) => w.name === title);
    const main = windows.find((w) => w.width === 1280 && w.height === 800);
    expect(main, JSON.stringify(windows)).toBeDefined();
    expect(xSizeHints(display.name, main!.id)).toContain('program specified minimum size: 1024 by 700');

    expect(await s.rect()).toMatchObject({ width: 1280, height: 800 });
    expect(await s.setRect({ width: 600, height: 400 })).toMatchObject({ width: 1024, height: 700 });
    expect(await s.setRect({ width: 1700, height: 1000 })).toMatchObject({ width: 1700, height: 1000 });
    await s.setRect({ width: 1280, height: 800 });
  });

  it('shows the embedded interface at "/" and at an interface route', async () => {
    const s = session!;
    for (const path of ['/', '/canvas', '/novel/chapters?id=1']) {
      await s.navigate(`sivelo://localhost${path}`);
      const page = await s.run<{ href: string; title: string; rendered: number; modules: number }>(`
        const root = document.getElementById('root');
        for (let i = 0; i < 100 && !root.childElementCount; i++) await new Promise((r) => setTimeout(r, 50));
        return {
          href: location.href,
          title: document.title,
          rendered: root.childElementCount,
          modules: document.querySelectorAll('script[type="module"][crossorigin]').length,
        };`);
      expect(page, path).toEqual({
        href: `sivelo://localhost${path}`,
        title,
        rendered: expect.any(Number),
        modules: 1,
      });
      // The interface's module script (loaded in cross-origin mode) ran and rendered the page.
      expect(page.rendered, path).toBeGreaterThan(0);
    }
  });

  it('keeps every navigation inside the application and opens no other window', async () => {
    const s = session!;
    await s.navigate('sivelo://localhost/');
    const result = await s.run<{ href: string; opened: boolean }>(`
      const opened = window.open('https://example.invalid/') !== null;
      location.href = 'https://example.invalid/';
      await new Promise((r) => setTimeout(r, 500));
      return { href: location.href, opened };`);
    expect(result).toEqual({ href: 'sivelo://localhost/', opened: false });
    expect(await s.url()).toBe('sivelo://localhost/');
  });

  it('is a screenshot that shows the interface', async () => {
    const png = await session!.screenshot();
    const path = screenshotPath('window-main');
    writeFileSync(path, png);
    const image = PNG.sync.read(png);
    expect([image.width, image.height]).toEqual([1280, 800]);
    // Not a blank frame: the dark page and lighter text are both there.
    const colours = new Set<number>();
    for (let i = 0; i < image.data.length; i += 4 * 97) {
      colours.add((image.data[i] << 16) | (image.data[i + 1] << 8) | image.data[i + 2]);
    }
    expect(colours.size).toBeGreaterThan(4);
  });
});

describe('command bridge', () => {
  it('puts the global object and its members on every page before the interface runs', async () => {
    const s = session!;
    for (const path of ['/', '/settings']) {
      await s.navigate(`sivelo://localhost${path}`);
      const host = await s.execute<Record<string, unknown>>(`
        const host = window.__SIVELO__;
        const described = (object, name) => {
          const d = Object.getOwnPropertyDescriptor(object, name);
          return d ? { type: typeof d.value, writable: d.writable, configurable: d.configurable } : null;
        };
        return {
          global: described(window, '__SIVELO__'),
          members: Object.keys(host),
          invoke: described(host, 'invoke'),
          Channel: described(host, 'Channel'),
          dialog: described(host, 'dialog'),
          fs: described(host, 'fs'),
          shell: described(host, 'shell'),
          transport: '__SIVELO_POST__' in window,
          channel: JSON.stringify({ onChunk: new host.Channel() }),
        };`);
      const readOnly = (type: string) => ({ type, writable: false, configurable: false });
      expect(host, path).toEqual({
        global: readOnly('object'),
        members: ['invoke', 'Channel', 'dialog', 'fs', 'shell'],
        invoke: readOnly('function'),
        Channel: readOnly('function'),
        dialog: readOnly('object'),
        fs: readOnly('object'),
        shell: readOnly('object'),
        transport: false,
        channel: expect.stringMatching(/^\{"onChunk":"__CHANNEL__:\d+"\}$/),
      });
    }
  });

  it('answers an unknown command, a refused call and a missing service with their texts', async () => {
    const results = await session!.run<string[]>(`
      const texts = [];
      for (const [command, args] of [
        ['no_such_command', {}],
        ['List_projects', {}],
        ['plugin:fs|read_text_file', { path: '/etc/hostname' }],
        ['plugin:window|set_title', { value: 'x' }],
        ['plugin:shell|open', { path: 'https://example.invalid/' }],
        ['plugin:tray|new', {}],
        ['plugin:app|register_listener', {}],
      ]) {
        texts.push(await window.__SIVELO__.invoke(command, args).then(
          (value) => 'resolved ' + JSON.stringify(value), (error) => error));
      }
      return texts;`);
    expect(results).toEqual([
      'Command no_such_command not found',
      'Command List_projects not found',
      'Command plugin:fs|read_text_file not allowed by ACL',
      'Command plugin:window|set_title not allowed by ACL',
      'plugin shell not found',
      'plugin tray not found',
      // Granted and registered, but nothing this shell carries.
      'Command plugin:app|register_listener is not supported by this shell',
    ]);
  });

  it('answers list_projects', async (context) => {
    const answer = await session!.run<{ ok: boolean; value: unknown }>(`
      return window.__SIVELO__.invoke('list_projects', {}).then(
        (value) => ({ ok: true, value }), (error) => ({ ok: false, value: error }));`);
    if (!answer.ok && answer.value === 'Command list_projects not found') {
      context.skip('the host commands are not in this build yet');
    }
    expect(answer).toEqual({ ok: true, value: [] });
  });

  it('delivers every chunk of stream_chat in order before the call resolves', async (context) => {
    const count = 2000;
    const pieces = Array.from({ length: count }, (_, i) => `片${i}\u2028`);
    const provider = await startServer('127.0.0.1', () => ({
      headers: { 'Content-Type': 'text/event-stream' },
      chunks: [
        ...pieces.map((p) => `data: ${JSON.stringify({ choices: [{ delta: { content: p } }] })}\n\n`),
        'data: [DONE]\n\n',
      ],
    }));
    try {
      const result = await session!.run<{ ok: boolean; value: unknown; received: string[]; before: boolean }>(
        `
        const received = [];
        let resolved = false;
        let before = true;
        const channel = new window.__SIVELO__.Channel();
        channel.onmessage = (piece) => {
          if (resolved) before = false;
          received.push(piece);
        };
        const request = {
          url: args[0] + '/chat/completions', apiKey: 'test-key', model: 'fake', systemPrompt: 's',
          userPrompt: 'u', temperature: 0.7, maxTokens: 100, extraBody: null,
        };
        return window.__SIVELO__.invoke('stream_chat', { request, onChunk: channel }).then(
          (value) => { resolved = true; return { ok: true, value, received, before }; },
          (error) => ({ ok: false, value: error, received, before }));`,
        [provider.url],
      );
      if (!result.ok && result.value === 'Command stream_chat not found') {
        context.skip('the relay is not in this build yet');
      }
      expect(result.ok, String(result.value)).toBe(true);
      expect(result.received).toEqual(pieces);
      expect(result.value).toBe(pieces.join(''));
      expect(result.before).toBe(true);
    } finally {
      provider.server.close();
    }
  });

  it('lets nothing of a stream reach the document that replaced its page', async () => {
    // 40 chunks, 25 ms apart: the page is reloaded while they arrive.
    const provider = createServer((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      let sent = 0;
      const timer = setInterval(() => {
        if (sent === 40 || res.destroyed) {
          clearInterval(timer);
          res.end('data: [DONE]\n\n');
          return;
        }
        res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: `old${sent++}` } }] })}\n\n`);
      }, 25);
    });
    await new Promise<void>((r) => provider.listen(0, '127.0.0.1', r));
    const address = provider.address();
    const url = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
    try {
      const s = session!;
      await s.navigate('sivelo://localhost/');
      // The stream is this document's first call on its first channel.
      await s.execute(
        `const channel = new window.__SIVELO__.Channel();
        window.__SIVELO__.invoke('stream_chat', { onChunk: channel, request: {
          url: arguments[0] + '/chat/completions', apiKey: '', model: 'm', systemPrompt: '',
          userPrompt: 'u', temperature: 0.7, maxTokens: 10, extraBody: null } });`,
        [url],
      );
      await new Promise((r) => setTimeout(r, 200));
      await s.navigate('sivelo://localhost/');
      // The new document's first call and channel have the same ids as the old ones.
      const seen = await s.run<unknown[]>(`
        const seen = [];
        const channel = new window.__SIVELO__.Channel();
        channel.onmessage = (m) => seen.push(['chunk', m]);
        const projects = await window.__SIVELO__.invoke('list_projects', {});
        seen.push(['reply', projects]);
        await new Promise((r) => setTimeout(r, 1500));
        return seen;`);
      expect(seen).toEqual([['reply', []]]);
    } finally {
      provider.close();
      provider.closeAllConnections();
    }
  });
});

describe('web view platform', () => {
  it('is a secure context whose policy header is enforced and whose fetches carry its origin', async () => {
    const allowed = await startServer('127.0.0.1', () => ({
      headers: { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' },
      chunks: ['pong'],
    }));
    // connect-src admits 127.0.0.1 and localhost only; 127.0.0.2 is loopback too, but outside it.
    const outside = await startServer('127.0.0.2', () => ({ chunks: ['should not be asked'] }));
    try {
      await session!.navigate('sivelo://localhost/');
      const probe = await session!.run<Record<string, unknown>>(
        `
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        let evalBlocked = false;
        try { eval('1'); } catch (e) { evalBlocked = e instanceof EvalError; }
        const answer = await fetch(args[0] + '/ping').then((r) => r.text(), (e) => 'failed: ' + e);
        const blocked = await fetch(args[1] + '/x').then(() => false, () => true);
        await new Promise((r) => setTimeout(r, 100));
        return {
          secure: window.isSecureContext,
          uuid: typeof crypto.randomUUID === 'function' && /^[0-9a-f-]{36}$/.test(crypto.randomUUID()),
          origin: location.origin,
          evalBlocked, answer, blocked, violations,
        };`,
        [allowed.url, outside.url],
      );
      expect(probe).toEqual({
        secure: true,
        uuid: true,
        origin: 'sivelo://localhost',
        evalBlocked: true,
        answer: 'pong',
        blocked: true,
        violations: expect.arrayContaining(['script-src', 'connect-src']),
      });
      expect(allowed.requests).toHaveLength(1);
      expect(allowed.requests[0].headers.origin).toBe('sivelo://localhost');
      expect(outside.requests).toHaveLength(0);
    } finally {
      allowed.server.close();
      outside.server.close();
    }
  });

  it('keeps local storage and the indexed database across a restart of the application', async () => {
    const stamp = `值-${Date.now()}`;
    await session!.navigate('sivelo://localhost/');
    await session!.run(
      `
      localStorage.setItem('quillery-probe', args[0]);
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open('probe', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('boards');
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      await new Promise((resolve, reject) => {
        const tx = db.transaction('boards', 'readwrite');
        tx.objectStore('boards').put({ text: args[0] }, 'current');
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();`,
      [stamp],
    );
    expect(appProcesses(localAppData)).toHaveLength(1);
    await closeApp();
    // Closing the window ends the process.
    for (let i = 0; i < 100 && appProcesses(localAppData).length; i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    expect(appProcesses(localAppData)).toEqual([]);
    await openApp();
    const stored = await session!.run<{ local: string | null; indexed: unknown }>(`
      const db = await new Promise((resolve, reject) => {
        const open = indexedDB.open('probe', 1);
        open.onsuccess = () => resolve(open.result);
        open.onerror = () => reject(open.error);
      });
      const indexed = await new Promise((resolve, reject) => {
        const get = db.transaction('boards').objectStore('boards').get('current');
        get.onsuccess = () => resolve(get.result);
        get.onerror = () => reject(get.error);
      });
      db.close();
      return { local: localStorage.getItem('quillery-probe'), indexed };`);
    expect(stored).toEqual({ local: stamp, indexed: { text: stamp } });
  });
});

describe('start-up', () => {
  it('ends with exit code 101 and the reason when no display can be opened', () => {
    // A data folder of its own: the running window owns the other one.
    const folder = mkdtempSync(join(tmpdir(), 'sivelo-no-display-'));
    const env: Record<string, string> = { ...process.env, LOCALAPPDATA: folder } as Record<string, string>;
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(appBinary, [], { env, encoding: 'utf8', timeout: 20_000 });
    rmSync(folder, { recursive: true, force: true });
    expect(run.status).toBe(101);
    expect(run.stderr).toMatch(/^failed to build the application: cannot open the display/);
  });
});
