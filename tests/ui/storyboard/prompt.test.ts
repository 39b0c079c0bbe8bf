import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { planShots, segmentBeats, type Beat } from '../../../ui/storyboard/beats';
import { formatCameraAvoid, formatCameraRules } from '../../../ui/storyboard/camera';
import {
  buildStoryboardSystemPrompt,
  buildStoryboardUserPrompt,
  exampleGroupLines,
  type StoryboardPromptOptions,
} from '../../../ui/storyboard/prompt';

const FIXTURES = join(import.meta.dirname, '..', '..', 'fixtures', 'storyboard');

/** Compares with a golden file; UPDATE_GOLDEN=1 rewrites it from the code instead. */
function expectGolden(name: string, actual: string) {
  const path = join(FIXTURES, name);
  if (process.env.UPDATE_GOLDEN === '1') writeFileSync(path, actual);
  expect(actual).toBe(readFileSync(path, 'utf8'));
}

const COMIC_SCRIPT = [
  '第1集',
  '场1：夜，江南古镇，石桥。',
  '细雨如丝，灯笼在风中摇晃，河面泛起涟漪。',
  '林小雨撑着油纸伞走上石桥，望向桥那头的茶馆。',
  '',
  '场2：茶馆，内景。',
  '掌柜正在擦拭柜台，听见门响，猛地抬头。',
  '林小雨：（收起伞）掌柜的，我找一个人。',
  '掌柜：（压低声音）姑娘，这么晚了，你找谁？',
  '林小雨从怀里掏出一枚玉佩，轻轻放在柜台上。',
  '掌柜愣住，手中的抹布掉在地上。',
].join('\n');

const DRAMA_SCRIPT = [
  '深夜，雨水顺着警局的玻璃窗往下淌，走廊里只剩一盏日光灯在闪。',
  '',
  '陈默坐在审讯室里，面前摊着一叠泛黄的案卷。他翻到最后一页，手指停在一张照片上。',
  '',
  '与此同时，城东的旧仓库外，一辆黑色轿车缓缓停下。',
  '',
  '陈默（低声）：十年了，你终于回来了。',
].join('\n');

function options(overrides: Partial<StoryboardPromptOptions>): StoryboardPromptOptions {
  return {
    episodeNumber: 1,
    totalEpisodes: 3,
    episodeDuration: 180,
    styleName: '国漫二次元',
    stylePrompt: '国漫二次元画风',
    characterStyle: '国漫二次元人物',
    sceneStyle: '国漫二次元：水墨晕染的远山与青瓦白墙，色彩清透，光影柔和。',
    propStyle: '',
    aspectRatio: '9:16',
    is2D: true,
    model: 'seedance2',
    ...overrides,
  };
}

const CASES = [
  { name: '2d-180', options: options({}), script: COMIC_SCRIPT },
  {
    name: 'live-120',
    options: options({
      episodeDuration: 120,
      styleName: '悬疑电影',
      stylePrompt: '低调照明、大面积阴影、冷色调。',
      characterStyle: '',
      sceneStyle: '',
      aspectRatio: '16:9',
      is2D: false,
    }),
    script: DRAMA_SCRIPT,
  },
];

describe('storyboard prompts', () => {
  it.each(CASES)('match the golden $name prompts', ({ name, options: opts, script }) => {
    const plan = planShots(opts.episodeDuration, opts.is2D);
    const system = buildStoryboardSystemPrompt(opts, plan);
    const user = buildStoryboardUserPrompt(segmentBeats(script), plan, script);
    expectGolden(`system-${name}.txt`, system);
    expectGolden(`user-${name}.txt`, user);
    for (const prompt of [system, user]) {
      expect(prompt.endsWith('\n')).toBe(false);
      expect(prompt).not.toMatch(/\r/);
    }
  });
});

describe('buildStoryboardSystemPrompt', () => {
  it('counts the groups and shots of the plan', () => {
    const lines = buildStoryboardSystemPrompt(options({}), planShots(180, true)).split('\n');
    expect(lines[3]).toBe('- 15 秒为 Seedance 2.0 标准生成单元（1 组），本集 12 组');
    expect(lines[4]).toBe('- 2D 风格每组固定 4 个叙事分镜');
    expect(lines).toContain('- 本集时长：180 秒（12 组/集 → 48 镜）');
    expect(lines).toContain('- 本集共 12 组（每组 15 秒，合计 180 秒）');
  });

  it('uses the live-action/3D wording and table for any style that is not 2D', () => {
    const prompt = buildStoryboardSystemPrompt(options({ is2D: false }), planShots(180, false));
    expect(prompt.split('\n')[4]).toBe('- 3D 风格每组固定 3 个叙事分镜');
    expect(prompt).toContain(`\n${formatCameraRules(false)}\n\n${formatCameraAvoid()}\n\n`);
    expect(prompt).not.toContain(formatCameraRules(true));
  });

  it('leaves the scene style line out entirely when there is none', () => {
    const withStyle = buildStoryboardSystemPrompt(options({ sceneStyle: '青瓦白墙' }), planShots(180, true)).split('\n');
    const without = buildStoryboardSystemPrompt(options({ sceneStyle: '' }), planShots(180, true)).split('\n');
    expect(withStyle.filter((line) => line !== '- 风格视觉描述：青瓦白墙')).toEqual(without);
    expect(withStyle).toHaveLength(without.length + 1);
  });

  it('writes every row for a plan of no groups', () => {
    const prompt = buildStoryboardSystemPrompt(options({ episodeDuration: 7 }), planShots(7, true));
    const full = buildStoryboardSystemPrompt(options({}), planShots(180, true));
    expect(prompt.split('\n')).toHaveLength(full.split('\n').length);
    expect(prompt).toContain('- 本集时长：7 秒（0 组/集 → 0 镜）');
    expect(prompt).toContain('- 必须从第1组完整输出到第0组，不得中途省略');
  });

  it('closes with the style rule only when there is a style name', () => {
    const named = buildStoryboardSystemPrompt(options({}), planShots(180, true)).split('\n');
    expect(named.at(-1)).toBe('- 全片所有镜头严格保持「国漫二次元」视觉风格，人物造型、色调与质感前后统一');
    const unnamed = buildStoryboardSystemPrompt(options({ styleName: '' }), planShots(180, true)).split('\n');
    expect(unnamed.at(-1)).toBe('- 必须从第1组完整输出到第12组，不得中途省略');
  });
});

describe('exampleGroupLines', () => {
  // The group form the storyboard page's parser reads, as patterns of the model's answer.
  const GROUP_HEADER =
    /^第(\d+)组·15秒-([^\n：:]+)[：:]\s*\n\s*镜头(\d+)一(.+?)\((.+?)\)\((\d+)\s*[-~到]\s*(\d+)\s*秒\)/;
  const TIMELINE_ENTRY =
    /(\d+)\s*[-~到]\s*(\d+)\s*秒\s*\[([^\]]+)\]\s*([^\n(]+)(?:\s*\(\s*音效\s*[：:]\s*([^\n)]*)\s*\))?(?:\s*\(\s*台词\s*[：:]\s*([^\n)]*)\s*\))?/g;

  const groups = (styleName: string) =>
    exampleGroupLines(styleName)
      .join('\n')
      .replace(/0-X秒/g, '0-4秒')
      .replace(/X-Y秒/g, '4-8秒')
      .replace(/Y-Z秒/g, '8-11秒')
      .replace(/Z-15秒/g, '11-15秒')
      .split(/\n(?=第\d+组·)/);

  it('shows two groups in the form the parser reads, once the spans hold numbers', () => {
    const pieces = groups('国漫二次元');
    expect(pieces).toHaveLength(2);
    pieces.forEach((piece, i) => {
      const header = GROUP_HEADER.exec(piece);
      expect(header?.slice(1, 4)).toEqual([String(i + 1), '国漫二次元', String(i + 1)]);
      expect(header?.slice(6)).toEqual(['0', '15']);
      const fields = piece.split('\n').filter((line) => /^[^\s:：]+:/.test(line));
      expect(fields.map((line) => line.slice(0, line.indexOf(':')))).toEqual([
        '运镜',
        '光影',
        '场景',
        '人物',
        '细节',
        '强制回避',
      ]);
      // The parser takes the first 时间轴 of a group as the title, so no other line may hold it.
      expect(piece.split('时间轴')).toHaveLength(2);
      const timeline = piece.slice(piece.indexOf('\n时间轴\n'));
      expect([...timeline.matchAll(TIMELINE_ENTRY)].map((entry) => entry.slice(1, 3))).toEqual([
        ['0', '4'],
        ['4', '8'],
        ['8', '11'],
        ['11', '15'],
      ]);
    });
  });

  it('keeps the header readable for style names with colons, line breaks or nothing in them', () => {
    expect(GROUP_HEADER.exec(groups('赛博:霓虹：夜\n城')[0])?.[2]).toBe('赛博 霓虹 夜 城');
    expect(GROUP_HEADER.exec(groups('')[0])?.[2]).toBe('分镜');
  });

  it('is the same text for every request but the label', () => {
    const neutral = (name: string) => exampleGroupLines(name).map((line) => line.replace(name, '{label}'));
    expect(neutral('悬疑电影')).toEqual(neutral('国漫二次元'));
    const prompt = buildStoryboardSystemPrompt(options({}), planShots(300, true));
    expect(prompt).toContain(exampleGroupLines('国漫二次元').join('\n'));
  });
});

describe('buildStoryboardUserPrompt', () => {
  const beat = (id: number, type: string, allocatedDuration: number, summary: string): Beat => ({
    id,
    type: type as Beat['type'],
    text: summary,
    allocatedDuration,
    summary,
  });

  it('lists each beat with its type label and seconds, and the plan requirements', () => {
    const beats = [beat(1, 'core', 9, '甲'), beat(2, 'transition', 5, '乙'), beat(3, 'atmosphere', 6, '丙')];
    const lines = buildStoryboardUserPrompt(beats, planShots(180, true), '剧本').split('\n');
    expect(lines.slice(1, 6)).toEqual([
      '本集剧本已切分为 3 个叙事单元：',
      '',
      '- 单元1 [核心剧情] 约9秒：甲',
      '- 单元2 [过渡叙事] 约5秒：乙',
      '- 单元3 [氛围铺垫] 约6秒：丙',
    ]);
    expect(lines).toContain('- 本集 12 组 × 15 秒/组 = 180 秒');
    expect(lines).toContain('- 每组 4 个叙事分镜，全片共 48 镜，单镜时长 2-6 秒动态分配');
    expect(lines.at(-1)).toBe(
      '请从第1组开始依次输出至第12组，共 12 组、48 镜。每组 8 个字段缺一不可，时间轴标题只写「时间轴」三个字。',
    );
  });

  it('writes an empty beat list as a count of 0 and no beat lines, and the source as passed', () => {
    const source = '第1集\n\n  场1：夜。\n';
    const prompt = buildStoryboardUserPrompt([], planShots(7, false), source);
    const lines = prompt.split('\n');
    expect(lines.slice(1, 5)).toEqual(['本集剧本已切分为 0 个叙事单元：', '', '', '【分镜要求】']);
    expect(prompt).toContain(`\n${source}\n\n请从第1组开始依次输出至第0组，共 0 组、0 镜。`);
  });
});
