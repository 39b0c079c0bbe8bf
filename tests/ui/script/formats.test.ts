import { describe, expect, it } from 'vitest';
import { buildScreenplayFormat, screenplayExamples, screenplayFormatRules } from '../../../ui/script/formats';

const types = ['movie', 'tv', 'short', 'comic'] as const;
const HEADING = '\n\n═══ 格式示例 ═══\n';

describe('screenplay format texts', () => {
  it('keep their lengths and their first and last lines', () => {
    const general = screenplayExamples.movie.example;
    const shortDrama = screenplayExamples.short.example;
    expect([screenplayFormatRules.length, general.length, shortDrama.length]).toEqual([844, 231, 288]);
    expect(screenplayFormatRules.split('\n')[0]).toBe('【纯文学剧本格式 — 强制遵守，违反视为失败】');
    expect(screenplayFormatRules.split('\n').at(-1)).toBe('• 常规场景切换默认不标注');
    expect(general.split('\n')[0]).toBe('1. 【内景 老式出租屋客厅 夜】');
    expect(general.split('\n').at(-1)).toBe('    陈默，我知道你在里面。');
    expect(shortDrama.split('\n')[0]).toBe('1. 【内景 HR办公室 日】');
    expect(shortDrama.split('\n').at(-1)).toBe(`${' '.repeat(11)}切至`);
  });

  it('keep the places where rules and examples disagree', () => {
    const rules = screenplayFormatRules.split('\n');
    expect(rules).toContain('• 人物名与对话之间，前方加 6 个半角空格');
    expect(rules).toContain('• 内外景：仅允许「内景 / 外景 / 内 / 外景」');
    expect(rules).toContain('• 示例：        陈默');
    const general = screenplayExamples.tv.example.split('\n');
    expect(general).toContain('    （没抬头）');
    expect(general).toContain('【空一行】');
    expect(general).toContain('        林晓');
  });

  it('use the general example for all but the short drama', () => {
    expect(screenplayExamples.comic.example).toBe(screenplayExamples.movie.example);
    expect(screenplayExamples.tv.example).toBe(screenplayExamples.movie.example);
    expect(screenplayExamples.short.example).not.toBe(screenplayExamples.movie.example);
  });

  it('keep the television notes word for word', () => {
    expect(screenplayExamples.tv.notes).toBe(
      [
        '【电视剧特有规则】',
        '• 单场景对应 1-3 分钟成片时长，每 8-10 分钟有一个小高潮（钩子）',
        '• 每集结尾必须有悬念，吸引观众看下一集',
        '• 多线叙事时用 A/B 情节标记',
        '• 人物对白性格化，不同角色说话方式不同',
      ].join('\n'),
    );
  });
});

describe('buildScreenplayFormat', () => {
  it.each(types)('%s: rules, its own notes, the heading, its example', (type) => {
    const entry = screenplayExamples[type];
    expect(entry.format).toBe(screenplayFormatRules);
    expect(entry.notes).toMatch(/^【.+特有规则】\n(• .+\n?)+$/);
    expect(buildScreenplayFormat(type)).toBe(`${screenplayFormatRules}\n${entry.notes}${HEADING}${entry.example}`);
  });

  it('gives each type different notes, and an unknown stored type the film text', () => {
    expect(new Set(types.map((type) => screenplayExamples[type].notes)).size).toBe(4);
    expect(buildScreenplayFormat('opera')).toBe(buildScreenplayFormat('movie'));
    expect(buildScreenplayFormat('constructor')).toBe(buildScreenplayFormat('movie'));
  });
});
