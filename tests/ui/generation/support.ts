// Shared set-up of the generation client tests: the fake host answering the template command, and
// the fake server.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import WebSocket from 'ws';
import { resetClient, type ProgressSocket } from '../../../ui/generation/state';
import { startFakeComfy, type FakeComfy } from '../../fixtures/comfy/fake-comfyui.mjs';
import { installHost, type FakeHost, type HostAnswer } from '../support/fake-host';

export const TEMPLATE_TEXT = readFileSync(
  join(import.meta.dirname, '..', '..', 'fixtures', 'comfy', 'k4_director_api.json'),
  'utf8',
);

/** The fake host, answering the template command with the template unless `answers` say otherwise. */
export function installTemplateHost(answers: Record<string, HostAnswer> = {}): FakeHost {
  return installHost({ read_k4_workflow_template: () => TEMPLATE_TEXT, ...answers });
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
