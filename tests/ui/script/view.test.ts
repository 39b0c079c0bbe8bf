import { describe, expect, it } from 'vitest';
import { capacityTexts, targetWords, type CapacityFacts } from '../../../ui/script/capacity';
import { viewerText } from '../../../ui/script/view';
import { episode, projectWith } from './run-fakes';

describe('what the viewer shows', () => {
  const project = { ...projectWith('p', [episode(1, 'done', '第一集正文'), episode(2, 'generating', '已存的半截'), episode(3)]), streamingEpisode: 2 };

  it.each([
    ['the first done episode when none is chosen', null, null, { episode: 1, heading: '第1集(5字)', text: '第一集正文', live: false }],
    ['the live text of the streamed episode', 2, { projectId: 'p', episode: 2, text: '正在写' }, { episode: 2, heading: '第2集 生成中(3字)', text: '正在写', live: true }],
    ["not another project's live text", 2, { projectId: 'q', episode: 2, text: '别的项目' }, { episode: 2, heading: '第2集(5字)', text: '已存的半截', live: false }],
    ["not another episode's live text", 2, { projectId: 'p', episode: 3, text: '别的集' }, { episode: 2, heading: '第2集(5字)', text: '已存的半截', live: false }],
    ['nothing for an episode without text', 3, null, null],
  ])('%s', (_, chosen, live, expected) => {
    expect(viewerText(project, chosen, live)).toEqual(expected);
  });
});

describe('the capacity dialog', () => {
  const facts = (overrides: Partial<CapacityFacts>): CapacityFacts => ({
    sourceLength: 40_000,
    count: 5,
    recommended: 12,
    valid: false,
    durationLabel: '3分钟',
    wordsPerEpisode: [750, 850],
    dialogueMax: 15,
    hookWords: 25,
    sourceRatio: 4,
    ...overrides,
  });

  it('weighs a plan that cannot hold the source, with both choices', () => {
    const texts = capacityTexts(facts({}));
    expect(targetWords([750, 850])).toBe(800);
    expect(texts.rows.map((r) => [r.label, r.value, r.tone])).toEqual([
      ['源内容字数', '40000 字', undefined],
      ['单集时长', '3分钟（严格上限 800 字/集）', undefined],
      ['算法基准', '300字/分钟 · 中文配音 4字/秒 · 对白≤15字 · 钩子≤25字', undefined],
      ['改编压缩比', '源内容约 4 字改编为剧本 1 字（4:1）', undefined],
      ['用户方案', '5 集 × 3分钟（约 4000 字）', 'alarm'],
      ['系统推荐', '12 集 × 3分钟（约 9600 字）', undefined],
    ]);
    expect(texts.note).toMatch(/800 字\/集硬上限生成——选方案B可能导致情节严重裁切。$/);
    expect(texts.choices).toEqual([
      { count: 12, caption: '方案A：采用系统推荐 — 12 集 × 3分钟', line: '按 800 字/集上限生成，字数严格控制不超限' },
      { count: 5, caption: '方案B：保持我的设置 — 5 集 × 3分钟', line: 'AI 按每集 800 字上限强行裁剪内容，可能丢失情节' },
    ]);
  });

  it.each([
    [{ count: 1, recommended: 1, valid: true }, 'match', '✅ 用户配置与算法推荐一致。AI 将严格按 800 字/集生成。', 1],
    [{ count: 2, recommended: 1, valid: true }, 'fine', 'ℹ 用户配置在可接受范围内。AI 将严格按 800 字/集生成。', 2],
  ] as const)('a plan that passes: %j', (overrides, tone, note, choices) => {
    const texts = capacityTexts(facts(overrides));
    expect(texts.rows[4].tone).toBe(tone);
    expect(texts.note).toBe(note);
    expect(texts.choices).toHaveLength(choices);
    expect(texts.rows[5].label).toBe(overrides.count === overrides.recommended ? '系统推荐（与用户方案一致）' : '系统推荐');
  });
});
