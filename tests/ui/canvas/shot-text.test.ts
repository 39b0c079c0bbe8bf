import { describe, expect, it } from 'vitest';
import { parseShotText, shotEditText, shotTextPatch, takeBracketed } from '../../../ui/canvas/shot-text';
import type { Shot } from '../../../ui/canvas/types';
import { sampleBoard } from './samples';

const shot = (patch: Partial<Shot> = {}): Shot => ({ ...sampleBoard().episodes[0].shots[0], ...patch });

const TEXT_FIELDS = ['title', 'timecode', 'function', 'camera', 'lighting', 'description', 'character', 'details', 'constraints'] as const;

function textFields(s: Shot) {
  return Object.fromEntries(TEXT_FIELDS.map((f) => [f, s[f]]));
}

describe('the shot text', () => {
  it('writes every field that is not empty, in order, with the timeline after the characters', () => {
    expect(shotEditText(shot())).toBe(
      [
        '# 归来',
        '时间码：第1组｜归来',
        '功能：开场',
        '运镜：推镜',
        '光影：冷色雨夜',
        '场景：（夜）客厅内景 - 灯光昏暗',
        '人物：李明（主角），王芳; 无',
        '时间轴：',
        '  0-3秒 [推镜] 李明走进门（音效：雨声）（台词：我回来了）',
        '  3-7.5秒 [固定] 王芳抬头',
        '细节：雨水顺着门框流下',
        '强制回避：不要出现文字',
      ].join('\n'),
    );
    expect(shotEditText(shot({ title: '', camera: '', timeline: undefined, details: '' }))).not.toMatch(/^#|运镜|时间轴|细节/m);
  });

  // Each shot's text, read back, gives the same fields and timeline.
  const roundTrips: [string, Partial<Shot>][] = [
    ['the sample shot', {}],
    ['no title: the first field stays a field', { title: '' }],
    ['no title and no timecode', { title: '', timecode: '', function: '' }],
    ['multi-line fields keep their lines', { description: '客厅\n窗外下着雨\n\n远处有灯', details: '第一行\n第二行', title: '上\n下' }],
    ['a field that looks like a number line', { description: '3-5秒 不是时间轴' }],
    ['brackets inside sound and dialogue', {
      timeline: [{ startSec: 0, endSec: 2.25, cameraType: '摇镜', visualAction: '她（低头）笑了', sound: '风（很轻）', dialogue: '好（笑）' }],
    }],
    ['a multi-line visual action', {
      timeline: [{ startSec: 1, endSec: 4, cameraType: '跟拍', visualAction: '跑过走廊\n推开门', sound: '脚步声', dialogue: '' }],
    }],
    ['an empty timeline and only constraints', { title: '', timecode: '', function: '', camera: '', lighting: '', description: '', character: '', details: '', timeline: [] }],
    ['a title that starts with "#"', { title: '#3 夜' }],
  ];
  it.each(roundTrips)('reads back what it wrote: %s', (_name, patch) => {
    const original = shot(patch);
    const parsed = parseShotText(shotEditText(original));
    expect({ ...parsed, timeline: undefined }).toEqual({ ...textFields(original), timeline: undefined });
    expect(parsed.timeline).toEqual(original.timeline ?? []);
    expect(shotTextPatch(original, shotEditText(original))).toBeNull();
  });

  it('reads edits as the user makes them', () => {
    const text = shotEditText(shot()).replace('运镜：推镜', '运镜：');
    expect(parseShotText(text)).toMatchObject({ camera: '', lighting: '冷色雨夜' });

    const typed = ['标题没有井号', '场景: 码头', '光影：  黄昏  ', '人物：甲', '人物：乙', '时间轴:', '说明文字', ' 0 - 3秒[推镜] 主角走进门（音效：雨声）（台词：我回来了）', '细节：x', '  5-6秒 [固定] 不算'].join('\n');
    expect(parseShotText(typed)).toEqual({
      title: '标题没有井号',
      timecode: '',
      function: '',
      camera: '',
      lighting: '黄昏',
      description: '码头',
      character: '甲',
      details: 'x\n  5-6秒 [固定] 不算',
      constraints: '',
      timeline: [{ startSec: 0, endSec: 3, cameraType: '推镜', visualAction: '主角走进门', sound: '雨声', dialogue: '我回来了' }],
    });
    expect(parseShotText('')).toMatchObject({ title: '', description: '', timeline: [] });
  });

  it('changes only the text fields of the shot, and nothing when the text is the same', () => {
    const original = shot({ dialogue: '台词', sound: '音效', referenceImages: ['data:a'], videoModel: 'seedance' });
    const patch = shotTextPatch(original, shotEditText(original).replace('光影：冷色雨夜', '光影：暖光'));
    expect(patch).toMatchObject({ lighting: '暖光', camera: '推镜' });
    expect(Object.keys(patch!).sort()).toEqual([...TEXT_FIELDS, 'timeline'].sort());
    // An absent timeline and an empty one are the same.
    expect(shotTextPatch(shot({ timeline: undefined }), shotEditText(shot({ timeline: undefined })))).toBeNull();
  });
});

describe('takeBracketed', () => {
  it.each([
    ['动作（音效：雨）', '音效', '雨', '动作'],
    ['动作(音效:雨)', '音效', '', '动作(音效:雨)'],
    ['动作（音效:雨）尾', '音效', '雨', '动作尾'],
    ['（台词：没有收尾', '台词', '', '（台词：没有收尾'],
  ])('%s', (text, label, value, rest) => {
    expect(takeBracketed(text, label)).toEqual({ value, rest });
  });
});
