// @vitest-environment jsdom
// Direct completions and image analysis: one XMLHttpRequest to a loopback provider.
import { describe, expect, it } from 'vitest';
import { AdapterError } from '../../../ui/ai/errors';
import { AgnesAdapter, DeepSeekAdapter } from '../../../ui/ai/adapters';
import type { AdapterTimings } from '../../../ui/ai/types';
import {
  drain,
  sendJson,
  useFakeProvider,
  testConfig,
  testMessages,
  testRequest,
  TEST_KEY,
  unusedOrigin,
} from './fake-provider';

const provider = useFakeProvider();

function agnes(timings: Partial<AdapterTimings> = {}, endpoint = `${provider.origin}/v1`) {
  return new AgnesAdapter(testConfig({ endpoint }), timings);
}

const answer = (content: unknown) => ({ choices: [{ message: { role: 'assistant', content } }] });

describe('direct completion', () => {
  it('hands out the answer in slices of 30, pausing after each', async () => {
    const text = '这是一段测试用的回答。'.repeat(6).slice(0, 61);
    provider.handle((_request, response) => sendJson(response, 200, answer(text)));
    const times: number[] = [];
    const pieces: string[] = [];
    for await (const piece of agnes().nonStreamGenerate(testRequest)) {
      times.push(performance.now());
      pieces.push(piece);
    }
    expect(pieces.map((piece) => piece.length)).toEqual([30, 30, 1]);
    expect(pieces.join('')).toBe(text);
    for (let i = 1; i < times.length; i++) expect(times[i] - times[i - 1]).toBeGreaterThanOrEqual(25);
  });

  it('posts a non-streamed body without the extra body', async () => {
    provider.handle((_request, response) => sendJson(response, 200, answer('好')));
    const adapter = new DeepSeekAdapter(testConfig({ adapter: 'deepseek', endpoint: `${provider.origin}/v1` }));
    await drain(adapter.nonStreamGenerate(testRequest));
    const [sent] = provider.requests;
    expect([sent.method, sent.path, sent.headers.authorization]).toEqual([
      'POST',
      '/v1/chat/completions',
      `Bearer ${TEST_KEY}`,
    ]);
    expect(JSON.parse(sent.body)).toEqual({
      model: 'test-model',
      messages: testMessages,
      stream: false,
      temperature: 0.7,
      max_tokens: 4096,
    });
  });

  const failures = [
    { name: 'empty content', status: 200, body: answer(''), code: undefined, message: 'API 未返回内容（可能思考阶段消耗了全部 token 预算）' },
    { name: 'no choices', status: 200, body: { choices: [] }, code: undefined, message: 'API 未返回内容（可能思考阶段消耗了全部 token 预算）' },
    { name: 'not JSON', status: 200, body: '<html>gateway</html>', code: undefined, message: 'API 返回的内容无法解析（不是有效的 JSON）' },
    { name: 'HTTP 401', status: 401, body: { error: { message: '令牌无效' } }, code: 'AUTH_FAILED', message: '令牌无效' },
    { name: 'HTTP 500', status: 500, body: 'oops', code: 'UNKNOWN', message: 'HTTP 500' },
  ];

  it.each(failures)('fails on $name', async ({ status, body, code, message }) => {
    provider.handle((_request, response) => sendJson(response, status, body));
    const { pieces, error } = await drain(agnes().nonStreamGenerate(testRequest));
    expect(pieces).toEqual([]);
    expect(error?.message).toBe(message);
    if (code) expect(error).toMatchObject({ name: 'AdapterError', code });
    else expect(error).not.toBeInstanceOf(AdapterError);
  });

  it('fails on its time limit and on an unreachable provider', async () => {
    provider.handle(() => {}); // never answers
    const slow = await drain(agnes({ directTimeoutMs: 100 }).nonStreamGenerate(testRequest));
    expect(slow.error).toMatchObject({ code: 'TIMEOUT', message: '请求超时（5分钟）' });
    const gone = await drain(agnes({}, `${await unusedOrigin()}/v1`).nonStreamGenerate(testRequest));
    expect(gone.error).toMatchObject({ code: 'NETWORK_ERROR', message: '网络请求失败' });
  });
});

describe('image analysis', () => {
  const image = 'data:image/png;base64,iVBORw0KGgo=';

  it('sends the question and the image in one non-streamed request', async () => {
    provider.handle((_request, response) => sendJson(response, 200, answer('水墨风格，冷色调')));
    await expect(agnes().analyzeImage(image, '分析画风')).resolves.toBe('水墨风格，冷色调');
    const [sent] = provider.requests;
    expect(sent.path).toBe('/v1/chat/completions');
    const body = JSON.parse(sent.body);
    expect(body).toMatchObject({ model: 'test-model', stream: false, max_tokens: 2048 });
    expect(body).not.toHaveProperty('temperature');
    expect(body.messages[0]).toMatchObject({ role: 'system' });
    expect(body.messages[1]).toEqual({
      role: 'user',
      content: [
        { type: 'text', text: '分析画风' },
        { type: 'image_url', image_url: { url: image, detail: 'high' } },
      ],
    });
  });

  it('fails with its own messages', async () => {
    const cases = [
      { reply: answer(null), message: '图片分析未返回内容，该模型可能不支持图片输入' },
      { reply: 'not json', message: '图片分析结果无法解析' },
      { status: 429, reply: { error: { message: '慢一点' } }, message: '慢一点', code: 'RATE_LIMITED' },
    ];
    for (const { status = 200, reply, message, code } of cases) {
      provider.handle((_request, response) => sendJson(response, status, reply));
      const error = await agnes().analyzeImage(image, '分析').then(() => undefined, (caught: Error) => caught);
      expect({ message: error?.message, code: (error as AdapterError | undefined)?.code }).toEqual({ message, code });
    }
    provider.handle(() => {});
    await expect(agnes({ imageTimeoutMs: 100 }).analyzeImage(image, '分析')).rejects.toThrow(
      '图片分析超时（60秒），请稍后重试',
    );
    await expect(agnes({}, `${await unusedOrigin()}/v1`).analyzeImage(image, '分析')).rejects.toThrow(
      '图片分析请求失败，请检查网络连接',
    );
  });
});
