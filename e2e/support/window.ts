// The real window under Xvfb, driven by WebKitWebDriver: a display, a driver and sessions of the
// built binary, each with its own per-user data folder.
//
//   const display = await startXvfb();
//   const driver = await startDriver({ display: display.name, localAppData });
//   const session = await driver.newSession();
//   await session.execute('return document.title');
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { buildDir, repoRoot } from './browser';

export const appBinary = process.env.SIVELO_APP_BINARY ?? join(buildDir, 'sivelo-creator');

export async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => resolvePort(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

function waitForExit(child: ChildProcess, ms: number): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolveExit) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      resolveExit();
    }, ms);
    child.once('exit', () => {
      clearTimeout(timer);
      resolveExit();
    });
  });
}

// Ends a process and every process it started (those still in its process group).
async function stop(child: ChildProcess): Promise<void> {
  if (child.pid === undefined || child.exitCode !== null) return;
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    child.kill('SIGTERM');
  }
  await waitForExit(child, 3000);
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // the group is gone
  }
}

export interface Display {
  name: string;
  /** How the server ended when it ended before `close`, else null; with what it wrote. */
  ended(): string | null;
  close(): Promise<void>;
}

// An X server of its own on a free display number (Xvfb picks it and reports it on fd 3).
export async function startXvfb(): Promise<Display> {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let stderr = '';
  child.stderr!.on('data', (data) => (stderr += data));
  const number = await new Promise<string>((resolveNumber, reject) => {
    let text = '';
    const pipe = child.stdio[3] as NodeJS.ReadableStream;
    pipe.on('data', (data) => {
      text += data;
      if (text.includes('\n')) resolveNumber(text.trim());
    });
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${stderr}`)));
  });
  let ended: string | null = null;
  child.once('exit', (code, signal) => (ended = `Xvfb ended (${signal ?? code}): ${stderr}`));
  return { name: `:${number}`, ended: () => ended, close: () => stop(child) };
}

export interface SessionBus {
  address: string;
  close(): Promise<void>;
}

// A D-Bus session bus of its own (dbus-daemon --session), for tests of what the application does
// on the desktop's bus.
export async function startSessionBus(): Promise<SessionBus> {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
    detached: true,
  });
  const address = await new Promise<string>((resolveAddress, reject) => {
    let text = '';
    daemon.stdout!.on('data', (data) => {
      text += data;
      if (text.includes('\n')) resolveAddress(text.trim());
    });
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, close: () => stop(daemon) };
}

export interface Keyring {
  /** DBUS_SESSION_BUS_ADDRESS of the session. */
  address: string;
  stop(): void;
}

// A D-Bus session with an unlocked gnome-keyring of its own (tests/shell/with-keyring.sh), kept
// open until its stdin ends.
export async function startKeyring(): Promise<Keyring> {
  const child = spawn(join(repoRoot, 'tests', 'shell', 'with-keyring.sh'), ['sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS"; cat >/dev/null'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const address = await new Promise<string>((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`the keyring session ended with ${code}`)));
    createInterface({ input: child.stdout! }).once('line', resolve);
  });
  return { address, stop: () => child.stdin?.end() };
}

export interface DriverOptions {
  display: string;
  localAppData: string;
  env?: Record<string, string>;
}

export interface WindowRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export class WebDriverError extends Error {}

async function request<T>(base: string, method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = (await response.json()) as { value: T & { error?: string; message?: string } };
  if (!response.ok) {
    throw new WebDriverError(`${method} ${path}: ${reply.value.error} ${reply.value.message ?? ''}`);
  }
  return reply.value;
}

export class Session {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  private call<T>(method: string, path: string, body?: unknown): Promise<T> {
    return request<T>(this.base, method, `/session/${this.id}${path}`, body);
  }

  execute<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.call<T>('POST', '/execute/sync', { script, args });
  }
  // `script` is the body of an async function; its result is the script's result.
  run<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    const body = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${script} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ ok: true, value }),
              (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error) }));`;
    return this.call<{ ok: boolean; value: T; error: string }>('POST', '/execute/async', {
      script: body,
      args,
    }).then((result) => {
      if (!result.ok) throw new Error(result.error);
      return result.value;
    });
  }
  title(): Promise<string> {
    return this.call('GET', '/title');
  }
  url(): Promise<string> {
    return this.call('GET', '/url');
  }
  navigate(url: string): Promise<void> {
    return this.call('POST', '/url', { url });
  }
  rect(): Promise<WindowRect> {
    return this.call('GET', '/window/rect');
  }
  setRect(rect: Partial<WindowRect>): Promise<WindowRect> {
    return this.call('POST', '/window/rect', rect);
  }
  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.call<string>('GET', '/screenshot'), 'base64');
  }
  /** The first element matching a CSS selector, by its WebDriver reference. */
  async findElement(selector: string): Promise<string> {
    const found = await this.call<Record<string, string>>('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(found)[0];
  }
  /** Types `text` into the element as keystrokes, as a user at the keyboard would. */
  sendKeys(element: string, text: string): Promise<void> {
    return this.call('POST', `/element/${element}/value`, { text });
  }
  setTimeouts(timeouts: { script?: number; pageLoad?: number }): Promise<void> {
    return this.call('POST', '/timeouts', timeouts);
  }
  // Ends the session; the driver closes the window, which ends the application.
  close(): Promise<void> {
    return this.call('DELETE', '');
  }
}

export interface Browser {
  binary: string;
  args: string[];
}

export interface Driver {
  url: string;
  // A session of the application, or of another WebKitGTK browser.
  newSession(browser?: Browser): Promise<Session>;
  /** What the driver and the applications it started wrote to their standard streams. */
  output(): string;
  close(): Promise<void>;
}

// WebKitWebDriver on a free loopback port. The application it starts inherits the driver's
// environment: the display, the data folder and SIVELO_AUTOMATION=1. Without a session bus of
// the test's own (DBUS_SESSION_BUS_ADDRESS in `env`) the application gets an address where no bus
// answers, so that nothing launches a bus for the display that would outlive the test.
// The web view draws on the CPU: under Xvfb the GL path is Mesa's software rasterizer, which now
// and then crashes the web process while a video is composited.
export async function startDriver(options: DriverOptions): Promise<Driver> {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], {
    env: {
      ...process.env,
      DISPLAY: options.display,
      LOCALAPPDATA: options.localAppData,
      SIVELO_AUTOMATION: '1',
      DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus',
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let log = '';
  child.stdout!.on('data', (data) => (log += data));
  child.stderr!.on('data', (data) => (log += data));
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 10_000;
  for (;;) {
    try {
      const status = await request<{ ready: boolean }>(url, 'GET', '/status');
      if (status.ready) break;
    } catch {
      // not listening yet
    }
    if (child.exitCode !== null || Date.now() > deadline) {
      await stop(child);
      throw new Error(`WebKitWebDriver did not start: ${log}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    url,
    async newSession(browser: Browser = { binary: appBinary, args: [] }) {
      const created = await request<{ sessionId: string }>(url, 'POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browser } },
      });
      return new Session(url, created.sessionId);
    },
    output: () => log,
    close: () => stop(child),
  };
}

// Width and height of a PNG, from its header.
export function pngSize(png: Buffer): { width: number; height: number } {
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

export interface XWindow {
  id: string;
  name: string;
  width: number;
  height: number;
}

// The named windows of a display, as the X server sees them (xwininfo).
export function xWindows(display: string): XWindow[] {
  const text = execFileSync('xwininfo', ['-root', '-tree'], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  });
  const windows: XWindow[] = [];
  for (const line of text.split('\n')) {
    const match = /^\s*(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+/.exec(line);
    if (match) windows.push({ id: match[1], name: match[2], width: Number(match[3]), height: Number(match[4]) });
  }
  return windows;
}

// The window that has the input focus (xdpyinfo), or null when the focus follows the pointer.
export function xFocus(display: string): string | null {
  const text = execFileSync('xdpyinfo', [], { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  return /^focus:\s+window (0x[0-9a-f]+)/m.exec(text)?.[1] ?? null;
}

// The size hints the application set on a window (xprop's WM_NORMAL_HINTS lines).
export function xSizeHints(display: string, id: string): string {
  return execFileSync('xprop', ['-id', id, 'WM_NORMAL_HINTS'], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  });
}

// Process ids of the application (or of `binary`) running with this data folder.
export function appProcesses(localAppData: string, binary = appBinary): number[] {
  const found: number[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) !== binary) continue;
      const environ = readFileSync(`/proc/${name}/environ`, 'utf8').split('\0');
      if (environ.includes(`LOCALAPPDATA=${localAppData}`)) found.push(Number(name));
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

/** Polls `probe` until it answers something other than undefined, and answers that. */
export async function until<T>(what: string, probe: () => Promise<T | undefined> | T | undefined, ms = 15_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Whether nothing listens on this loopback port. */
export function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

/** Process ids of the processes whose working folder is `folder` (a service the launcher started). */
export function processesIn(folder: string): number[] {
  const pids: number[] = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/cwd`) === folder) pids.push(Number(name));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

/** Ends every process running in `folder`: what a test's service left behind. */
export function killProcessesIn(folder: string): void {
  for (const pid of processesIn(folder)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// When the process `pid` started, as a wall-clock time in ms (to the system's 10 ms tick).
export function processStartTime(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // The fields after the command name, which is in parentheses and may hold blanks.
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]);
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const ticksPerSecond = 100; // USER_HZ, which /proc counts in on Linux
  return Date.now() - (uptime - startTicks / ticksPerSecond) * 1000;
}
