import { describe, expect, it } from 'vitest';
import {
  clampDuration,
  DIRECTOR_CLASS,
  fillWorkflow,
  NO_DIRECTOR_NODE,
  parseTemplate,
  type VideoJobRequest,
  type Workflow,
} from '../../../ui/generation/workflow';
import { TEMPLATE_TEXT } from './support';

const template = (): Workflow => parseTemplate(TEMPLATE_TEXT);

function fill(request: Partial<VideoJobRequest>, files = ['ref_a.png'], random = 0.5) {
  return fillWorkflow(template(), { prompt: '雨夜', ...request }, files, { now: 1700000000000, random });
}

describe('fillWorkflow', () => {
  it('sets the director inputs and leaves every other node as exported, but for seeds', () => {
    const original = template();
    const filled = fill({ duration: 8, aspect_ratio: '9:16 竖屏', output_megapixels: 0.8, seed: 99 }, ['a.png', 'b (1).png']);
    expect(filled['7'].inputs).toEqual({
      model: ['4', 0],
      mode: '全能参考',
      duration_seconds: 8,
      aspect_ratio: '9:16 竖屏',
      ref_image_size: '匹配输出（推荐）',
      references_json: expect.any(String),
      output_megapixels: 0.8,
      resolution_multiple: 32,
      extra_prompt: '',
    });
    expect(JSON.parse(filled['7'].inputs!.references_json as string)).toEqual({
      version: 1,
      globalPrompt: '',
      allReferencePrompt: '雨夜',
      gridImage: null,
      items: [
        { id: 'item_1700000000000_0', kind: 'image', file: 'a.png', name: '参考图1', start: 0, duration: 8, prompt: '', sound: '' },
        { id: 'item_1700000000000_1', kind: 'image', file: 'b (1).png', name: '参考图2', start: 0, duration: 8, prompt: '', sound: '' },
      ],
    });
    expect(filled['10'].inputs).toEqual({ noise_seed: 99 });
    expect(filled['11'].inputs).toEqual({ ...original['11'].inputs, seed: 99 });
    for (const id of ['4', '9', '12']) expect(filled[id]).toEqual(original[id]);
    expect(Object.keys(filled)).toEqual(Object.keys(original));
    // The template itself is not touched, so a retry starts from the export again.
    expect(template()).toEqual(original);
  });

  it.each([
    ['duration 20 is held to 15', { duration: 20 }, 'duration_seconds', 15],
    ['duration 2 is raised to 4', { duration: 2 }, 'duration_seconds', 4],
    ['absent duration means 5', {}, 'duration_seconds', 5],
    ['duration 0 means 5', { duration: 0 }, 'duration_seconds', 5],
    ['absent megapixels mean 0.5', {}, 'output_megapixels', 0.5],
    ['megapixels null mean 0.5', { output_megapixels: null }, 'output_megapixels', 0.5],
    ['megapixels 0 stay 0', { output_megapixels: 0 }, 'output_megapixels', 0],
    ['absent aspect means the landscape label', {}, 'aspect_ratio', '16:9 横屏'],
  ])('%s', (_, request, input, expected) => {
    expect(fill(request)['7'].inputs![input]).toBe(expected);
  });

  it.each([
    ['seed 0 is kept', 0, 0.9, 0],
    ['seed -1 is drawn below 2^31', -1, 0.9999999999, Math.floor(0.9999999999 * 2 ** 31)],
    ['an absent seed is drawn', undefined, 0, 0],
    ['a fractional seed is drawn', 1.5, 0.5, 2 ** 30],
  ])('%s', (_, seed, random, expected) => {
    const filled = fill({ seed }, [], random);
    expect(filled['10'].inputs!.noise_seed).toBe(filled['11'].inputs!.seed);
    expect(filled['11'].inputs!.seed).toBe(expected);
    expect(expected).toBeLessThan(2 ** 31);
  });

  it('fails with the export hint when the template has no director node', () => {
    const only = { '3': { class_type: 'KSampler', inputs: { seed: 1 } } };
    expect(() => fillWorkflow(only, { prompt: '' }, [])).toThrow(NO_DIRECTOR_NODE);
    expect(NO_DIRECTOR_NODE).toContain(`${DIRECTOR_CLASS} 节点，请确认模板是「砚舟V4oru工作流」的 API 格式导出`);
  });

  it('fills a director node that has no inputs and ignores class names of the object prototype', () => {
    const bare = { '1': { class_type: DIRECTOR_CLASS }, '2': { class_type: 'constructor', inputs: {} } } as Workflow;
    const filled = fillWorkflow(bare, { prompt: 'p' }, []);
    expect(filled['1'].inputs!.mode).toBe('全能参考');
    expect(filled['2'].inputs).toEqual({});
  });
});

describe('parseTemplate', () => {
  it.each([
    ['not JSON', '{', 'K4 工作流模板不是有效的 JSON'],
    ['a list', '[]', 'K4 工作流模板不是 API 格式的工作流'],
    ['null', 'null', 'K4 工作流模板不是 API 格式的工作流'],
  ])('refuses %s with a clear message', (_, text, message) => {
    expect(() => parseTemplate(text)).toThrow(message);
  });

  it('clamps only to 4..15', () => {
    expect([3.9, 4, 15, 15.1, Number.NaN].map(clampDuration)).toEqual([4, 4, 15, 15, 5]);
  });
});
