// The browser path: a streamed completion fetched from a loopback provider and read here.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AdapterError } from '../../../ui/ai/errors';
import { AgnesAdapter, DeepSeekAdapter, LmStudioAdapter } from '../../../ui/ai/adapters';
import type { AdapterConfig } from '../../../ui/ai/types';
import {
  contentEvent,
  drain,
  sendBlocks,
  sendJson,
  sleep,
  useFakeProvider,
  testConfig,
  testMessages,
  testRequest,
  TEST_KEY,
  unusedOrigin,
} from './fake-provider';

const provider = useFakeProvider();
afterEach(() => {
  vi.unstubAllGlobals();
});

function agnes(overrides: Partial<AdapterConfig> = {}, streamIdleMs?: number) {
  return new AgnesAdapter(
    testConfig({ endpoint: `${provider.origin}/v1`, ...overrides }),
    streamIdleMs === undefined ? {} : { streamIdleMs },
  );
}

const utf8 = (text: string) => Buffer.from(text, 'utf8');
const twoCharEvent = utf8(contentEvent('你好'));
const splitAt = twoCharEvent.indexOf(utf8('好')) + 1; // inside the three bytes of "好"

describe('stream shapes', () => {
  const cases: { name: string; blocks: (string | Buffer)[]; pieces: string[] }[] = [
    {
      name: 'other lines, reasoning, bad payloads and "[DONE]" are passed over; reading goes on after it',
      blocks: [
        'data: {"choices":[{"delta":{"role":"assistant"}}]}\r\n\r\n',
        'data: {"choices":[{"delta":{"reasoning_content":"先想一想"}}]}\n',
        'data:{"choices":[{"delta":{"content":"第一"}}]}\r\n',
        ': keep-alive\nevent: message\nid: 7\nDATA: {"choices":[{"delta":{"content":"X"}}]}\n',
        'data: not json\ndata: 42\ndata: {"choices":[]}\ndata: {"choices":[{"delta":{"content":""}}]}\n',
        'data: [DONE]\n\n',
        contentEvent('章'),
      ],
      pieces: ['第一', '章'],
    },
    {
      name: 'a line and a multi-byte character split between blocks are joined',
      blocks: [twoCharEvent.subarray(0, 12), twoCharEvent.subarray(12, splitAt), twoCharEvent.subarray(splitAt)],
      pieces: ['你好'],
    },
    {
      name: 'several events in one block are all handed out',
      blocks: [contentEvent('一') + contentEvent('二') + contentEvent('三')],
      pieces: ['一', '二', '三'],
    },
    {
      name: 'a last line without a line feed is dropped',
      blocks: [contentEvent('a'), 'data: {"choices":[{"delta":{"content":"b"}}]}'],
      pieces: ['a'],
    },
  ];

  it.each(cases)('$name', async ({ blocks, pieces }) => {
    provider.handle((_request, response) => sendBlocks(response, blocks));
    const result = await drain(agnes().generate(testRequest));
    expect(result).toEqual({ pieces });
  });
});

describe('stream failures', () => {
  const cases: {
    name: string;
    blocks: string[];
    pieces: string[];
    code: string;
    message: string;
  }[] = [
    {
      name: 'an error event ends the stream, lines after it unread',
      blocks: [contentEvent('前文'), 'data: {"error":{"message":"余额不足"}}\n' + contentEvent('后文')],
      pieces: ['前文'],
      code: 'STREAM_ERROR',
      message: '余额不足',
    },
    {
      name: 'an error event without a message falls back to its type',
      blocks: ['data: {"error":{"type":"server_overloaded"}}\n'],
      pieces: [],
      code: 'STREAM_ERROR',
      message: 'server_overloaded',
    },
    {
      name: 'a null error member',
      blocks: ['data: {"error":null}\n'],
      pieces: [],
      code: 'STREAM_ERROR',
      message: '流式响应返回错误',
    },
    {
      name: 'an error message that echoes the key',
      blocks: [`data: {"error":{"message":"key ${TEST_KEY} is disabled"}}\n`],
      pieces: [],
      code: 'STREAM_ERROR',
      message: 'key *** is disabled',
    },
    {
      name: 'reasoning only, then "[DONE]"',
      blocks: ['data: {"choices":[{"delta":{"reasoning_content":"嗯"}}]}\n', 'data: [DONE]\n'],
      pieces: [],
      code: 'EMPTY_RESPONSE',
      message: '流式响应已结束，但未收到任何内容（可能接口异常或返回了错误格式）',
    },
  ];

  it.each(cases)('$name', async ({ blocks, pieces, code, message }) => {
    provider.handle((_request, response) => sendBlocks(response, blocks));
    const result = await drain(agnes().generate(testRequest));
    expect(result.pieces).toEqual(pieces);
    expect(result.error).toBeInstanceOf(AdapterError);
    expect(result.error).toMatchObject({ code, message });
  });

  it('maps HTTP error statuses to codes and the provider message', async () => {
    const cases = [
      { status: 401, body: '{"error":{"message":"Invalid API key"}}', code: 'AUTH_FAILED', message: 'Invalid API key' },
      { status: 429, body: '{"message":"请求过于频繁"}', code: 'RATE_LIMITED', message: '请求过于频繁' },
      { status: 404, body: '', code: 'NOT_FOUND', message: 'HTTP 404' },
      { status: 500, body: '<html>Internal Server Error</html>', code: 'UNKNOWN', message: 'HTTP 500' },
      { status: 503, body: '{"error":{"message":""},"message":"busy"}', code: 'UNKNOWN', message: 'busy' },
      { status: 302, body: '{"error":"moved"}', code: 'UNKNOWN', message: 'HTTP 302' },
      {
        status: 401,
        body: JSON.stringify({ error: { message: `Incorrect API key provided: ${TEST_KEY}.` } }),
        code: 'AUTH_FAILED',
        message: 'Incorrect API key provided: ***.',
      },
    ];
    for (const { status, body, code, message } of cases) {
      provider.handle((_request, response) => sendJson(response, status, body));
      const result = await drain(agnes().generate(testRequest));
      expect({ status, pieces: result.pieces, code: result.error?.code, message: result.error?.message }).toEqual({
        status,
        pieces: [],
        code,
        message,
      });
    }
  });

  it('reports a provider that cannot be reached as a network failure', async () => {
    const adapter = new AgnesAdapter(testConfig({ endpoint: `${await unusedOrigin()}/v1` }));
    const { error } = await drain(adapter.generate(testRequest));
    expect(error).toMatchObject({ code: 'NETWORK_ERROR', message: '网络请求失败' });
  });

  it('reports a stream that breaks off after content as an interrupted connection', async () => {
    provider.handle(async (_request, response) => {
      await sendBlocks(response, [contentEvent('半句')], { end: false });
      await sleep(15);
      response.socket?.destroy();
    });
    const result = await drain(agnes().generate(testRequest));
    expect(result.pieces).toEqual(['半句']);
    expect(result.error).toMatchObject({ code: 'CONNECTION_REFUSED', message: '网络连接中断，生成失败' });
  });
});

describe('idle limit', () => {
  const idleMs = 150;

  it('ends a provider silent before its answer head with TIMEOUT', async () => {
    provider.handle(() => {}); // never answers
    const started = Date.now();
    const { error } = await drain(agnes({}, idleMs).generate(testRequest));
    expect(error).toMatchObject({ code: 'TIMEOUT', message: '生成超过 2 分钟无响应，已中止' });
    expect(Date.now() - started).toBeGreaterThanOrEqual(idleMs - 10);
  });

  it('ends a stream that falls silent after content, keeping what was read', async () => {
    provider.handle((_request, response) => sendBlocks(response, [contentEvent('开头')], { end: false }));
    const result = await drain(agnes({}, idleMs).generate(testRequest));
    expect(result.pieces).toEqual(['开头']);
    expect(result.error).toMatchObject({ code: 'TIMEOUT' });
  });

  it('restarts with every block, keep-alive comments included', async () => {
    const keepAlives = Array.from({ length: 6 }, () => ': ping\n');
    provider.handle((_request, response) =>
      sendBlocks(response, [...keepAlives, contentEvent('终于')], { gapMs: idleMs / 2 }),
    );
    expect(await drain(agnes({}, idleMs).generate(testRequest))).toEqual({ pieces: ['终于'] });
  });
});

describe('request', () => {
  it('posts the chat body with the extra body merged, to the endpoint as stored', async () => {
    provider.handle((_request, response) => sendBlocks(response, [contentEvent('好')]));
    const adapter = new DeepSeekAdapter(testConfig({ adapter: 'deepseek', endpoint: `${provider.origin}/v1/` }));
    await drain(adapter.generate({ ...testRequest, model: 'deepseek-v4-flash' }));
    const [sent] = provider.requests;
    expect(sent.path).toBe('/v1//chat/completions');
    expect(sent.headers['content-type']).toBe('application/json');
    expect(sent.headers.authorization).toBe(`Bearer ${TEST_KEY}`);
    expect(JSON.parse(sent.body)).toEqual({
      model: 'deepseek-v4-flash',
      messages: testMessages,
      stream: true,
      temperature: 0.7,
      max_tokens: 4096,
      thinking: { type: 'disabled' },
    });
  });

  it('sends no Authorization header without a key, nor ever to LM Studio', async () => {
    provider.handle((_request, response) => sendBlocks(response, [contentEvent('好')]));
    const endpoint = `${provider.origin}/v1`;
    await drain(new AgnesAdapter(testConfig({ endpoint, apiKey: '' })).generate(testRequest));
    await drain(new LmStudioAdapter(testConfig({ adapter: 'lmstudio', endpoint })).generate(testRequest));
    expect(provider.requests.map((sent) => [sent.path, sent.headers.authorization])).toEqual([
      ['/v1/chat/completions', undefined],
      ['/v1/chat/completions', undefined],
    ]);
  });

  it('aborts the request when the consumer stops early', async () => {
    provider.handle((_request, response) =>
      sendBlocks(response, [contentEvent('一'), contentEvent('二')], { end: false }),
    );
    for await (const piece of agnes().generate(testRequest)) {
      expect(piece).toBe('一');
      break;
    }
    await expect(provider.requests[0].closed).resolves.toBeUndefined();
  });
});

describe('answer without a body stream', () => {
  const cases = [
    { text: `${contentEvent('整')}${contentEvent('段')}`, pieces: ['整', '段'], message: undefined },
    { text: '{"choices":[{"message":{"content":"非流式"}}]}', pieces: [], message: '接口返回了非流式响应，无法解析出内容' },
    { text: ' \n ', pieces: [], message: '接口返回了空响应（0 字节）' },
  ];

  it.each(cases)('reads the whole text: $message', async ({ text, pieces, message }) => {
    const answer = { status: 200, ok: true, body: null, text: async () => text } as unknown as Response;
    vi.stubGlobal('fetch', vi.fn(async () => answer));
    const result = await drain(agnes().generate(testRequest));
    expect(result.pieces).toEqual(pieces);
    if (message === undefined) expect(result.error).toBeUndefined();
    else expect(result.error).toMatchObject({ code: 'EMPTY_RESPONSE', message });
  });
});
