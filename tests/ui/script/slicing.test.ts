import { describe, expect, it } from 'vitest';
import { buildWordBudget, episodeMaxTokens, sliceSourceForEpisode, usesSlicing } from '../../../ui/script/prompts';
import { budget120, budget180 } from './budget-fixtures';

const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `第${i + 1}段。`).join('\n\n');
const sentences = (n: number) => Array.from({ length: n }, (_, i) => `句${i + 1}。`).join('');

describe('the part of the source an episode adapts', () => {
  it.each([
    // source, episode, total, window
    [paragraphs(3), 1, 10, '第1段。\n\n第2段。'],
    [paragraphs(3), 3, 10, '第3段。'],
    [paragraphs(3), 4, 10, ''],
    [paragraphs(3), 10, 10, ''],
    // 12 paragraphs, 4 episodes: share 3, half a share ahead (2), a quarter share back (0).
    [paragraphs(12), 1, 4, [1, 2, 3, 4, 5].map((i) => `第${i}段。`).join('\n\n')],
    [paragraphs(12), 4, 4, [10, 11, 12].map((i) => `第${i}段。`).join('\n\n')],
    // 20 paragraphs, 2 episodes: share 10, 15 ahead, 2 back.
    [paragraphs(20), 2, 2, Array.from({ length: 12 }, (_, i) => `第${i + 9}段。`).join('\n\n')],
    // One paragraph of 10 sentences for 5 episodes: used whole; with 11 it is sliced by sentence.
    [sentences(10), 3, 5, sentences(10)],
    [sentences(11), 1, 5, '句1。句2。句3。句4。句5。'],
    [sentences(11), 2, 5, '句4。句5。句6。句7。句8。'],
    // A blank source and a single episode are used whole.
    ['   ', 2, 5, '   '],
    [paragraphs(3), 1, 1, paragraphs(3)],
  ])('window %#', (source, episode, total, expected) => {
    expect(sliceSourceForEpisode(source, episode, total, budget180)).toBe(expected);
  });

  it('drops blank paragraphs and splits at runs of line feeds', () => {
    const source = '甲。\n\n\n\n  \n\n乙。\n\n丙。\n\n丁。';
    expect(sliceSourceForEpisode(source, 2, 4, budget180)).toBe('乙。\n\n丙。');
  });

  it('keeps every closing mark, Chinese or Latin, with its sentence', () => {
    const source = '他来了！真的？是。Yes. No! Why? 好。';
    // 7 sentences for 3 episodes: share 3, episode 2 reads sentences 4 to 7.
    expect(sliceSourceForEpisode(source, 2, 3, budget180)).toBe('Yes. No! Why? 好。');
  });

  it('cuts a window to what a 180-second episode may read (850 × 4 × 1.5)', () => {
    const long = Array.from({ length: 8 }, () => '字'.repeat(3000)).join('\n\n');
    expect(sliceSourceForEpisode(long, 1, 8, budget180)).toHaveLength(5100);
  });

  it('cuts a window without splitting a character', () => {
    const source = `${'😀'.repeat(6000)}\n\n乙\n\n丙`;
    const window = sliceSourceForEpisode(source, 1, 3, budget180);
    expect(window).toBe('😀'.repeat(5100));
  });

  it('slices only for the timed types with more than one episode', () => {
    expect([usesSlicing('short', 2), usesSlicing('comic', 5), usesSlicing('short', 1), usesSlicing('tv', 5), usesSlicing('movie', 1)]).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
  });
});

describe('the word budget', () => {
  it('states the 180-second budget with its five stages', () => {
    expect(buildWordBudget(budget180)).toBe(
      [
        '【字数硬约束 — 违反视为生成失败】',
        '- 本集目标时长：3分钟',
        '- 节奏特征：快节奏，一个完整情节单元',
        '- 总字数必须严格在 750—850 字之间（含标点符号），超出 850 字即为失败。其中对白 500—550 字，动作/场面描写 250—300 字',
        '- 节拍结构：共 12 拍：钩子(1拍) → 发展(4拍) → 高潮/冲突(3拍) → 反转(3拍) → 悬念(1拍)，每拍约 67 字',
        '- 单条对白上限：15 字，结尾钩子不超过 25 字',
      ].join('\n'),
    );
  });

  it('leaves the turn stage out when it has no beats', () => {
    expect(buildWordBudget(budget120).split('\n')[4]).toBe('- 节拍结构：共 8 拍：钩子(1拍) → 发展(3拍) → 高潮/冲突(3拍) → 悬念(1拍)，每拍约 69 字');
  });

  it.each([
    [850, 1830],
    [600, 1380],
    [1450, 2910],
    [5000, 8192],
  ])('an episode of at most %i characters asks for %i tokens', (limit, tokens) => {
    expect(episodeMaxTokens(limit)).toBe(tokens);
  });
});
