// A scripted chat provider on loopback for the real-window tests: build/tests/script_provider,
// the core tests' scripted server as a program. Every request gets the same script, and the test
// learns when a request arrived and when the client (the host) ended one before the script was
// done, with the time of each.
//
//   const provider = await startScriptProvider([{ send: sseHead + piece('一') }, { pause: 3000 }, { stall: true }]);
//   ... stream from provider.url ...
//   const ended = await provider.next('ended');   // ms since the provider started
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { buildDir } from './browser';

export type Step = { send: string } | { pause: number } | { stall: true } | { close: true };

export const sseHead = 'HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n';
export const piece = (content: string) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`;

export interface ScriptProvider {
  url: string;
  /** Resolves with the time (ms since start) of the next `kind` event not taken yet, or rejects after `ms`. */
  next(kind: 'request' | 'ended', ms?: number): Promise<number>;
  /** Whether an event of `kind` came and was not taken yet. */
  pending(kind: 'request' | 'ended'): boolean;
  close(): void;
}

export async function startScriptProvider(script: Step[]): Promise<ScriptProvider> {
  const child = spawn(join(buildDir, 'tests', 'script_provider'), [JSON.stringify(script)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const started = Date.now();
  const events = { request: [] as number[], ended: [] as number[] };
  const waiters: Array<() => void> = [];
  const lines = createInterface({ input: child.stdout! });
  const port = await new Promise<number>((resolvePort, reject) => {
    child.once('error', reject);
    lines.once('line', (line) => {
      const match = /^PORT (\d+)$/.exec(line);
      if (match) resolvePort(Number(match[1]));
      else reject(new Error(`script_provider said: ${line}`));
    });
  });
  lines.on('line', (line) => {
    const kind = line.split(' ')[0];
    if (kind === 'request' || kind === 'ended') events[kind].push(Date.now() - started);
    waiters.splice(0).forEach((wake) => wake());
  });
  return {
    url: `http://127.0.0.1:${port}/v1/chat/completions`,
    pending: (kind) => events[kind].length > 0,
    async next(kind, ms = 15_000) {
      const deadline = Date.now() + ms;
      while (events[kind].length === 0) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`no ${kind} within ${ms} ms`);
        await new Promise<void>((wake) => {
          const timer = setTimeout(wake, left);
          waiters.push(() => {
            clearTimeout(timer);
            wake();
          });
        });
      }
      return events[kind].shift()!;
    },
    close() {
      child.stdin?.end();
      child.kill();
    },
  };
}
