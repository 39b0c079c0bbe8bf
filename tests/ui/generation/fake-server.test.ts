// The fake server keeps the rules of the real one that the client depends on.
import { afterEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { startFakeComfy, type FakeComfy } from '../../fixtures/comfy/fake-comfyui.mjs';
import { TEMPLATE_TEXT } from './support';

let fake: FakeComfy;
afterEach(() => fake.close());

function socketOpens(url: string, origin?: string): Promise<WebSocket> {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, origin ? { origin } : {});
    ws.once('open', () => resolve(ws));
    ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    ws.once('error', reject);
  });
}

describe('the origin rule', () => {
  it('refuses a foreign origin on HTTP and WebSocket unless started with a cross-origin header', async () => {
    fake = await startFakeComfy({ cors: null });
    const statusFrom = async (origin?: string) =>
      (await fetch(`${fake.origin}/system_stats`, { headers: origin ? { Origin: origin } : {} })).status;
    expect(await statusFrom('app://localhost')).toBe(403);
    expect(await statusFrom('http://evil.example')).toBe(403);
    expect(await statusFrom(fake.origin)).toBe(200);
    expect(await statusFrom()).toBe(200);
    await expect(socketOpens(`${fake.origin.replace('http', 'ws')}/ws?clientId=a`, 'app://localhost')).rejects.toThrow(
      'HTTP 403',
    );
    (await socketOpens(`${fake.origin.replace('http', 'ws')}/ws?clientId=a`)).close();
  });

  it('with the header, answers foreign origins and preflights but not unknown routes or raised errors', async () => {
    fake = await startFakeComfy({ cors: '*' });
    const headers = { Origin: 'app://localhost' };
    const stats = await fetch(`${fake.origin}/api/system_stats`, { headers });
    expect([stats.status, stats.headers.get('access-control-allow-origin')]).toEqual([200, '*']);
    const preflight = await fetch(`${fake.origin}/prompt`, { method: 'OPTIONS', headers });
    expect(preflight.headers.get('access-control-allow-headers')).toContain('Content-Type');
    const missing = await fetch(`${fake.origin}/api/nothing`, { headers });
    fake.broken.add('/free');
    const raised = await fetch(`${fake.origin}/free`, { method: 'POST', headers, body: '{}' });
    expect([missing.status, missing.headers.get('access-control-allow-origin')]).toEqual([404, null]);
    expect([raised.status, raised.headers.get('access-control-allow-origin')]).toEqual([500, null]);
  });
});

describe('job messages', () => {
  it('go in order to the submitting client only, while the queue status goes to everyone', async () => {
    fake = await startFakeComfy({ cors: '*' });
    fake.behaviour.steps = 2;
    const base = `${fake.origin.replace('http', 'ws')}/ws?clientId=`;
    const messages = { mine: [] as string[], other: [] as string[] };
    for (const who of ['mine', 'other'] as const) {
      const ws = await socketOpens(base + who);
      ws.on('message', (data, binary) => {
        if (!binary) messages[who].push(JSON.parse(String(data)).type);
      });
    }
    fake.inputs.set('a.png', Buffer.from('x'));
    const prompt = JSON.parse(TEMPLATE_TEXT);
    prompt['7'].inputs.references_json = JSON.stringify({ items: [{ file: 'a.png' }] });
    const reply = await fetch(`${fake.origin}/prompt`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ prompt, client_id: 'mine' }),
    });
    const { prompt_id: id } = (await reply.json()) as { prompt_id: string };
    await expect.poll(() => fake.jobs.get(id)?.status).toBe('completed');
    await expect.poll(() => messages.mine.at(-1)).toBe('status');
    expect(messages.mine.filter((t) => t !== 'status')).toEqual([
      'execution_start',
      'execution_cached',
      'executing',
      'progress',
      'progress',
      'executed',
      'executed',
      'executing',
      'execution_success',
    ]);
    expect(new Set(messages.other)).toEqual(new Set(['status']));
  });

  it('answers a workflow that fails validation with 400, error and node_errors', async () => {
    fake = await startFakeComfy({ cors: '*' });
    const prompt = JSON.parse(TEMPLATE_TEXT);
    prompt['7'].inputs.duration_seconds = 30;
    prompt['7'].inputs.references_json = JSON.stringify({ items: [{ file: 'missing.png' }] });
    const reply = await fetch(`${fake.origin}/prompt`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ prompt }),
    });
    expect(reply.status).toBe(400);
    const body = (await reply.json()) as { error: { type: string; details: string }; node_errors: Record<string, { errors: unknown[] }> };
    expect(body.error.type).toBe('prompt_outputs_failed_validation');
    expect(body.error.details).toContain("file: 'missing.png' not in input folder");
    expect(body.node_errors['7'].errors).toHaveLength(2);
  });
});
