import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { testConnection } from '../../../ui/settings/connection';
import { useFakeProvider } from '../ai/fake-provider';

const provider = useFakeProvider();

// A second loopback address stands in for a remote provider: it carries no local-machine marker.
const REMOTE_HOST = '127.0.0.2';
let stalling: Server;
let stallingPort: number;

beforeAll(async () => {
  stalling = createServer(() => {
    // Never answers.
  });
  await new Promise<void>((resolve) => stalling.listen(0, REMOTE_HOST, resolve));
  stallingPort = (stalling.address() as AddressInfo).port;
});

afterAll(() => {
  stalling.closeAllConnections();
  return new Promise<void>((resolve) => stalling.close(() => resolve()));
});

function answer(status: number) {
  provider.handle((_request, response) => {
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end('{"choices":[]}');
  });
}

describe('the connection test', () => {
  it('posts one tiny completion to the endpoint without its last slash', async () => {
    answer(200);
    const outcome = await testConnection(`${provider.origin}/v1/`, 'glm-4-plus', 'sk-test');
    expect(outcome).toEqual({ connected: true });
    expect(provider.requests).toHaveLength(1);
    const [request] = provider.requests;
    expect(request.method).toBe('POST');
    expect(request.path).toBe('/v1/chat/completions');
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.headers.authorization).toBe('Bearer sk-test');
    expect(JSON.parse(request.body)).toEqual({
      model: 'glm-4-plus',
      messages: [{ role: 'user', content: 'hi' }],
      max_tokens: 1,
      stream: false,
    });
  });

  it('sends no key header and an empty model name when neither is given', async () => {
    answer(200);
    await testConnection(`${provider.origin}/api/v3`, '', '');
    const [request] = provider.requests;
    expect(request.path).toBe('/api/v3/chat/completions');
    expect(request.headers).not.toHaveProperty('authorization');
    expect(JSON.parse(request.body).model).toBe('');
  });

  it.each([
    [200, { connected: true }],
    [204, { connected: true }],
    [401, { connected: false, connectError: 'API Key 无效' }],
    [404, { connected: true, connectError: '' }],
    [403, { connected: false, connectError: 'HTTP 403' }],
    [500, { connected: false, connectError: 'HTTP 500' }],
  ])('reads status %i as %o', async (status, expected) => {
    answer(status);
    expect(await testConnection(`${provider.origin}/v1`, 'm', 'k')).toEqual(expected);
  });

  it.each([
    ['a refused remote address', () => `http://${REMOTE_HOST}:1/v1`, false],
    ['a remote address past the time limit', () => `http://${REMOTE_HOST}:${stallingPort}/v1`, false],
    ['a refused address named localhost', () => 'http://localhost:1/v1', true],
    ['a refused address on this machine', () => `http://127.0.0.1:1/v1`, true],
    ['this machine past the time limit', () => `${provider.origin}/v1`, true],
  ])('without an answer from %s counts local endpoints as reached', async (_name, endpoint, connected) => {
    provider.handle(() => {
      // Never answers.
    });
    const started = Date.now();
    const outcome = await testConnection(endpoint(), 'm', 'sk-secret-value', { timeoutMs: 200 });
    expect(Date.now() - started).toBeLessThan(5000);
    expect(outcome.connected).toBe(connected);
    if (connected) {
      expect(outcome.connectError).toBeUndefined();
    } else {
      expect(outcome.connectError).toMatch(/\S/);
      expect(outcome.connectError).not.toContain('sk-secret-value');
    }
  });

  // In the page, an address without a scheme resolves against the interface's own origin, whose
  // answer (here 404) would read as reached; "localhost:11434" parses with the scheme "localhost:".
  it.each(['api.deepseek.com/v1', 'localhost:11434', 'file:///etc/passwd'])(
    'refuses the endpoint %s that is not an http address, without a request',
    async (endpoint) => {
      const requests: string[] = [];
      const pageFetch = (async (url: string) => {
        requests.push(url);
        return new Response('', { status: 404 });
      }) as unknown as typeof fetch;
      const outcome = await testConnection(endpoint, 'm', 'k', { fetch: pageFetch });
      expect(outcome).toEqual({ connected: false, connectError: `无效的 API 端点地址: ${endpoint}` });
      expect(requests).toEqual([]);
    },
  );

  it('names the time limit when it is what ended the test', async () => {
    const outcome = await testConnection(`http://${REMOTE_HOST}:${stallingPort}/v1`, 'm', '', { timeoutMs: 100 });
    expect(outcome).toEqual({ connected: false, connectError: '连接超时（0.1 秒）' });
  });
});
