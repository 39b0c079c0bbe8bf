// One instance per data folder. Two instances would each keep the project database in memory and
// save over each other's changes; a second start on the same folder must leave the first alone.
// With a session bus the second start hands over to the running instance (which brings its
// window to the front) and ends; without one the folder's lock refuses it with a clear message.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openPage } from '../support/page-modules';
import {
  appBinary,
  appProcesses,
  type Display,
  type SessionBus,
  startDriver,
  startSessionBus,
  startXvfb,
  xFocus,
  xWindows,
} from '../support/window';

let display: Display;
let bus: SessionBus;
const folders: string[] = [];

beforeAll(async () => {
  display = await startXvfb();
  bus = await startSessionBus();
});

afterAll(async () => {
  await bus?.close();
  await display?.close();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

describe.each([
  {
    name: 'on a session bus, the second start hands over to the first and ends',
    busAddress: () => bus.address,
    exitCode: 0,
    raised: true,
    message: () => '砚舟创作 is already running with this data folder; its window was brought to the front.\n',
  },
  {
    name: 'without a session bus, the folder lock refuses the second start',
    busAddress: () => 'unix:path=/nonexistent/bus',
    exitCode: 101,
    raised: false,
    message: (dataDir: string) => `another instance of the application is already using the data folder ${dataDir}\n`,
  },
])('$name', ({ busAddress, exitCode, raised, message }) => {
  it('and nothing of the first one is lost', async () => {
    const localAppData = mkdtempSync(join(tmpdir(), 'sivelo-instances-'));
    folders.push(localAppData);
    const env = { DBUS_SESSION_BUS_ADDRESS: busAddress() };
    const driver = await startDriver({ display: display.name, localAppData, env });
    try {
      const session = await driver.newSession();
      await session.setTimeouts({ script: 30_000, pageLoad: 30_000 });
      await openPage(session, '/', '#root > *');
      const create = (name: string) =>
        session.run<string>('return await window.__SIVELO__.invoke("create_project", { input: { name: args[0] } });', [
          name,
        ]);
      await create('第一部');
      const windows = () => xWindows(display.name).filter((w) => w.name === '砚舟创作');
      const before = windows();
      const main = before.find((w) => w.width === 1280)!.id;
      const focused = xFocus(display.name);

      const second = spawnSync(appBinary, [], {
        env: { ...process.env, DISPLAY: display.name, LOCALAPPDATA: localAppData, ...env },
        encoding: 'utf8',
        timeout: 20_000,
      });
      expect(second.status).toBe(exitCode);
      expect(second.stderr).toBe(message(join(localAppData, 'sivelo-creator')));
      expect(appProcesses(localAppData)).toHaveLength(1);
      expect(windows()).toEqual(before);
      // Handed over, the first window came to the front and took the focus.
      expect(xFocus(display.name)).toBe(raised ? main : focused);

      // The first instance goes on, and its database holds everything it was given.
      await create('第二部');
      const names = (list: Array<{ name: string }>) => list.map((p) => p.name).sort();
      const listed = await session.run<Array<{ name: string }>>('return await window.__SIVELO__.invoke("list_projects", {});');
      expect(names(listed)).toEqual(['第一部', '第二部']);
      const saved = JSON.parse(readFileSync(join(localAppData, 'sivelo-creator', 'data.json'), 'utf8'));
      expect(names(Object.values(saved.projects))).toEqual(['第一部', '第二部']);
      await session.close();
    } finally {
      await driver.close();
    }
  });
});
