// Shared set-up of the generation client tests: a fake host bridge and the fake server.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';
import type { HostGlobal } from '../../../ui/platform/bridge';
import { resetClient, type ProgressSocket } from '../../../ui/generation/state';
import { startFakeComfy, type FakeComfy } from '../../fixtures/comfy/fake-comfyui.mjs';

export const TEMPLATE_TEXT = readFileSync(
  join(import.meta.dirname, '..', '..', 'fixtures', 'comfy', 'k4_director_api.json'),
  'utf8',
);

export interface FakeHost {
  calls: [string, Record<string, unknown> | undefined][];
  /** Answers by command; a function may throw (a string, like the host) to fail the call. */
  answers: Record<string, (args: Record<string, unknown> | undefined) => unknown>;
}

export function installHost(answers: FakeHost['answers'] = {}): FakeHost {
  const fake: FakeHost = {
    calls: [],
    answers: { read_k4_workflow_template: () => TEMPLATE_TEXT, ...answers },
  };
  const host = {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      fake.calls.push([command, args]);
      const answer = fake.answers[command];
      if (!answer) throw `unknown command ${command}`;
      return answer(args);
    },
    Channel: class {},
    dialog: {},
    fs: {},
    shell: {},
  } as unknown as HostGlobal;
  (globalThis as { window?: unknown }).window = { __SIVELO__: host };
  return fake;
}

export function removeHost(): void {
  delete (globalThis as { window?: unknown }).window;
}

/** A fake server with the client pointed at it over real sockets. */
export async function startServer(options: Parameters<typeof startFakeComfy>[0] = {}): Promise<FakeComfy> {
  const fake = await startFakeComfy({ cors: '*', ...options });
  resetClient({
    origin: fake.origin,
    createSocket: (url) => new WebSocket(url) as unknown as ProgressSocket,
  });
  return fake;
}

export const PNG_DATA_URL = 'data:image/png;base64,iVBORw0KGgo=';
