import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { parseGroupOutput, parseTableOutput } from '../../../ui/storyboard/parse';
import { createStreamParser, type StoryboardForm } from '../../../ui/storyboard/stream-parse';

const fixture = (name: string) => readFileSync(join(import.meta.dirname, '../../fixtures/storyboard', name), 'utf8');
const withoutIds = (shots: readonly { id: string }[]) => shots.map(({ id: _id, ...rest }) => rest);
const oneShot = (form: StoryboardForm, text: string) => (form === 'group' ? parseGroupOutput(text) : parseTableOutput(text));

/** A small deterministic generator (mulberry32), so that a failure can be replayed. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Pieces of `text` of the given sizes, cycling through them. */
function cut(text: string, sizes: readonly number[]): string[] {
  const pieces: string[] = [];
  for (let at = 0, i = 0; at < text.length; i += 1) {
    const size = sizes[i % sizes.length];
    pieces.push(text.slice(at, at + size));
    at += size;
  }
  return pieces;
}

/** Streams `pieces` and checks the shots after every piece against a parse of the text so far. */
function expectSameAsOneShot(form: StoryboardForm, pieces: readonly string[], label: string): void {
  const parser = createStreamParser(form);
  let text = '';
  for (const [i, piece] of pieces.entries()) {
    text += piece;
    const streamed = parser.push(piece);
    const expected = oneShot(form, text);
    if (JSON.stringify(withoutIds(streamed)) !== JSON.stringify(withoutIds(expected))) {
      expect(withoutIds(streamed), `${label}, after piece ${i} (${JSON.stringify(text.slice(-40))})`).toEqual(
        withoutIds(expected),
      );
    }
  }
  expect(parser.text).toBe(text);
}

const recorded: [string, StoryboardForm][] = [
  ['group-answer-rain.txt', 'group'],
  ['group-answer-market.txt', 'group'],
  ['table-answer-office.txt', 'table'],
  ['table-answer-plain.txt', 'table'],
];

// Texts at the edges of what a piece boundary can split: a cut inside "\n第12组·", "---" with
// blanks after it, empty fields, a 第N组 line that is no group, a sound part closed on the next
// line, carriage returns, a field named twice, a header completed late; and what random texts
// once caught: a second timed line after a "(" on the same line, swallowed when a dialogue part
// closes; a 时间轴 title whose colon comes on the next line; values and titles whose end needs the
// line break before the next group; an action of white space only that moves to the next line.
const edges = [
  '第1组·15秒-甲：\n镜头1一题(功)(0-15秒)\n时间轴\n0-4秒[推]走过 (音效:风) 4到8秒[拉]停 (台词:【甲】好(嗯)\n细节:门',
  '第1组·15秒-甲：\n镜头1一题(功)(0-15秒)\n人物:无\n时间轴\n:\n细节:0-15秒[跟拍]巡逻',
  '第1组·15秒-甲：\n镜头1一题(功)(0-15秒)\n人物:乙\n时间轴\n第2组·15秒-乙：\n镜头2一题(功)(0-15秒)\n时间轴\n第3组·15秒-丙：',
  '第1组·15秒-甲：\n镜头1一题(功)(0-15秒)\n时间轴\n4到8秒[拉]\r\n\r\n]继续\n细节:门',
  '第1组·15秒-甲：\n镜头1一题(功)(0-15秒)\n运镜:\n光影:冷\n强制回避:无\n---  \n第12组·15秒-乙：\n镜头12一题(功)(0-15秒)\n运镜:推',
  '前言\n第1组·15秒-甲：\n镜头1一题(功)(0-15秒)\n人物:甲\n时间轴：\n\n0-4秒[推]走 (音效:风\n) (台词:【甲】嗯，轻)\n第2组 不是组\n4-8秒[拉]停(远处)\n细节:门\n强制回避:无\n---',
  '第1组·15秒-甲：\r\n镜头1一题(功)(0-15秒)\r\n运镜:推\r\n光影:暖\r\n时间轴\r\n0-4秒[推]走\r\n---\r\n',
  '第1组·15秒-甲：\n镜头1一题(功)(0-15秒)\n运镜:推\n运镜:拉\n  场景:  \n\n 院子\n人物:\n时间轴\n0-15秒[固]坐 (台词:【甲】好)\n---\n\n',
  '第1组·15秒-甲：\n\n  镜头1一题(功(子))(0 ~ 15 秒)尾\n场景:一\n---x\n场景:二\n---\n第2组·15秒-乙：\n镜头2一题（功）（0-15秒）\n运镜:推',
  '| 镜头号 | 景别 |\n|---|---|\n| 1 | 全景 | 平视 |  | 4s | 画面 | 台词 | 备 |\n|\n| | |\n2 | 中景\n镜头号 | 景别 | 角度\n',
];

describe('the stream parser', () => {
  it.each(recorded)('gives the one-shot shots after every character of %s', (name, form) => {
    expectSameAsOneShot(form, cut(fixture(name), [1]), name);
  });

  it.each(recorded)('gives them for pieces of other sizes too (%s)', (name, form) => {
    for (const sizes of [[2], [3], [7], [13], [1, 5, 2, 11, 3]]) expectSameAsOneShot(form, cut(fixture(name), sizes), `${name} ${sizes}`);
  });

  it('gives them on the edge texts, in pieces of every size from 1 to 8', () => {
    for (const [i, text] of edges.entries()) {
      const form: StoryboardForm = text.startsWith('|') ? 'table' : 'group';
      for (let size = 1; size <= 8; size += 1) expectSameAsOneShot(form, cut(text, [size]), `edge ${i}, size ${size}`);
    }
  });

  it('gives them on random texts made of the template and table tokens, in random pieces', () => {
    const groupTokens = [
      '\n', '\n', '\n', '\n\n', ' ', '　', '\t', '\r\n', '第1组·15秒-名：', '第2组·15秒-夜场景：', '第', '组', '·', '1', '12',
      '镜头1一标题(功能)(0-15秒)', '镜头', '一', '(', ')', '（', '）', '运镜', '光影', '场景', '人物', '时间轴', '细节', '强制回避',
      ':', '：', '---', '-', '0-4秒[推镜]走过', '4到8秒[拉]', '秒', '[', ']', '(音效:风声)', '(台词:【甲】好，轻)', '音效', '台词',
      '雨夜', '前景层为石桥', '无', '同前',
    ];
    const tableTokens = ['\n', '\n', '|', '|', '|', ' ', '镜头号', '景别', '---', ':', '中景', '4', '4s', '画面描述', '台词', '无'];
    const next = random(20261231);
    for (let doc = 0; doc < 250; doc += 1) {
      const form: StoryboardForm = doc % 5 === 4 ? 'table' : 'group';
      const tokens = form === 'group' ? groupTokens : tableTokens;
      let text = form === 'group' && doc % 2 === 0 ? '第1组·15秒-名：\n镜头1一题(功)(0-15秒)\n' : '';
      for (let i = 0; i < 90; i += 1) text += tokens[Math.floor(next() * tokens.length)];
      const sizes = Array.from({ length: 6 }, () => 1 + Math.floor(next() * 9));
      expectSameAsOneShot(form, cut(text, sizes), `random document ${doc}: ${JSON.stringify(text)} in pieces ${sizes}`);
    }
  });

  it('gives them on recorded answers with random insertions and deletions, in random pieces', () => {
    const inserts = ['\n', '(', ')', '[', ']', ':', '：', '---', '\n---\n', '第3组·15秒-x：\n镜头3一t(f)(0-15秒)\n', '运镜:', '\n时间轴\n', '\n细节:', ' ', '\r', '秒', '0-2秒[推]', '(音效:', '(台词:'];
    const next = random(7);
    for (const [name, form] of recorded) {
      const base = fixture(name);
      for (let doc = 0; doc < 12; doc += 1) {
        let text = base;
        for (let change = 0; change < 6; change += 1) {
          const at = Math.floor(next() * text.length);
          text =
            next() < 0.5
              ? text.slice(0, at) + inserts[Math.floor(next() * inserts.length)] + text.slice(at)
              : text.slice(0, at) + text.slice(at + 1 + Math.floor(next() * 6));
        }
        const sizes = Array.from({ length: 5 }, () => 1 + Math.floor(next() * 12));
        expectSameAsOneShot(form, cut(text, sizes), `${name} changed (${doc}): ${JSON.stringify(text)} in pieces ${sizes}`);
      }
    }
  });

  it('keeps a shot its id while it grows and once it is complete', () => {
    const parser = createStreamParser('group');
    const pieces = cut(fixture('group-answer-market.txt'), [5]);
    const seen = new Map<number, string>();
    for (const piece of pieces) {
      for (const shot of parser.push(piece)) {
        if (seen.has(shot.order)) expect(shot.id).toBe(seen.get(shot.order));
        else seen.set(shot.order, shot.id);
      }
    }
    expect(seen.size).toBe(3);
  });

  it('hands out a new list whenever the shots changed, and never changes one it handed out', () => {
    const parser = createStreamParser('table');
    const first = parser.push('| 1 | 全景 | 平视 | 固定 | 3 | 远处');
    const copy = JSON.stringify(first);
    const second = parser.push('的山 | 无 |\n| 2 | 近');
    expect(second).not.toBe(first);
    expect(JSON.stringify(first)).toBe(copy);
    expect(parser.push('无竖线的一行')).not.toBe(second);
    expect(parser.shots).toHaveLength(2);
  });
});
