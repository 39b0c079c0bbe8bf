// A chat-completion provider on 127.0.0.1 for the client's tests. Each test hands it a handler;
// it records every request (CORS preflights answered and left out) and can send an event stream
// in separate blocks.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { AdapterConfig, GenerateRequest } from '../../../ui/ai/types';

export interface RecordedRequest {
  method: string;
  path: string;
  headers: IncomingMessage['headers'];
  body: string;
  /** Resolves when the client closed or aborted the connection, or the answer ended. */
  closed: Promise<void>;
}

export type Handler = (request: RecordedRequest, response: ServerResponse) => void | Promise<void>;

export interface FakeProvider {
  /** "http://127.0.0.1:<port>" */
  origin: string;
  requests: RecordedRequest[];
  handle(handler: Handler): void;
  close(): Promise<void>;
}

export async function startFakeProvider(): Promise<FakeProvider> {
  let handler: Handler = (_request, response) => {
    response.writeHead(500);
    response.end('no handler');
  };
  const requests: RecordedRequest[] = [];
  const server: Server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Headers', 'content-type, authorization');
    res.setHeader('Access-Control-Allow-Methods', 'POST');
    if (req.method === 'OPTIONS') {
      res.writeHead(204);
      res.end();
      return;
    }
    const closed = new Promise<void>((resolve) => res.on('close', () => resolve()));
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (part: string) => (body += part));
    req.on('end', () => {
      const recorded = { method: req.method ?? '', path: req.url ?? '', headers: req.headers, body, closed };
      requests.push(recorded);
      void handler(recorded, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    handle(next) {
      handler = next;
    },
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/** A provider for the whole file, its request log cleared after each test. */
export function useFakeProvider(): FakeProvider {
  const provider = {} as FakeProvider;
  beforeAll(async () => {
    Object.assign(provider, await startFakeProvider());
  });
  afterAll(() => provider.close());
  afterEach(() => {
    provider.requests.length = 0;
  });
  return provider;
}

/** An address on loopback where nothing listens. */
export async function unusedOrigin(): Promise<string> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}`;
}

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** Starts an event-stream answer and writes each block on its own, `gapMs` apart. */
export async function sendBlocks(
  response: ServerResponse,
  blocks: readonly (string | Buffer)[],
  { gapMs = 15, end = true }: { gapMs?: number; end?: boolean } = {},
): Promise<void> {
  response.writeHead(200, { 'Content-Type': 'text/event-stream' });
  response.flushHeaders();
  for (const block of blocks) {
    await sleep(gapMs);
    response.write(block);
  }
  if (end) {
    await sleep(gapMs);
    response.end();
  }
}

export function contentEvent(content: string): string {
  return `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
}

export function sendJson(response: ServerResponse, status: number, value: unknown): void {
  response.writeHead(status, { 'Content-Type': 'application/json' });
  response.end(typeof value === 'string' ? value : JSON.stringify(value));
}

export const TEST_KEY = 'sk-test-7f3a9c2e5b81';

export function testConfig(overrides: Partial<AdapterConfig> = {}): AdapterConfig {
  return {
    adapter: 'agnes',
    name: '测试模型',
    apiKey: TEST_KEY,
    endpoint: 'http://127.0.0.1:9/v1',
    model: 'test-model',
    ...overrides,
  };
}

export const testRequest: GenerateRequest = {
  model: 'test-model',
  systemPrompt: '',
  userPrompt: '写第一章',
  temperature: 0.7,
  maxTokens: 4096,
};

/** The messages a chat-completion request built from `testRequest` carries. */
export const testMessages = [
  { role: 'system', content: '' },
  { role: 'user', content: '写第一章' },
];

/** Reads a sequence to its end; a failure is returned beside the pieces read before it. */
export async function drain(
  pieces: AsyncIterable<string>,
): Promise<{ pieces: string[]; error?: Error & { code?: string } }> {
  const read: string[] = [];
  try {
    for await (const piece of pieces) read.push(piece);
    return { pieces: read };
  } catch (error) {
    return { pieces: read, error: error as Error & { code?: string } };
  }
}
