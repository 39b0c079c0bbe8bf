import { describe, expect, it } from 'vitest';
import {
  beatSeconds,
  classifyBeat,
  countContentChars,
  planShots,
  segmentBeats,
  splitLongBeat,
  type Beat,
} from '../../../ui/storyboard/beats';

/** n counted characters that hit none of the word lists. */
const han = (n: number) => '甲'.repeat(n);

describe('planShots', () => {
  it.each([
    [120, 8],
    [180, 12],
    [240, 16],
    [300, 20],
    [100, 7],
    [22.5, 2],
    [7.5, 1],
    [7, 0],
    [0, 0],
    [-30, 0],
    [Number.NaN, 0],
  ])('plans %s seconds as %i groups', (duration, groups) => {
    expect(planShots(duration, true)).toEqual({
      episodeDuration: duration,
      groupCount: groups,
      shotsPerGroup: 4,
      totalShots: groups * 4,
    });
    expect(planShots(duration, false)).toMatchObject({ groupCount: groups, shotsPerGroup: 3, totalShots: groups * 3 });
  });
});

describe('countContentChars', () => {
  it.each([
    ['一龥', 2],
    ['龦〇', 0], // just past U+9FA5, and the ideographic zero
    ['Az09', 4],
    ['ＡＢ１２ａｂ', 0], // full-width letters and digits
    ['かなカナ', 0],
    ['𠀀𠀁', 0], // CJK outside the range, astral
    ['，。！？ \n\t\u3000「」', 0],
    ['场1：夜，客栈。', 5],
  ])('counts %j as %i', (text, count) => {
    expect(countContentChars(text)).toBe(count);
  });
});

describe('classifyBeat', () => {
  it.each([
    ['雨夜，风声呼啸。', 'atmosphere'],
    ['他说风大', 'core'], // a speech word
    ['淡入。雨声。他说：快走！', 'transition'], // a transition word wins over everything
    ['与此同时，城外', 'transition'],
    [`${han(38)}雨`, 'atmosphere'], // 39 counted characters
    [`${han(39)}雨`, 'core'], // 40
    [han(10), 'core'], // no atmosphere word
    ['', 'core'],
  ])('types %j as %s', (text, type) => {
    expect(classifyBeat(text)).toBe(type);
  });
});

describe('beatSeconds', () => {
  it.each([
    ['core', han(24), 8],
    ['core', han(25), 9], // 0.5 rounds up
    ['core', han(375), 15], // 8 + 8, capped
    ['core', `突然${han(0)}`, 12],
    ['core', `愣住${han(123)}`, 15], // 12 + round(2.5)
    ['core', `回头${han(98)}`, 14],
    ['transition', han(0), 5],
    ['transition', han(100), 7], // 5 + round(1.5)
    ['transition', han(99), 6],
    ['transition', han(300), 8], // capped
    ['transition', han(5000), 8],
    ['atmosphere', '雨夜，风声呼啸。', 5],
    ['atmosphere', han(50), 6],
    ['atmosphere', han(400), 8], // capped
    ['other', han(150), 7], // an unknown type is timed as atmosphere
  ])('gives a %s beat of %j its seconds', (type, text, seconds) => {
    expect(beatSeconds(text, type)).toBe(seconds);
  });
});

describe('segmentBeats', () => {
  it('gives no beats for empty or whitespace-only text', () => {
    expect(segmentBeats('')).toEqual([]);
    expect(segmentBeats(' \n\t\u3000\u00a0\n ')).toEqual([]);
  });

  it('merges a short second scene into the first, keeping the line feeds', () => {
    const text = '场1：夜，客栈。\n雨声淅沥。\n\n场2：大堂。\n李明推门进来，突然愣住。';
    expect(segmentBeats(text)).toEqual([
      {
        id: 1,
        type: 'atmosphere', // 23 counted characters and 声; 突然 does not decide the type
        text: '场1：夜，客栈。\n雨声淅沥。\n场2：大堂。\n李明推门进来，突然愣住。',
        allocatedDuration: 5,
        summary: '场1：夜，客栈。 雨声淅沥。 场2：大堂。 李明推门进来，突然愣住。',
      },
    ]);
  });

  it('cuts at scene headings and drops the text before the first', () => {
    const one = `场1：${han(25)}。`;
    const two = `场2: ${han(25)}。`;
    const beats = segmentBeats(`第1集 序\n\n${one}\n\n${two}\n`);
    expect(beats.map((beat) => beat.text)).toEqual([one, two]);
    expect(beats.map((beat) => beat.id)).toEqual([1, 2]);
  });

  it('keeps one scene heading with its blank lines as one segment', () => {
    const text = `前言${han(20)}\n\n场1：${han(20)}\n\n${han(20)}`;
    expect(segmentBeats(text).map((beat) => beat.text)).toEqual([text]);
  });

  it('cuts at numbered 【 headings when they are used', () => {
    const one = `1.【客栈】${han(30)}\n\n${han(20)}`;
    const two = `2. 【大堂】${han(30)}`;
    expect(segmentBeats(`${one}\n${two}`).map((beat) => beat.text)).toEqual([one, two]);
  });

  it('cuts plain text at blank lines, whitespace on the blank line included', () => {
    const paragraphs = [han(25), `${han(22)}。`, `${han(30)}！`];
    const text = `${paragraphs[0]}\n \u3000\n${paragraphs[1]}\r\n\r\n${paragraphs[2]}`;
    expect(segmentBeats(text).map((beat) => beat.text)).toEqual(paragraphs);
  });

  it('appends a piece of fewer than 20 counted characters to the one before, unless it comes first', () => {
    expect(segmentBeats(`${han(25)}\n\n${han(19)}`).map((beat) => beat.text)).toEqual([`${han(25)}\n${han(19)}`]);
    expect(segmentBeats(`${han(19)}\n\n${han(25)}`).map((beat) => beat.text)).toEqual([han(19), han(25)]);
  });

  it('regroups the sentences of a long segment into pieces of at most 80 counted characters', () => {
    const sentence = (n: number, mark = '。') => `${han(n - 1)}乙${mark}`;
    const s = [sentence(30), sentence(30, '！'), sentence(30, '？'), sentence(30), sentence(90), sentence(25)];
    const beats = segmentBeats(s.join(''));
    expect(beats.map((beat) => beat.text)).toEqual([s[0] + s[1], s[2] + s[3], s[4], s[5]]);
    expect(beats.map((beat) => beat.id)).toEqual([1, 2, 3, 4]);
  });

  it('drops the empty piece a lone line feed leaves between two long sentences', () => {
    // Over 200 counted characters, so each line feed after a mark is a sentence of its own.
    const long = (n: number) => `${han(n)}。`;
    const text = `${long(90)}\n${long(90)}\n${long(30)}`;
    expect(segmentBeats(text).map((beat) => beat.text)).toEqual([long(90), long(90), long(30)]);
  });

  it('folds whitespace in the summary and cuts it at 80 characters without splitting a pair', () => {
    const text = `${han(30)}\t\u3000 \n${han(48)}😀${han(10)}`;
    const [beat] = segmentBeats(text);
    expect(beat.text).toBe(text);
    expect(beat.summary).toBe(`${han(30)} ${han(48)}😀`);
  });
});

describe('splitLongBeat', () => {
  const beat = (text: string, allocatedDuration: number): Beat => ({
    id: 4,
    type: 'transition',
    text,
    allocatedDuration,
    summary: '',
  });

  it('returns a beat of at most 15 seconds as it is', () => {
    const short = beat(`${han(10)}\n${han(10)}`, 15);
    expect(splitLongBeat(short)[0]).toBe(short);
  });

  it('cuts near each even share, at the nearest line that ends a sentence or holds an action', () => {
    const lines = [han(10), `${han(9)}。 `, han(10), han(10), `${han(8)}走来`, han(10), han(10), han(10), han(10)];
    const parts = splitLongBeat(beat(lines.join('\n'), 31));
    expect(parts.map((part) => part.text)).toEqual([
      lines.slice(0, 2).join('\n').trim(),
      lines.slice(2, 5).join('\n'),
      lines.slice(5).join('\n'),
    ]);
    // Each part is typed and timed from its own text and is not split again.
    expect(parts.map((part) => [part.type, part.allocatedDuration])).toEqual([
      ['core', 8],
      ['core', 9],
      ['core', 9],
    ]);
  });

  it('cuts at the line that reaches the share when none before it qualifies', () => {
    const lines = [han(10), han(10), han(10), han(10)];
    expect(splitLongBeat(beat(lines.join('\n'), 16)).map((part) => part.text)).toEqual([
      lines.slice(0, 2).join('\n'),
      lines.slice(2).join('\n'),
    ]);
  });

  it('never cuts after the last line and skips parts that are only whitespace', () => {
    expect(splitLongBeat(beat(han(40), 20)).map((part) => part.text)).toEqual([han(40)]);
    // Four parts wanted: the cuts fall after the first line and after the blank one.
    const lines = [han(20), ' ', han(20)];
    expect(splitLongBeat(beat(lines.join('\n'), 46)).map((part) => part.text)).toEqual([han(20), han(20)]);
    const blank = beat(' \n \n ', 40);
    expect(splitLongBeat(blank)[0]).toBe(blank);
  });
});
