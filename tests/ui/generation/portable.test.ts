// The fake portable folder runs the fake server from the launcher's own command line, so an
// end-to-end run through the host's launcher needs nothing else.
import { spawn } from 'node:child_process';
import { mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { getServiceStatus } from '../../../ui/generation/service';
import { resetClient } from '../../../ui/generation/state';
import { makeFakePortable } from '../../fixtures/comfy/portable.mjs';

const folders: string[] = [];
afterEach(() => {
  resetClient();
  for (const folder of folders.splice(0)) rmSync(folder, { recursive: true, force: true });
});

function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
}

/** Starts the folder's interpreter the way the launcher does, on `port` instead of 18188. */
function launch(folder: string, port: number) {
  const log = openSync(join(folder, 'comfyui_launcher.log'), 'w');
  const args = ['-s', 'ComfyUI/main.py', '--windows-standalone-build', '--disable-auto-launch', '--port', String(port),
    '--listen', '127.0.0.1', '--enable-cors-header', 'sivelo://localhost'];
  const child = spawn(join(folder, 'python_embeded', 'python.exe'), args, { cwd: folder, stdio: ['ignore', log, log] });
  const exited = new Promise<number | null>((resolve) => child.once('exit', (code) => resolve(code)));
  return { child, exited };
}

describe('the fake portable folder', () => {
  it('serves on the given port with the given cross-origin header until it is stopped', async () => {
    const folder = makeFakePortable(mkdtempSync(join(tmpdir(), 'portable-')));
    folders.push(folder);
    const port = await freePort();
    const { child, exited } = launch(folder, port);
    const origin = `http://127.0.0.1:${port}`;
    resetClient({ origin });
    await expect.poll(() => getServiceStatus().then(() => true, () => false), { timeout: 5000 }).toBe(true);
    const reply = await fetch(`${origin}/system_stats`, { headers: { Origin: 'sivelo://localhost' } });
    expect(reply.headers.get('access-control-allow-origin')).toBe('sivelo://localhost');
    expect(readFileSync(join(folder, 'comfyui_launcher.log'), 'utf8')).toContain(`To see the GUI go to: ${origin}`);
    child.kill('SIGTERM');
    expect(await exited).toBe(0);
  });

  it('can stand for an installation that ends at once', async () => {
    const folder = makeFakePortable(mkdtempSync(join(tmpdir(), 'portable-')), { exitCode: 1 });
    folders.push(folder);
    expect(await launch(folder, await freePort()).exited).toBe(1);
    expect(readFileSync(join(folder, 'comfyui_launcher.log'), 'utf8')).toContain('fake interpreter ends with 1');
  });
});
