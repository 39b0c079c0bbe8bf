import { describe, expect, it } from 'vitest';
import { collectCharacterNames, lockedNames } from '../../../ui/script/names';

const names = (...texts: string[]) => {
  const set = new Set<string>();
  for (const text of texts) collectCharacterNames(text, set);
  return [...set];
};

describe('the names a screenplay introduces', () => {
  it.each([
    ['        陈默（画外音）', ['陈默']],
    ['        陈默(O.S.)', ['陈默']],
    ['        林晓', ['林晓']],
    ['        王总 ', ['王总']],
    ['           切至', []],
    ['        淡出', []],
    ['        切至', []],
    ['        闪回：十年前', []],
    ['        画外音', []],
    ['        V.O.', []],
    ['        o.s.', []],
    ['        [空一行]', []],
    ['        3号', []],
    ['        （没抬头）', []],
    ['         陈默', []],
    ['       陈默', []],
    ['    门没锁，进来吧。', []],
    ['        一二三四五六七八', ['一二三四五六']],
  ])('%j gives %j', (line, expected) => {
    expect(names(line)).toEqual(expected);
  });

  it('finds the name lines of a screenplay and the bold first appearances, each once, in order', () => {
    const episode = [
      '1. 【内景 HR办公室 日】',
      '',
      '**李薇**推门进入，面试官是个穿潮牌卫衣的年轻人。** 王总 **没抬头。',
      '',
      '        王总',
      '    （冷漠）',
      '    你是李薇？',
      '',
      '        李薇',
      '    （紧张）',
      '    是、是的。',
      '',
      '**秘书**递来文件，**一个名字太长的人物**走过。',
      '           切至',
    ].join('\n');
    expect(names(episode)).toEqual(['王总', '李薇', '秘书']);
  });

  it('locks the newest fifty names, oldest first', () => {
    const set = new Set(Array.from({ length: 60 }, (_, i) => `角色${i + 1}`));
    const locked = lockedNames(set);
    expect(locked).toHaveLength(50);
    expect(locked[0]).toBe('角色11');
    expect(locked.at(-1)).toBe('角色60');
    expect(lockedNames(new Set(['甲', '乙']))).toEqual(['甲', '乙']);
  });
});
