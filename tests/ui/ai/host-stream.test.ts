// The desktop path: streamed completions go through the host's `stream_chat` and a channel.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostChannel } from '../../../ui/platform/bridge';
import { AdapterError } from '../../../ui/ai/errors';
import { AgnesAdapter, DeepSeekAdapter, LmStudioAdapter } from '../../../ui/ai/adapters';
import { type FakeChannel, installHost as installFakeHost, removeHost } from '../support/fake-host';
import { drain, testConfig, testRequest, TEST_KEY } from './fake-provider';

interface StreamCall {
  request: Record<string, unknown>;
  channel: HostChannel<string>;
  /** The arguments as the host sees them. */
  wire: string;
  /** The channel's receiver when the call was made. */
  receiver: (message: string) => void;
}

/**
 * Installs the shell's global with a `stream_chat` that runs `host` for each call: it sends on the
 * channel and resolves or rejects like the real command.
 */
function installHost(host: (call: StreamCall) => Promise<string>) {
  const calls: StreamCall[] = [];
  installFakeHost({
    stream_chat: ({ args }) => {
      const channel = args.onChunk as HostChannel<string>;
      const call = { request: args.request as Record<string, unknown>, channel, wire: JSON.stringify(args), receiver: channel.onmessage };
      calls.push(call);
      return host(call);
    },
  });
  vi.stubGlobal('fetch', vi.fn(async () => {
    throw new Error('the desktop path must not fetch');
  }));
  return calls;
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  removeHost();
  vi.unstubAllGlobals();
});

describe('joining channel pieces and the whole text', () => {
  const cases: { name: string; before: string[]; result: string; after: string[]; pieces: string[] }[] = [
    { name: 'pieces that make the whole text', before: ['第一', '章'], result: '第一章', after: [], pieces: ['第一', '章'] },
    { name: 'no pieces: the whole text as one piece', before: [], result: '整段回答', after: [], pieces: ['整段回答'] },
    { name: 'the rest beyond the pieces as a last piece', before: ['第一'], result: '第一章节', after: [], pieces: ['第一', '章节'] },
    { name: 'pieces arriving after the result are not handed out twice', before: ['第'], result: '第一章', after: ['一', '章'], pieces: ['第', '一章'] },
    { name: 'characters outside the basic plane count in code units', before: ['🐉'], result: '🐉年', after: [], pieces: ['🐉', '年'] },
  ];

  it.each(cases)('$name', async ({ before, result, after, pieces }) => {
    installHost(async ({ channel }) => {
      for (const piece of before) {
        await turn();
        channel.onmessage(piece);
      }
      await turn();
      setTimeout(() => after.forEach((piece) => channel.onmessage(piece)), 0);
      return result;
    });
    const read = await drain(new AgnesAdapter(testConfig()).generate(testRequest));
    expect(read).toEqual({ pieces });
    await turn();
  });
});

describe('host request', () => {
  const endpoint = 'https://api.example.test/v1';
  const cases = [
    { adapter: DeepSeekAdapter, apiKey: TEST_KEY, sentKey: TEST_KEY, extraBody: { thinking: { type: 'disabled' } } },
    { adapter: AgnesAdapter, apiKey: '', sentKey: '', extraBody: {} },
    { adapter: LmStudioAdapter, apiKey: 'typed-by-mistake', sentKey: '', extraBody: {} },
  ];

  it.each(cases)('$adapter.name with key "$apiKey"', async ({ adapter, apiKey, sentKey, extraBody }) => {
    const calls = installHost(async () => '好');
    await drain(new adapter(testConfig({ endpoint, apiKey })).generate({ ...testRequest, systemPrompt: '你是作家' }));
    expect(calls).toHaveLength(1);
    expect(calls[0].request).toEqual({
      url: `${endpoint}/chat/completions`,
      apiKey: sentKey,
      model: 'test-model',
      systemPrompt: '你是作家',
      userPrompt: '写第一章',
      temperature: 0.7,
      maxTokens: 4096,
      extraBody,
    });
    expect(JSON.parse(calls[0].wire).onChunk).toBe(`__CHANNEL__:${calls[0].channel.id}`);
  });
});

describe('host failures and early stop', () => {
  it('hands out the pieces before a rejection, then fails with the host text, key masked', async () => {
    installHost(async ({ channel }) => {
      channel.onmessage('甲');
      channel.onmessage('乙');
      await turn();
      throw `HTTP 401：Incorrect API key provided: ${TEST_KEY}`;
    });
    const { pieces, error } = await drain(new AgnesAdapter(testConfig()).generate(testRequest));
    expect(pieces).toEqual(['甲', '乙']);
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(AdapterError);
    expect(error?.message).toBe('HTTP 401：Incorrect API key provided: ***');
  });

  it.each([
    { outcome: 'resolves', settle: (release: (text: string) => void) => release('一二三') },
    { outcome: 'rejects', settle: (_: unknown, fail: (text: string) => void) => fail('网络连接中断：error') },
  ])('a consumer that stops early receives nothing more while the host call $outcome', async ({ settle }) => {
    let release: (text: string) => void = () => {};
    let fail: (text: string) => void = () => {};
    const calls = installHost(
      ({ channel }) =>
        new Promise<string>((resolve, reject) => {
          channel.onmessage('一');
          release = resolve;
          fail = reject;
        }),
    );
    const generation = new AgnesAdapter(testConfig()).generate(testRequest);
    const received: string[] = [];
    for await (const piece of generation) {
      received.push(piece);
      break;
    }
    // The channel is closed, so that the host ends the provider's request at its next piece;
    // whatever still arrives lands nowhere.
    expect((calls[0].channel as FakeChannel).closed).toBe(true);
    expect(calls[0].channel.onmessage).not.toBe(calls[0].receiver);
    calls[0].channel.onmessage('二');
    settle(release, fail);
    await turn();
    expect(received).toEqual(['一']);
    expect(await generation.next()).toEqual({ done: true, value: undefined });
  });
});

it('takes the browser path when the shell global is absent', async () => {
  const fetched = vi.fn(async () => {
    throw new TypeError('fetch failed');
  });
  vi.stubGlobal('fetch', fetched);
  const { error } = await drain(new AgnesAdapter(testConfig()).generate(testRequest));
  expect(fetched).toHaveBeenCalledOnce();
  expect(error).toMatchObject({ code: 'NETWORK_ERROR' });
});
