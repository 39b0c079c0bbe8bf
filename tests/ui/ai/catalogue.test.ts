// The provider catalogue, the adapter factory, the model alias table and the vision test.
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as adapters from '../../../ui/ai/adapters';
import { migrateModelAliases, resolveModelAlias } from '../../../ui/ai/aliases';
import { BaseAdapter } from '../../../ui/ai/base-adapter';
import { getProviderCatalogue, getProvidersByCategory } from '../../../ui/ai/catalogue';
import { createAdapter } from '../../../ui/ai/factory';
import { OllamaClient } from '../../../ui/ai/ollama';
import { isVisionModel } from '../../../ui/ai/vision';
import { testConfig } from './fake-provider';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('catalogue', () => {
  it('lists the twelve providers in order, local servers needing no key', () => {
    expect(getProviderCatalogue().map(({ id, type, needsKey, category }) => [id, type, needsKey, category])).toEqual([
      ['deepseek', 'remote', true, 'text'],
      ['agnes', 'remote', true, 'text'],
      ['glm', 'remote', true, 'text'],
      ['qwen', 'remote', true, 'text'],
      ['longcat', 'remote', true, 'text'],
      ['ollama', 'local', false, 'text'],
      ['lmstudio', 'local', false, 'text'],
      ['doubao-seedream', 'remote', true, 'image'],
      ['qwen-image', 'remote', true, 'image'],
      ['gpt-image2', 'remote', true, 'image'],
      ['seedance', 'remote', true, 'video'],
      ['seedance-fast', 'remote', true, 'video'],
    ]);
  });

  it('hands out a fresh copy each time', () => {
    const first = getProviderCatalogue();
    first[0].name = 'changed';
    first.pop();
    expect(getProviderCatalogue()).toHaveLength(12);
    expect(getProviderCatalogue()[0].name).toBe('DeepSeek');
  });

  it.each([
    ['text', ['deepseek', 'agnes', 'glm', 'qwen', 'longcat', 'ollama', 'lmstudio']],
    ['image', ['doubao-seedream', 'qwen-image', 'gpt-image2']],
    ['video', ['seedance', 'seedance-fast']],
    ['audio', []],
    ['', []],
  ])('getProvidersByCategory(%j)', (category, ids) => {
    expect(getProvidersByCategory(category).map((row) => row.id)).toEqual(ids);
  });
});

describe('createAdapter', () => {
  it.each([
    ['deepseek', adapters.DeepSeekAdapter],
    ['agnes', adapters.AgnesAdapter],
    ['glm', adapters.GlmAdapter],
    ['qwen', adapters.QwenAdapter],
    ['longcat', adapters.LongCatAdapter],
    ['ollama', OllamaClient],
    ['lmstudio', adapters.LmStudioAdapter],
    ['doubao-seedream', adapters.DoubaoSeedreamAdapter],
    ['qwen-image', adapters.QwenImageAdapter],
    ['gpt-image2', adapters.GptImageAdapter],
    ['seedance', adapters.SeedanceAdapter],
    ['seedance-fast', adapters.SeedanceFastAdapter],
  ])('%s gives a new %o each call', (id, kind) => {
    const config = testConfig({ adapter: id, name: `名称-${id}` });
    const adapter = createAdapter(config);
    expect(adapter).toBeInstanceOf(kind);
    expect(adapter.getName()).toBe(`名称-${id}`);
    expect(createAdapter(config)).not.toBe(adapter);
  });

  it('covers every catalogue id, all but Ollama on the chat-completion base', () => {
    for (const { id } of getProviderCatalogue()) {
      expect(createAdapter(testConfig({ adapter: id })) instanceof BaseAdapter).toBe(id !== 'ollama');
    }
  });

  it.each(['openai', 'DeepSeek', 'Ollama', ' deepseek', '', 'toString', '__proto__'])(
    'refuses the unknown provider %j, naming it',
    (id) => {
      expect(() => createAdapter(testConfig({ adapter: id }))).toThrow(new Error(`不支持的模型提供商：${id}`));
    },
  );
});

describe('LM Studio address', () => {
  it.each([
    { port: '1420', url: 'http://localhost:1420/lmstudio/v1/chat/completions' },
    { port: '', url: 'http://127.0.0.1:1234/v1/chat/completions' },
  ])('page served from port "$port" posts to $url', ({ port, url }) => {
    vi.stubGlobal('location', { port });
    const adapter = new adapters.LmStudioAdapter(testConfig({ adapter: 'lmstudio', endpoint: 'http://127.0.0.1:1234/v1' }));
    expect(adapter.getChatCompletionsUrl()).toBe(url);
    expect(adapter.buildHeaders()).toEqual({ 'Content-Type': 'application/json' });
  });
});

describe('model aliases', () => {
  it.each([
    ['deepseek-chat', 'deepseek-v4-flash'],
    ['  deepseek-reasoner\t', 'deepseek-v4-pro'],
    ['deepseek-v4-flash', 'deepseek-v4-flash'],
    [' glm-4-plus ', 'glm-4-plus'],
    ['DeepSeek-Chat', 'DeepSeek-Chat'],
    ['constructor', 'constructor'],
    ['', ''],
    [undefined, ''],
    [null, ''],
  ])('resolveModelAlias(%j) is %j', (name, expected) => {
    expect(resolveModelAlias(name)).toBe(expected);
  });

  // Stored records as earlier releases wrote them.
  const STORED_WITH_RETIRED_NAMES = JSON.stringify({
    defaultModel: 'deepseek',
    models: {
      deepseek: { adapter: 'deepseek', name: 'DeepSeek', endpoint: 'https://api.deepseek.com/v1', model: 'deepseek-chat', enabled: true },
      mine: { adapter: 'deepseek', name: '推理', endpoint: 'https://api.deepseek.com/v1', model: ' deepseek-reasoner ', enabled: false },
      glm: { adapter: 'glm', name: 'GLM', endpoint: '', model: 'glm-4-plus', enabled: false },
      broken: 'not an entry',
      upper: { adapter: 'deepseek', model: 'DEEPSEEK-CHAT' },
    },
    imageModels: { x: { adapter: 'gpt-image2', model: 'deepseek-chat' } },
    videoModels: [{ model: 'deepseek-chat' }],
    temperature: 0.7,
  });

  it('rewrites retired names in the three maps once, leaving everything else', () => {
    const record = JSON.parse(STORED_WITH_RETIRED_NAMES);
    expect(migrateModelAliases(record)).toBe(true);
    const expected = JSON.parse(STORED_WITH_RETIRED_NAMES);
    expected.models.deepseek.model = 'deepseek-v4-flash';
    expected.models.mine.model = 'deepseek-v4-pro';
    expected.imageModels.x.model = 'deepseek-v4-flash';
    expect(record).toEqual(expected);
    expect(migrateModelAliases(record)).toBe(false);
    expect(record).toEqual(expected);
  });

  it.each([null, undefined, 'text', 42, [], { models: null }, { models: { a: { model: 42 } } }, {}])(
    'passes over %j',
    (record) => {
      const before = JSON.stringify(record);
      expect(migrateModelAliases(record)).toBe(false);
      expect(JSON.stringify(record)).toBe(before);
    },
  );
});

it.each([
  ['Qwen-VL-Max', true],
  ['qwen2.5-vl-72b-instruct', true],
  ['gpt-4o-mini', true],
  ['glm-4v-plus', true],
  ['llava:13b', true],
  ['minicpm-v:8b', true],
  ['claude-3-5-sonnet', true],
  ['Llama-4-Scout-17B', true],
  ['gemma3:12b', true],
  ['glm-4-plus', false],
  ['deepseek-v4-flash', false],
  ['qwen3:8b', false],
  ['', false],
])('isVisionModel(%j) is %s', (name, expected) => {
  expect(isVisionModel(name)).toBe(expected);
});
