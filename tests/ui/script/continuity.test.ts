import { describe, expect, it } from 'vitest';
import { lockedNames } from '../../../ui/script/names';
import { buildContinuityBlock, buildUserPrompt, type EpisodePromptInput } from '../../../ui/script/prompts';
import { budget180 } from './budget-fixtures';
import { expectGolden } from './golden';

const NAMES_RULES = [
  '',
  '',
  '规则：',
  '- 已有角色名一个字都不能改，不得替换、合并、或用称谓代替代',
  '- 新增角色仅限于剧情必需的新出场人物，且用 **角色名** 标注首次出场',
  '- 禁止把已有角色"改名换姓"当作新角色使用',
  '',
  '',
].join('\n');

const TAIL_RULES = [
  '',
  '',
  '---上集结尾结束---',
  '',
  '本集开头规则：',
  '- 场景/时间/人物从上集结尾处自然延续',
  '- 角色名必须与上集完全一致',
  '- 情节从上集停止处继续推进，禁止倒回、重置、或另起平行宇宙',
  '',
  '',
].join('\n');

const namesPart = (names: string[]) =>
  [
    '【角色连续性 — 硬性约束，违反视为生成失败】',
    '以下角色已在前面剧集中登场，角色名已锁定，你必须原封不动使用：',
    ...names.map((n) => `- ${n}`),
  ].join('\n') + NAMES_RULES;

describe('the continuity block', () => {
  it('is empty for the first episode, whatever the run knows', () => {
    expect(buildContinuityBlock({ episode: 1, lockedNames: ['陈默'], previousText: '上一集' })).toBe('');
  });

  it.each([
    ['nothing known', [], '', ''],
    ['names only', ['陈默', '林晓'], '', namesPart(['陈默', '林晓'])],
    ['a short previous episode, sent whole', [], '雨还在下。'.repeat(100), `【上集结尾（本集从这里接续）】\n${'雨还在下。'.repeat(100)}${TAIL_RULES}`],
    ['names and the tail', ['陈默'], '门开了。', `${namesPart(['陈默'])}【上集结尾（本集从这里接续）】\n门开了。${TAIL_RULES}`],
  ])('for episode 2 with %s', (_, names, previous, expected) => {
    expect(buildContinuityBlock({ episode: 2, lockedNames: names, previousText: previous })).toBe(expected);
  });

  it('sends the last 700 characters of a long previous episode, never half a character', () => {
    const previous = `${'开头'.repeat(1000)}${'😀'.repeat(800)}`;
    const block = buildContinuityBlock({ episode: 3, lockedNames: [], previousText: previous });
    const tail = block.slice('【上集结尾（本集从这里接续）】\n'.length, -TAIL_RULES.length);
    expect(tail).toBe('😀'.repeat(700));
  });

  it('locks only the newest fifty of more than fifty names', () => {
    const set = new Set(Array.from({ length: 55 }, (_, i) => `角色${i + 1}`));
    const block = buildContinuityBlock({ episode: 9, lockedNames: lockedNames(set), previousText: '' });
    expect(block).toBe(namesPart(Array.from({ length: 50 }, (_, i) => `角色${i + 6}`)));
  });
});

const input = (overrides: Partial<EpisodePromptInput>): EpisodePromptInput => ({
  episode: 1,
  total: 1,
  source: '第一段。雨夜。\n\n第二段。门开了。\n\n第三段。陈默回头。',
  sourceMode: 'novel',
  scriptType: 'short',
  aspectRatio: '9:16',
  budget: budget180,
  styleName: '悬疑电影',
  styleNarrative: '对白暗藏伏笔。',
  formatText: '（格式）',
  lockedNames: [],
  previousText: '',
  ...overrides,
});

describe('the user prompt', () => {
  it.each([
    ['user-whole-novel-first.txt', input({})],
    ['user-whole-idea-continued.txt', input({ scriptType: 'tv', sourceMode: 'idea', episode: 2, total: 3, lockedNames: ['陈默'], previousText: '陈默关上门。' })],
    ['user-sliced-first.txt', input({ total: 3 })],
    ['user-sliced-continued.txt', input({ scriptType: 'comic', episode: 2, total: 3, lockedNames: ['陈默', '林晓'], previousText: '林晓转身离开。' })],
  ])('%s', (name, prompt) => {
    expectGolden(name, buildUserPrompt(prompt));
  });
});
