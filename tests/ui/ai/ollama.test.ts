// The local Ollama client: its own API, no key, no streaming, pieces of 50.
import { describe, expect, it } from 'vitest';
import { AdapterError } from '../../../ui/ai/errors';
import { OllamaClient } from '../../../ui/ai/ollama';
import { isHttpUrl } from '../../../ui/ai/transport';
import {
  drain,
  sendJson,
  useFakeProvider,
  testConfig,
  testRequest,
} from './fake-provider';

const provider = useFakeProvider();

function ollama(endpoint = provider.origin) {
  // A key left in the configuration must never be sent.
  return new OllamaClient(testConfig({ adapter: 'ollama', endpoint, apiKey: 'sk-left-over-key', model: 'qwen3:8b' }));
}

it.each([
  ['https://api.example.test', true],
  ['http://127.0.0.1:1234/v1', true],
  ['HTTP://LOCALHOST:11434', true],
  ['localhost:11434', false],
  ['127.0.0.1:11434', false],
  ['ftp://127.0.0.1/', false],
  ['file:///etc/passwd', false],
  ['', false],
  ['not an address', false],
])('isHttpUrl(%j) is %s', (text, expected) => {
  expect(isHttpUrl(text)).toBe(expected);
});

describe('completion', () => {
  it('posts to the chat API without a key and hands out 50-unit pieces', async () => {
    const text = '山'.repeat(120);
    provider.handle((_request, response) => sendJson(response, 200, { message: { role: 'assistant', content: text } }));
    const { pieces, error } = await drain(ollama().generate({ ...testRequest, model: 'qwen3:8b', systemPrompt: '作家' }));
    expect(error).toBeUndefined();
    expect(pieces.map((piece) => piece.length)).toEqual([50, 50, 20]);
    const [sent] = provider.requests;
    expect(sent.path).toBe('/api/chat');
    expect(sent.headers.authorization).toBeUndefined();
    expect(sent.headers['content-type']).toBe('application/json');
    expect(JSON.parse(sent.body)).toEqual({
      model: 'qwen3:8b',
      messages: [
        { role: 'system', content: '作家' },
        { role: 'user', content: '写第一章' },
      ],
      stream: false,
      options: { temperature: 0.7, num_predict: 4096 },
    });
  });

  it.each(['localhost:11434', 'ftp://127.0.0.1:11434', ''])(
    'refuses the endpoint %j before sending anything',
    async (endpoint) => {
      const { error } = await drain(ollama(endpoint).generate(testRequest));
      expect(error).toBeInstanceOf(AdapterError);
      expect(error).toMatchObject({ code: 'INVALID_ENDPOINT', message: '无效的 Ollama 地址' });
      expect(provider.requests).toEqual([]);
    },
  );

  it.each([
    { status: 500, reply: { error: 'model not loaded' }, code: 'HTTP_ERROR', ending: '500' },
    { status: 200, reply: { message: { content: '' } }, code: 'UNKNOWN', ending: '内容' },
    { status: 200, reply: { done: true }, code: 'UNKNOWN', ending: '内容' },
  ])('fails with $code on status $status', async ({ status, reply, code, ending }) => {
    provider.handle((_request, response) => sendJson(response, status, reply));
    const { error } = await drain(ollama().generate(testRequest));
    expect(error).toMatchObject({ code });
    expect(error?.message.endsWith(ending)).toBe(true);
  });
});

describe('image analysis', () => {
  const png = 'iVBORw0KGgoAAAANSUhEUg==';

  it.each([
    { image: `data:image/png;base64,${png}`, sent: png },
    { image: `data:image/jpeg;base64,${png}`, sent: png },
    { image: `data:image/svg+xml;base64,${png}`, sent: `data:image/svg+xml;base64,${png}` },
    { image: png, sent: png },
  ])('sends $image as $sent', async ({ image, sent }) => {
    provider.handle((_request, response) => sendJson(response, 200, { message: { content: '一只猫' } }));
    await expect(ollama().analyzeImage(image, '这是什么')).resolves.toBe('一只猫');
    const body = JSON.parse(provider.requests[0].body);
    expect(provider.requests[0].headers.authorization).toBeUndefined();
    expect(body).toMatchObject({ model: 'qwen3:8b', stream: false, options: { num_predict: 2048 } });
    expect(body.messages[1]).toEqual({ role: 'user', content: '这是什么', images: [sent] });
  });

  it('fails with plain errors', async () => {
    await expect(ollama('localhost:11434').analyzeImage('x', 'q')).rejects.toThrow('无效的 Ollama 地址');
    provider.handle((_request, response) => sendJson(response, 404, {}));
    const notFound = await ollama().analyzeImage('x', 'q').catch((error: Error) => error);
    expect(notFound).not.toBeInstanceOf(AdapterError);
    expect((notFound as Error).message).toMatch(/404$/);
    provider.handle((_request, response) => sendJson(response, 200, { message: { content: '' } }));
    await expect(ollama().analyzeImage('x', 'q')).rejects.toThrow(
      'Ollama 未返回图片分析内容，该模型可能不支持多模态',
    );
  });
});
