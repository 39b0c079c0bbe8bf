import { describe, expect, it } from 'vitest';
import { composeReferenceLegend, composeShotVideoPrompt, type ShotText } from '../../../ui/generation/prompts';

describe('composeShotVideoPrompt', () => {
  it('writes the labelled lines in order, leaving out empty fields', () => {
    const shot: ShotText = {
      title: '雨夜重逢',
      camera: '缓慢推近',
      lighting: '',
      description: '老街口，霓虹倒映在积水里',
      character: '@[女主] 站在门口',
      sound: '雨声',
      details: '   ',
      constraints: '不要出现文字',
      timeline: [
        { startSec: 0, endSec: 2.25, cameraType: '中景', visualAction: '她抬头', sound: '', dialogue: '' },
        { startSec: 2.25, endSec: 5, cameraType: '特写', visualAction: '@[女主] 微笑', sound: '雷声', dialogue: '你来了' },
      ],
    };
    expect(composeShotVideoPrompt(shot)).toBe(
      [
        '[Shot] 雨夜重逢',
        '运镜: 缓慢推近',
        '场景: 老街口，霓虹倒映在积水里',
        '人物: 站在门口',
        '音效: 雨声',
        '时间线:',
        '  [0.0s-2.3s] 中景 她抬头',
        // Timeline texts are taken as they are.
        '  [2.3s-5.0s] 特写 @[女主] 微笑 (音效: 雷声) (台词: 你来了)',
        '强制回避: 不要出现文字',
      ].join('\n'),
    );
  });

  it.each([
    ['a field of mentions only', { character: '@[甲]@[乙]' }, ''],
    ['runs of blanks and tabs', { description: '街口 \t  雨中\t\t行人' }, '场景: 街口 雨中 行人'],
    ['an unclosed mention', { character: '@[甲 走来' }, '人物: @[甲 走来'],
    ['an empty mention', { character: '@[] 走来' }, '人物: @[] 走来'],
    ['an empty timeline', { title: 'A', timeline: [] }, '[Shot] A'],
    ['missing timeline numbers', { timeline: [{ cameraType: '全景' }] }, '时间线:\n  [0.0s-0.0s] 全景 '],
    ['nothing at all', {}, ''],
  ])('handles %s', (_, shot, expected) => {
    expect(composeShotVideoPrompt(shot as ShotText)).toBe(expected);
  });
});

describe('composeReferenceLegend', () => {
  const nodes = [
    { imageUrl: 'data:a', name: '女主' },
    { imageUrl: 'data:b', name: '老街' },
    { imageUrl: 'data:c', name: '雨伞' },
    { imageUrl: 'data:d', name: '' },
  ];

  it('names each reference by its node and the role its first mention gives it', () => {
    const shot: ShotText = {
      title: '@[雨伞] 特写',
      // 女主 appears in the scene too, but the character field decides first.
      description: '@[老街] 上 @[女主] 奔跑',
      character: '@[女主]',
    };
    expect(composeReferenceLegend(shot, nodes, ['data:a', 'data:b', 'data:c', 'data:d', 'data:x'])).toBe(
      [
        '',
        '【参考图】',
        '- 参考图1：人物（女主）',
        '- 参考图2：场景（老街）',
        '- 参考图3：标题（雨伞）',
        '- 参考图4：参考图',
        '- 参考图5：参考图',
      ].join('\n'),
    );
  });

  it('describes a named node that no field mentions as reference material', () => {
    expect(composeReferenceLegend({}, nodes, ['data:c'])).toBe('\n【参考图】\n- 参考图1：参考素材（雨伞）');
  });

  it('is empty without references and describes only the nine that are uploaded', () => {
    expect(composeReferenceLegend({ character: '@[女主]' }, nodes, [])).toBe('');
    const twelve = Array.from({ length: 12 }, (_, i) => `data:${i}`);
    const lines = composeReferenceLegend({}, nodes, twelve).trim().split('\n');
    expect(lines.at(-1)).toBe('- 参考图9：参考图');
    expect(lines).toHaveLength(10);
  });
});
