import { describe, expect, it } from 'vitest';
import {
  assetStyles,
  characterParts,
  extractAssets,
  extractCharacters,
  extractProps,
  extractScenes,
} from '../../../ui/storyboard/assets';
import type { GroupShot, StoryboardShot, TableShot, TimelineEntry } from '../../../ui/storyboard/records';

function shot(fields: Partial<GroupShot> = {}): GroupShot {
  return {
    id: 'x',
    order: 1,
    timecode: '',
    duration: 15,
    title: '',
    function: '',
    camera: '',
    lighting: '',
    description: '',
    character: '',
    dialogue: '',
    sound: '',
    details: '',
    constraints: '',
    timeline: [],
    ...fields,
  };
}

const action = (visualAction: string): TimelineEntry => ({ startSec: 0, endSec: 4, cameraType: '推', visualAction, sound: '', dialogue: '' });

describe('characters', () => {
  it.each([
    ['one person whose description holds commas', '李四（老人，拄拐）', ['李四（老人，拄拐）']],
    ['two persons with commas inside their parentheses', '张三（青年，高个），李四（老人，拄拐）', ['张三（青年，高个）', '李四（老人，拄拐）']],
    ['a comma before a phrase that runs on is no cut', '张三，身穿黑衣，手持长剑', ['张三，身穿黑衣', '手持长剑']],
    ['semicolons and half-width marks', '甲(少年);乙(少女), 丙', ['甲(少年)', '乙(少女)', ' 丙']],
    ['an unclosed parenthesis keeps the rest', '甲（少年，高个，乙（少女）', ['甲（少年，高个，乙（少女）']],
  ])('split: %s', (_name, text, parts) => {
    expect(characterParts(text)).toEqual(parts);
  });

  it('gives one character per name, with the first description met, skipping what is no person', () => {
    const items = extractCharacters(
      [
        shot({ character: '林舟（青年，黑色斗笠），老周（掌柜，微胖）' }),
        shot({ character: '无' }),
        shot({ character: '林舟（同前，斗笠已丢），一位身穿黑衣的高大男子（佩刀），林舟同前（湿透）' }),
        shot({ character: '老周（慌张）；（无名者），无（空）' }),
      ],
      '国漫',
    );
    expect(items).toEqual([
      { name: '林舟', prompt: '横向16:9，纯白色极简背景。视觉风格:国漫 角色设定:林舟（青年，黑色斗笠）。三视图站姿,头身比约1:6.5,符合剧情设定风格审美。' },
      { name: '老周', prompt: '横向16:9，纯白色极简背景。视觉风格:国漫 角色设定:老周（掌柜，微胖）。三视图站姿,头身比约1:6.5,符合剧情设定风格审美。' },
    ]);
  });
});

describe('scenes', () => {
  const LONG = '客栈大堂（内景）—夜晚，油灯昏黄，窗外的雨一直下个不停，屋檐的水滴成了线';
  it('joins the shots of one place, listing their times and descriptions, and each lighting once', () => {
    const items = extractScenes(
      [
        shot({ description: `${LONG}，角落里坐着一个客人`, lighting: '暖黄油灯' }),
        shot({ description: '客栈大堂内景—清晨，阳光斜照', lighting: '暖黄油灯' }),
        // The same in its first 30 characters: no second description.
        shot({ description: `${LONG}，掌柜在拨算盘`, lighting: '' }),
        shot({ description: '—雨夜街道', lighting: '冷光' }),
        shot({ description: '院', lighting: '无' }),
        shot({ description: '   ' }),
      ],
      '水墨',
    );
    expect(items.map((i) => i.name)).toEqual(['客栈大堂（夜晚、清晨）', '—雨夜街道']);
    expect(items[0].prompt).toBe(
      '场景概念设计图，视觉风格:水墨。不能出现其他人,无人,纯场景,no humans,empty,landscape only。' +
        `${LONG.slice(LONG.indexOf('—') + 1)}，角落里坐着一个客人；清晨，阳光斜照。光照:暖黄油灯。同一物理空间不同角度和时间变体保持空间布局一致。`,
    );
    // A description whose first character is the dash keeps its whole text.
    expect(items[1].prompt).toContain('only。—雨夜街道。光照:冷光。');
  });

  it('takes scenes alone from table-form shots', () => {
    const row: TableShot = { id: 'r', order: 1, shotType: '全景', angle: '平视', movement: '固定', duration: 3, description: '写字楼大堂—清晨', dialogue: '' };
    const assets = extractAssets([row], { character: 'c', scene: 's', prop: 'p' });
    expect(assets.characters).toEqual([]);
    expect(assets.props).toEqual([]);
    expect(assets.scenes.map((s) => s.name)).toEqual(['写字楼大堂（清晨）']);
  });
});

describe('props', () => {
  it('takes the detail parts by their keys, then the objects the actions name, each once', () => {
    const items = extractProps(
      [
        shot({ details: '前景层为石桥，中景：木门、远景 雨雾钟楼，门；石桥', timeline: [action('他端起碗，放下筷子，推开门，看见铁锅')] }),
        shot({ details: '中景为一张写满了密密麻麻小字的发黄旧信纸和一支断了的毛笔杆', timeline: [action('碗摔碎了，桌上有盆')] }),
      ],
      '写实',
    );
    expect(items.map((i) => i.name)).toEqual(['前景层为石桥', '中景：木门', '远景 雨雾钟楼', '碗', '筷', '门', '铁锅', '桌', '盆']);
    expect(items[0].prompt).toBe('道具设计图，视觉风格:写实 道具:前景层为石桥。外形细节对应剧本剧情。');
  });

  it('keeps 30 props at most, their names cut to 20 characters', () => {
    const details = Array.from({ length: 40 }, (_, i) => `道具${i}号${'长'.repeat(i % 3 === 0 ? 16 : 1)}`).join('，');
    const items = extractProps([shot({ details })], 'p');
    expect(items).toHaveLength(30);
    expect(Math.max(...items.map((i) => i.name.length))).toBe(20);
    expect(items[0].prompt).toContain(` 道具:道具0号${'长'.repeat(16)}。`);
  });
});

describe('style texts', () => {
  const lookup = (over: Partial<Record<string, string>> = {}) => ({
    getStyleName: () => '悬疑电影',
    getStylePrompt: () => over.prompt ?? '低调照明',
    getStyleCharacter: () => over.character ?? '',
    getStyleScene: () => over.scene ?? '暗室',
    getStyleProp: () => '',
  });

  it('falls back to the name and prompt where the style has no text of its own', () => {
    expect(assetStyles('real-悬疑电影', lookup())).toEqual({ character: '悬疑电影，低调照明', scene: '暗室', prop: '悬疑电影，低调照明' });
    expect(assetStyles(null, lookup({ prompt: '', scene: '' }))).toEqual({ character: '悬疑电影', scene: '悬疑电影', prop: '悬疑电影' });
  });

  it('gives every kind from one call', () => {
    const shots: StoryboardShot[] = [shot({ character: '甲（少年）', description: '河边—黄昏', details: '前景层为渔船' })];
    const assets = extractAssets(shots, { character: 'c', scene: 's', prop: 'p' });
    expect([assets.characters.length, assets.scenes.length, assets.props.length]).toEqual([1, 1, 1]);
  });
});
