// Headless Chromium for the browser tests, and the host's own asset server in front of it.
import { spawn, type ChildProcess } from 'node:child_process';
import { accessSync, constants, mkdirSync } from 'node:fs';
import { delimiter, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const repoRoot = resolve(import.meta.dirname, '..', '..');
export const buildDir = resolve(repoRoot, process.env.SIVELO_BUILD_DIR ?? 'build');
export const screenshotDir = join(buildDir, 'test-results', 'screenshots');

// Chromium from the CHROMIUM_PATH setting, else the first "chromium" on PATH.
export function findChromium(): string {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium was not found on PATH; set CHROMIUM_PATH');
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: findChromium(),
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface AssetServer {
  url: string;
  close(): void;
}

// Starts tests/asset_server from the build, which serves the embedded table with its policy.
export async function startAssetServer(): Promise<AssetServer> {
  const binary = join(buildDir, 'tests', 'asset_server');
  const child: ChildProcess = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise<number>((resolvePort, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`asset_server exited with ${code}`)));
    const lines = createInterface({ input: child.stdout! });
    lines.once('line', (line) => {
      const match = /^PORT (\d+)$/.exec(line);
      if (match) resolvePort(Number(match[1]));
      else reject(new Error(`asset_server said: ${line}`));
    });
  });
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => {
      child.stdin?.end();
      child.kill();
    },
  };
}

export function screenshotPath(name: string): string {
  mkdirSync(screenshotDir, { recursive: true });
  return join(screenshotDir, `${name}.png`);
}

export interface OpenedPage {
  page: Page;
  /** Uncaught page errors and console errors, in order. */
  errors: string[];
  /** The uncaught page errors alone. */
  pageErrors: string[];
}

export interface OpenOptions {
  /** What must be on the page before `open` resolves; the root's first child by default. */
  ready?: string;
  viewport?: { width: number; height: number };
  /** Runs on the new page before it loads `path` (to attach handlers or seed storage). */
  prepare?: (page: Page) => Promise<void>;
}

/**
 * Starts the asset server and a browser for the calling test file (closed after it) and returns
 * `open(path, options)`, which loads the interface at `path` in a new page (1280×800 by default).
 */
export function useInterfaceBrowser(): {
  open(path: string, options?: OpenOptions): Promise<OpenedPage>;
  /** The asset server's address, e.g. "http://127.0.0.1:40123". */
  url(): string;
} {
  let server: AssetServer | undefined;
  let browser: Browser | undefined;
  beforeAll(async () => {
    server = await startAssetServer();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    server?.close();
  });
  return {
    url() {
      if (!server) throw new Error('the interface browser is not started');
      return server.url;
    },
    async open(path, { ready = '#root > *', viewport = { width: 1280, height: 800 }, prepare } = {}) {
      if (!browser || !server) throw new Error('the interface browser is not started');
      const page = await browser.newPage({ viewport });
      const errors: string[] = [];
      const pageErrors: string[] = [];
      page.on('pageerror', (e) => {
        errors.push(e.message);
        pageErrors.push(e.message);
      });
      page.on('console', (m) => {
        // Pages ask the local video service for its status; it does not run in these tests.
        if (m.type() === 'error' && !m.location().url.startsWith('http://127.0.0.1:18188/')) {
          errors.push(m.text());
        }
      });
      await prepare?.(page);
      await page.goto(server.url + path);
      await page.waitForSelector(ready);
      return { page, errors, pageErrors };
    },
  };
}
