import { describe, expect, it } from 'vitest';
import {
  createImageGeneration,
  IMAGE_MAX_TOKENS,
  NO_IMAGE_ADDRESS,
  NO_IMAGE_MODEL_LOG,
} from '../../../ui/canvas/image-generation';
import type { Board } from '../../../ui/canvas/types';
import type { EnabledModelConfig } from '../../../ui/settings/record';
import { modelConfig, openStore, scriptedAdapters, settle } from './generation-support';
import { sampleBoard } from './samples';

const PNG = 'https://img.example.com/out/li.png?sig=1';

async function setUp(model: EnabledModelConfig | null = modelConfig('即梦')) {
  const { store } = await openStore([sampleBoard()]);
  const adapters = scriptedAdapters();
  let modelReads = 0;
  const images = createImageGeneration({
    store,
    imageModel: async () => {
      modelReads += 1;
      return model;
    },
    createAdapter: adapters.factory,
  });
  const board = () => store.getState().boards.find((b) => b.id === 'sb-7') as Board;
  const asset = (table: 'characters' | 'scenes' | 'props', i: number) => board().episodes[0].assets[table][i];
  return { store, adapters, images, board, asset, modelReads: () => modelReads };
}

describe('generating an asset image', () => {
  it('sends the prompt with the board style and takes the image address of the reply', async () => {
    const { store, adapters, images, board, asset } = await setUp();
    const run = images.onGenerateImage('characters', 0);
    const reply = await adapters.next();
    expect(store.getState().genLog).toBe('⏳ 正在用 即梦 生成 李明');
    expect(asset('characters', 0)).toMatchObject({ mediaStatus: 'generating' });
    expect(reply.config.model).toBe('doubao-seedream-model');
    expect(reply.request).toEqual({
      model: 'doubao-seedream-model',
      systemPrompt: '',
      userPrompt: '青年男子，黑色风衣\n\n视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 9:16',
      temperature: 0.7,
      maxTokens: IMAGE_MAX_TOKENS,
    });
    reply.finish(['好的，图片如下：![李明](', PNG, ')。']);
    await run;
    expect(asset('characters', 0)).toMatchObject({ mediaStatus: 'done', mediaUrl: PNG });
    // The finished image goes to the shot that names 李明.
    expect(board().episodes[0].shots[0].referenceImages).toEqual([PNG]);
    expect(store.getState().genLog).toBe('✅ 李明 图片已生成');
  });

  const failures: [string, (r: Awaited<ReturnType<ReturnType<typeof scriptedAdapters>['next']>>) => void, string, string][] = [
    ['a reply without an image address', (r) => r.finish(['抱歉，', '我只能描述这张图。']), NO_IMAGE_ADDRESS, '回复开头：抱歉，我只能描述这张图。'],
    ['a failed request', (r) => r.fail(new Error('认证失败，请检查 API Key')), '认证失败，请检查 API Key', '❌ 王芳 生图失败：认证失败，请检查 API Key'],
    ['a failure without a message', (r) => r.fail(new Error('')), '未知错误', '❌ 王芳 生图失败：未知错误'],
  ];
  for (const [name, answer, error, log] of failures) {
    it(`marks the asset failed after ${name}`, async () => {
      const { store, adapters, images, asset } = await setUp();
      const run = images.onGenerateImage('characters', 1);
      answer(await adapters.next());
      await run;
      expect(asset('characters', 1)).toMatchObject({ mediaStatus: 'failed', mediaError: error });
      expect(asset('characters', 1).mediaUrl).toBeUndefined();
      expect(store.getState().genLog).toContain(log);
    });
  }

  it('without an enabled image model only says so', async () => {
    const { store, adapters, images, asset } = await setUp(null);
    const before = asset('scenes', 0);
    await images.onGenerateImage('scenes', 0);
    expect(store.getState().genLog).toBe(NO_IMAGE_MODEL_LOG);
    expect(asset('scenes', 0)).toBe(before);
    expect(adapters.pending).toHaveLength(0);
  });

  it('ignores a second start of an asset that is generating, also before the model was read', async () => {
    const { adapters, images, modelReads } = await setUp();
    const first = images.onGenerateImage('characters', 0);
    void images.onGenerateImage('characters', 0);
    const reply = await adapters.next();
    await images.onGenerateImage('characters', 0);
    expect(modelReads()).toBe(1);
    expect(adapters.pending).toHaveLength(0);
    reply.finish([PNG]);
    await first;
  });

  it('writes its result into its own asset as the board stands, keeping edits made meanwhile', async () => {
    const { store, adapters, images, board, asset } = await setUp();
    const run = images.onGenerateImage('characters', 1);
    const reply = await adapters.next();
    store.onUpdateAsset('characters', 0, { prompt: '改过的提示词' });
    store.onUpdateShot(0, { title: '改过的标题' });
    store.selectEpisode(1);
    reply.finish([PNG]);
    await run;
    expect(asset('characters', 0).prompt).toBe('改过的提示词');
    expect(asset('characters', 1)).toMatchObject({ mediaStatus: 'done', mediaUrl: PNG });
    expect(board().episodes[0].shots[0].title).toBe('改过的标题');
  });

  it('drops its result when the asset is gone by then', async () => {
    const { store, adapters, images, board } = await setUp();
    const run = images.onGenerateImage('characters', 1);
    const reply = await adapters.next();
    store.updateBoard('sb-7', (b) => ({
      ...b,
      episodes: b.episodes.map((e, i) => (i ? e : { ...e, assets: { ...e.assets, characters: e.assets.characters.slice(0, 1) } })),
    }));
    const before = board();
    reply.finish([PNG]);
    await run;
    expect(board()).toBe(before);
  });
});

describe('"⚡ 全部生图"', () => {
  it('generates every unfinished asset of the episode in turn, table by table', async () => {
    const { store, adapters, images, asset } = await setUp();
    store.onUpdateAsset('characters', 0, { mediaStatus: 'done', mediaUrl: PNG });
    store.onUpdateAsset('props', 0, { mediaStatus: 'failed', mediaError: 'HTTP 429' });
    const run = images.generateAllImages();
    const asked: string[] = [];
    for (const n of [1, 2, 3]) {
      const reply = await adapters.next();
      await settle();
      // One request at a time.
      expect(adapters.pending).toHaveLength(0);
      asked.push(reply.request.userPrompt.split('\n')[0]);
      reply.finish([`https://img.example.com/${n}.png`]);
    }
    await run;
    expect(asked).toEqual(['短发女子', '老式客厅', '黑色长柄伞']);
    expect([asset('characters', 1), asset('scenes', 0), asset('props', 0)].map((a) => [a.mediaStatus, a.mediaUrl])).toEqual([
      ['done', 'https://img.example.com/1.png'],
      ['done', 'https://img.example.com/2.png'],
      ['done', 'https://img.example.com/3.png'],
    ]);
    expect(asset('characters', 0).mediaUrl).toBe(PNG);
  });
});
