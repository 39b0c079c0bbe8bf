// The model client in the real window: a DeepSeek connection made by `createAdapter` streams a
// completion from a loopback provider through the host's `stream_chat`, and the pieces reach the
// page's consumer whole, in order, and nothing else; failures arrive as errors that keep the
// pieces already given and never show the key.
import { createServer, type IncomingHttpHeaders, type Server } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bundleForPage, loadIntoPage, openPage } from '../support/page-modules';
import { type Display, type Driver, type Session, startDriver, startXvfb } from '../support/window';

const KEY = 'sk-e2e-7d1f0c93b2';

interface Seen {
  method?: string;
  url?: string;
  headers: IncomingHttpHeaders;
  body: string;
}

// What the provider sends: raw bytes, cut into writes of `cut` bytes (0: one write) with a
// short pause between them so they reach the host as separate reads.
interface Answer {
  status?: number;
  headers?: Record<string, string>;
  body: string;
  cut?: number;
}

let display: Display;
let driver: Driver;
let session: Session;
let localAppData: string;
let bundle: string;
let provider: Server;
let providerUrl: string;
let answer: Answer;
const seen: Seen[] = [];

const event = (delta: Record<string, unknown>) => `data: ${JSON.stringify({ choices: [{ index: 0, delta }] })}\n\n`;

async function startProvider(): Promise<void> {
  provider = createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (data) => (body += data));
    req.on('end', async () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      const { status = 200, headers = { 'Content-Type': 'text/event-stream; charset=utf-8' }, cut = 0 } = answer;
      res.writeHead(status, headers);
      const bytes = Buffer.from(answer.body, 'utf8');
      const size = cut || bytes.length;
      for (let at = 0; at < bytes.length; at += size) {
        res.write(bytes.subarray(at, at + size));
        if (cut) await new Promise((r) => setTimeout(r, 2));
      }
      res.end();
    });
  });
  await new Promise<void>((resolve) => provider.listen(0, '127.0.0.1', resolve));
  providerUrl = `http://127.0.0.1:${(provider.address() as AddressInfo).port}`;
}

interface Outcome {
  pieces: string[];
  error: string | null;
  adapter: string;
}

// Streams one completion in the page, taking every piece the way an editor appends text: a
// consumer that yields to the event loop after each piece, so pieces queue up behind it.
function generateInPage(): Promise<Outcome> {
  return session.run<Outcome>(
    `
    const { ai } = window.__modules;
    const adapter = ai.createAdapter({
      adapter: 'deepseek', name: 'DeepSeek', apiKey: args[1], endpoint: args[0] + '/v1', model: 'deepseek-chat',
    });
    const pieces = [];
    let error = null;
    try {
      for await (const piece of adapter.generate({
        model: 'deepseek-chat', systemPrompt: '你是小说作者', userPrompt: '写第一章：雨夜',
        temperature: 0.7, maxTokens: 2048,
      })) {
        pieces.push(piece);
        await new Promise((r) => setTimeout(r, 0));
      }
    } catch (e) {
      error = e instanceof Error ? e.message : String(e);
    }
    return { pieces, error, adapter: adapter.getName() };`,
    [providerUrl, KEY],
  );
}

beforeAll(async () => {
  bundle = await bundleForPage({ ai: 'ui/ai/factory.ts' });
  await startProvider();
  localAppData = mkdtempSync(join(tmpdir(), 'sivelo-ai-'));
  display = await startXvfb();
  driver = await startDriver({ display: display.name, localAppData });
  session = await driver.newSession();
  await session.setTimeouts({ script: 60_000, pageLoad: 30_000 });
  await openPage(session, '/', '#root > *');
  await loadIntoPage(session, bundle);
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await driver?.close();
  await display?.close();
  provider?.closeAllConnections();
  provider?.close();
  rmSync(localAppData, { recursive: true, force: true });
});

describe('a DeepSeek completion streamed through the host', () => {
  it('hands every piece to the page in order, and only the answer pieces', async () => {
    // Text that breaks naive relays: CJK and astral characters cut between writes, a line
    // separator, escapes, blank-looking pieces; then a long run that arrives in one burst.
    const crafted = ['第一章', '：雨夜\n\n', '她推开门😀', '\u2028', '"引号"与\\反斜杠', ' ', '𠀀𠀁'];
    const burst = Array.from({ length: 400 }, (_, i) => `段${i}。`);
    const reasoning = ['嗯，', '先想一想'];
    answer = {
      cut: 5,
      body:
        event({ role: 'assistant', content: null, reasoning_content: reasoning[0] }) +
        event({ content: null, reasoning_content: reasoning[1] }) +
        crafted.map((content) => event({ content })).join('') +
        ': keep-alive\n\n' +
        'data: [DONE]\n\n',
    };
    seen.length = 0;
    const outcome = await generateInPage();
    expect(outcome.error).toBeNull();
    expect(outcome.adapter).toBe('DeepSeek');
    expect(outcome.pieces).toEqual(crafted);

    // The provider was asked once, by the host: no page origin on the request.
    expect(seen).toHaveLength(1);
    const [request] = seen;
    expect(request.method).toBe('POST');
    expect(request.url).toBe('/v1/chat/completions');
    expect(request.headers.authorization).toBe(`Bearer ${KEY}`);
    expect(request.headers['content-type']).toMatch(/^application\/json/);
    expect(request.headers.origin).toBeUndefined();
    expect(JSON.parse(request.body)).toEqual({
      model: 'deepseek-chat',
      messages: [
        { role: 'system', content: '你是小说作者' },
        { role: 'user', content: '写第一章：雨夜' },
      ],
      temperature: 0.7,
      max_tokens: 2048,
      stream: true,
      thinking: { type: 'disabled' },
    });

    // A long answer in one burst: the pieces queue behind the slow consumer and still come
    // out one by one, none joined, none lost, none repeated as a trailing rest.
    answer = { body: burst.map((content) => event({ content })).join('') + 'data: [DONE]\n\n' };
    const long = await generateInPage();
    expect(long.error).toBeNull();
    expect(long.pieces).toEqual(burst);
  });

  it.each([
    {
      name: 'a refused key, echoed by the provider',
      answer: {
        status: 401,
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ error: { message: `Authentication Fails, Your api key: ${KEY} is invalid`, type: 'authentication_error' } }),
      },
      pieces: [] as string[],
      message: /401.*Authentication Fails, Your api key: \*\*\* is invalid/,
    },
    {
      name: 'an error event after two pieces',
      answer: {
        body:
          event({ content: '雨' }) +
          event({ content: '夜' }) +
          `data: ${JSON.stringify({ error: { message: 'Content Exists Risk', type: 'invalid_request_error' } })}\n\n`,
      },
      pieces: ['雨', '夜'],
      message: /Content Exists Risk/,
    },
  ])('ends with an error for $name, after the pieces it already gave', async (row) => {
    answer = row.answer;
    const outcome = await generateInPage();
    expect(outcome.pieces).toEqual(row.pieces);
    expect(outcome.error).toMatch(row.message);
    expect(outcome.error).not.toContain(KEY);
  });
});
