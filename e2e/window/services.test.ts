// The shell's services in the real window: GTK dialogs answered by a scripted user, the guarded
// text write, the app and path queries, the page's confirm, and credentials against a real
// Secret Service (gnome-keyring in a private D-Bus session) and without one.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildDir } from '../support/browser';
import { ScriptedUser } from '../support/dialogs';
import { type Display, type Driver, type Session, startDriver, startSessionBus, startXvfb } from '../support/window';

let root: string;
let display: Display;
let bus: { address: string; stop(): Promise<void> };
let driver: Driver;
let session: Session;
let script: string;
let user: ScriptedUser;

function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolveStop) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolveStop();
    });
    child.kill('SIGTERM');
  });
}

// A session bus of its own with an unlocked gnome-keyring whose files live under `home`.
async function startKeyringBus(home: string): Promise<typeof bus> {
  const daemon = await startSessionBus();
  const { address } = daemon;
  const env = {
    ...process.env,
    DBUS_SESSION_BUS_ADDRESS: address,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin!.end('keyring-for-tests');
  // Ready once the keyring owns its name on the bus.
  for (let tries = 0; ; tries++) {
    const owned = await new Promise<boolean>((resolveOwned) => {
      const probe = spawn(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
        { env, stdio: ['ignore', 'pipe', 'ignore'] },
      );
      let out = '';
      probe.stdout!.on('data', (data) => (out += data));
      probe.once('exit', () => resolveOwned(out.includes('boolean true')));
    });
    if (owned) break;
    if (tries > 100) throw new Error('gnome-keyring did not start');
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    address,
    async stop() {
      await stopProcess(keyring);
      await daemon.close();
    },
  };
}

async function call<T = unknown>(command: string, args: Record<string, unknown> = {}) {
  return session.run<{ ok: boolean; value: T }>(
    `return window.__SIVELO__.invoke(args[0], args[1]).then(
       (value) => ({ ok: true, value }), (error) => ({ ok: false, value: error }));`,
    [command, args],
  );
}

async function openSession(d: Driver): Promise<Session> {
  const s = await d.newSession();
  await s.setTimeouts({ script: 30_000, pageLoad: 30_000 });
  return s;
}

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'sivelo-services-'));
  script = join(root, 'dialog-script.json');
  user = new ScriptedUser(script);
  mkdirSync(join(root, 'home'));
  mkdirSync(join(root, 'files'));
  display = await startXvfb();
  bus = await startKeyringBus(join(root, 'home'));
  driver = await startDriver({
    display: display.name,
    localAppData: join(root, 'appdata'),
    env: {
      SIVELO_DIALOG_SCRIPT: script,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      HOME: join(root, 'home'),
      XDG_CONFIG_HOME: join(root, 'home', 'config'),
    },
  });
  session = await openSession(driver);
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await driver?.close();
  await bus?.stop();
  await display?.close();
  rmSync(root, { recursive: true, force: true });
});

describe('dialogs answered by the user', () => {
  it('a message box answers the label pressed', async () => {
    const box = { message: '删除这个分镜？', title: '确认', kind: 'warning', okLabel: '删除', cancelLabel: '取消' };
    user.answer({ button: '删除' }, { button: '取消' }, { cancel: true });
    expect(await call('plugin:dialog|message', box)).toEqual({ ok: true, value: '删除' });
    expect(await call('plugin:dialog|message', box)).toEqual({ ok: true, value: '取消' });
    // Closing the box without a button counts as cancel.
    expect(await call('plugin:dialog|message', box)).toEqual({ ok: true, value: '取消' });
    // Each box the scripted user saw is in the dialog log, as it was shown.
    const shown = { dialog: 'message', title: '确认', kind: 'warning', message: '删除这个分镜？', buttons: ['取消', '删除'] };
    expect(user.shown()).toEqual([shown, shown, shown]);
  });

  it("the page's confirm waits for the user's real choice", async () => {
    user.answer({ button: '确定' }, { button: '取消' });
    // The driver refuses commands while a page dialog is open, so the page asks on its own and
    // the test reads the answers once the scripted user has pressed the buttons.
    await session.execute(`setTimeout(() => {
      const first = window.confirm('删除？');
      window.__confirmAnswers = [first, window.confirm('删除？')];
    }, 0);`);
    let answers: unknown = null;
    for (let tries = 0; tries < 100 && answers === null; tries++) {
      await new Promise((r) => setTimeout(r, 100));
      answers = await session.execute('return window.__confirmAnswers ?? null').catch(() => null);
    }
    expect(answers).toEqual([true, false]);

    // alert shows the native box without waiting for it: the page goes on at once, and the box
    // took its scripted answer.
    user.answer({ button: 'OK' });
    expect(await session.execute(`window.alert('已保存'); return 'went on';`)).toBe('went on');
    for (let tries = 0; tries < 50 && readFileSync(script, 'utf8') !== '[]'; tries++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    expect(readFileSync(script, 'utf8')).toBe('[]');
  });

  it('the open picker answers the chosen files or folder, null on cancel', async () => {
    const files = join(root, 'files');
    const a = join(files, '甲.png');
    const b = join(files, 'b.png');
    writeFileSync(a, 'a');
    writeFileSync(b, 'b');
    user.answer({ paths: [a, b] }, { paths: [files] }, { cancel: true });
    const many = await call<string[]>('plugin:dialog|open', {
      options: { multiple: true, filters: [{ name: '图片', extensions: ['png'] }] },
    });
    expect(many.ok).toBe(true);
    expect([...many.value].sort(), JSON.stringify(many)).toEqual([a, b].sort());
    expect(await call('plugin:dialog|open', { options: { directory: true } })).toEqual({ ok: true, value: files });
    expect(await call('plugin:dialog|open', { options: {} })).toEqual({ ok: true, value: null });
  });

  it('write_text_file writes the path chosen in the save picker and refuses any other', async () => {
    const chosen = join(root, 'files', '剧本.txt');
    const other = join(root, 'files', 'other.txt');
    user.answer({ path: chosen }, { cancel: true });
    expect(await call('plugin:dialog|save', { options: { defaultPath: '剧本.txt' } })).toEqual({
      ok: true,
      value: chosen,
    });
    expect(await call('plugin:dialog|save', { options: {} })).toEqual({ ok: true, value: null });
    expect(user.shown()).toEqual([
      { dialog: 'save', title: '砚舟创作', defaultPath: '剧本.txt' },
      { dialog: 'save', title: '砚舟创作', defaultPath: '' },
    ]);

    expect(await call('plugin:fs|write_text_file', { path: chosen, contents: '第一集\n' })).toEqual({
      ok: true,
      value: null,
    });
    expect(readFileSync(chosen, 'utf8')).toBe('第一集\n');
    expect(await call('plugin:fs|write_text_file', { path: other, contents: 'x' })).toEqual({
      ok: false,
      value: `writing \`${other}\` is refused: only a file chosen in the save dialog may be written`,
    });
    expect(existsSync(other)).toBe(false);
  });
});

describe('file drops', () => {
  it('files dropped from the desktop arrive once, with their paths, and not as a browser drop', async () => {
    const a = join(root, 'files', '落-甲.png');
    const b = join(root, 'files', 'drop b.jpg');
    writeFileSync(a, 'a');
    writeFileSync(b, 'b');
    const listening = await session.run<number>(`
      window.__drops = [];
      window.__browserDrops = 0;
      // A page that would take a browser drop: it accepts drags and counts drops.
      document.addEventListener('dragover', (event) => event.preventDefault(), true);
      document.addEventListener('drop', (event) => { event.preventDefault(); window.__browserDrops++; }, true);
      const channel = new window.__SIVELO__.Channel();
      channel.onmessage = (message) => window.__drops.push(JSON.parse(message));
      return window.__SIVELO__.invoke('plugin:event|listen',
        { event: 'sivelo://drag-drop', target: { kind: 'Any' }, handler: channel.toJSON() });`);
    expect(typeof listening).toBe('number');

    const origin = (await call<{ x: number; y: number }>('plugin:window|inner_position')).value;
    await new Promise<void>((resolveDrop, reject) => {
      execFile(
        join(buildDir, 'tests', 'drop_files'),
        [String(origin.x + 300), String(origin.y + 200), a, b],
        { env: { ...process.env, DISPLAY: display.name }, timeout: 20_000 },
        (error, _stdout, stderr) => (error ? reject(new Error(`drop_files: ${stderr}`)) : resolveDrop()),
      );
    });
    let drops: unknown[] = [];
    for (let tries = 0; tries < 50 && drops.length === 0; tries++) {
      drops = await session.execute<unknown[]>('return window.__drops');
      if (drops.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    await new Promise((r) => setTimeout(r, 300)); // a second delivery would have come by now
    expect(await session.execute('return window.__drops')).toEqual([
      { event: 'sivelo://drag-drop', id: listening, payload: { paths: [a, b], position: { x: 300, y: 200 } } },
    ]);
    expect(await session.execute('return window.__browserDrops')).toBe(0);

    // The page's own events reach the same listeners; after unlisten they stop.
    expect(await call('plugin:event|emit', { event: 'sivelo://drag-drop', payload: { paths: ['/x'] } })).toEqual({
      ok: true,
      value: null,
    });
    expect(await call('plugin:event|unlisten', { event: 'sivelo://drag-drop', eventId: listening })).toEqual({
      ok: true,
      value: null,
    });
    expect(await call('plugin:event|emit_to', { target: 'main', event: 'sivelo://drag-drop', payload: 2 })).toEqual({
      ok: true,
      value: null,
    });
    await new Promise((r) => setTimeout(r, 200));
    expect((await session.execute<Array<{ payload: unknown }>>('return window.__drops')).map((d) => d.payload)).toEqual([
      { paths: [a, b], position: { x: 300, y: 200 } },
      { paths: ['/x'] },
    ]);
  });
});

describe('queries', () => {
  it('app and path queries answer from the configuration and the system', async () => {
    const answers: Record<string, unknown> = {};
    for (const command of ['name', 'version', 'identifier', 'toolkit_version', 'bundle_type', 'supports_multiple_windows']) {
      answers[command] = (await call(`plugin:app|${command}`)).value;
    }
    expect(answers).toEqual({
      name: '砚舟创作',
      version: '0.5.9',
      identifier: 'com.sivelo.creator',
      toolkit_version: expect.stringMatching(/^2\.\d+\.\d+$/),
      bundle_type: null,
      supports_multiple_windows: false,
    });
    expect(await call('plugin:path|resolve_directory', { directory: 'AppLocalData', path: 'data.json' })).toEqual({
      ok: true,
      value: join(root, 'appdata', 'sivelo-creator', 'data.json'),
    });
    expect(await call('plugin:window|title')).toEqual({ ok: true, value: '砚舟创作' });
    expect(await call('plugin:window|get_all_windows')).toEqual({ ok: true, value: ['main'] });
    const window: Record<string, unknown> = {};
    for (const command of ['inner_size', 'scale_factor', 'is_resizable', 'is_maximizable', 'is_decorated', 'is_visible']) {
      window[command] = (await call(`plugin:window|${command}`)).value;
    }
    expect(window).toEqual({
      inner_size: { width: 1280, height: 800 },
      scale_factor: 1,
      is_resizable: true,
      is_maximizable: true,
      is_decorated: true,
      is_visible: true,
    });
    expect(await call('plugin:webview|get_all_webviews')).toEqual({
      ok: true,
      value: [{ windowLabel: 'main', label: 'main' }],
    });
    expect(await call('plugin:webview|webview_size')).toEqual({ ok: true, value: { width: 1280, height: 800 } });
    expect(await call('plugin:window|scene_identifier')).toEqual({
      ok: false,
      value: 'Command plugin:window|scene_identifier is not supported by this shell',
    });
  });
});

describe('credentials', () => {
  it('set, get and delete against the Secret Service', async () => {
    const name = 'models:deepseek';
    expect(await call('set_credential', { name, secret: 'sk-e2e-1' })).toEqual({ ok: true, value: null });
    expect(await call('get_credential', { name })).toEqual({ ok: true, value: 'sk-e2e-1' });
    expect(await call('delete_credential', { name })).toEqual({ ok: true, value: null });
    expect(await call('get_credential', { name })).toEqual({ ok: true, value: null });
    const bad = await call('set_credential', { name: '../../etc', secret: 'sk-e2e-2' });
    expect(bad.ok).toBe(false);
    expect(String(bad.value)).not.toContain('sk-e2e-2');
  });

  it('fail clearly without a Secret Service and keep the key nowhere', async () => {
    const appData = join(root, 'appdata-nobus');
    const lonely = await startDriver({
      display: display.name,
      localAppData: appData,
      env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus', HOME: join(root, 'home') },
    });
    try {
      const s = await openSession(lonely);
      try {
        const answer = await s.run<{ ok: boolean; value: string }>(
          `return window.__SIVELO__.invoke('set_credential', { name: 'models:glm', secret: 'sk-e2e-3' })
             .then((value) => ({ ok: true, value }), (error) => ({ ok: false, value: error }));`,
        );
        expect(answer.ok).toBe(false);
        expect(answer.value).toContain('no Secret Service is available');
        expect(answer.value).not.toContain('sk-e2e-3');
      } finally {
        await s.close().catch(() => {});
      }
    } finally {
      await lonely.close();
    }
  });
});
