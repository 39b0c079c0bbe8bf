import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { GROUP_JOINER, parseGroupOutput, parseTableOutput } from '../../../ui/storyboard/parse';
import { exampleGroupLines } from '../../../ui/storyboard/prompt';

const fixture = (name: string) => readFileSync(join(import.meta.dirname, '../../fixtures/storyboard', name), 'utf8');
const withoutIds = <T extends { id: string }>(shots: T[]) => shots.map(({ id: _id, ...rest }) => rest);

/** One group in the template's form, with the given header and body lines. */
function group(header: string, shotLine: string, body: string[]): string {
  return [header, shotLine, ...body].join('\n');
}

describe('group-form answers', () => {
  it('reads a recorded answer: preamble and closing words skipped, a full-width header skipped, later groups kept', () => {
    const shots = parseGroupOutput(fixture('group-answer-rain.txt'));
    expect(shots.map((s) => s.order)).toEqual([1, 2, 4]);
    const [first, second, fourth] = shots;
    expect(first).toMatchObject({
      timecode: `第1${GROUP_JOINER}国漫二次元`,
      duration: 15,
      title: '雨夜归客',
      function: '建立时空与人物关系',
      camera: '大远景缓推→中景定格，缓推建立小镇雨夜的纵深空间，定格落点于客栈门口的林舟',
      description: '青石板老街，深夜暴雨，湿冷压抑的整体基调',
      character: '林舟（青年，二十出头，瘦削，黑色斗笠，蓑衣滴水），表情警惕；掌柜老周（五十岁，微胖，灰布长衫），神情慌张',
      details: '前景层为屋檐滴落的雨线，中景为客栈木门与灯笼，远景为雨雾中的钟楼轮廓，青石板的水光反射',
      constraints: '无动机运镜；无意义极焦特写；首镜禁止特写必须全景锚定；人物形象崩坏穿模',
      dialogue: '',
      sound: '',
    });
    expect(first.timeline).toHaveLength(4);
    expect(first.timeline[2]).toEqual({
      startSec: 8,
      endSec: 11,
      cameraType: '固定',
      visualAction: '客栈门吱呀打开，老周探出半张脸',
      sound: '门轴转动声',
      dialogue: '【老周】这么晚了，客官打尖还是住店？，压低声音',
    });
    // The header's name ends in 场景: the 场景 field is still the one on its own line.
    expect(second.timecode).toBe(`第2${GROUP_JOINER}客栈大堂场景`);
    expect(second.description).toBe('客栈大堂内景，八仙桌与长凳，墙上挂着褪色年画，夜晚，紧张暗涌');
    // 时间轴 with a colon; a line with a 台词 part and no 音效 part; an action cut at "(".
    expect(second.timeline.map((e) => [e.sound, e.dialogue])).toEqual([
      ['茶壶碰桌声', ''],
      ['雨打窗棂声', '【神秘客】小兄弟，从北边来？，试探'],
      ['', '【林舟】路过而已，淡淡地'],
      ['', ''],
    ]);
    expect(second.timeline[3].visualAction).toBe('神秘客的手慢慢按上刀柄');
    // Spans with blanks, 到 and ~.
    expect(fourth.duration).toBe(15);
    expect(fourth.timeline.map((e) => [e.startSec, e.endSec])).toEqual([
      [0, 4],
      [4, 9],
      [9, 15],
    ]);
    expect(fourth.constraints).toBe('无动机运镜；禁止快速变焦推拉；禁止过渡空镜超3秒');
  });

  it('reads an answer without blank lines or a preamble, its last group ending at the text end', () => {
    const shots = parseGroupOutput(fixture('group-answer-market.txt'));
    expect(shots.map((s) => [s.order, s.title, s.timeline.length])).toEqual([
      [1, '霓虹街市', 3],
      [2, '交易', 3],
      [3, '追兵', 1],
    ]);
    expect(shots[0].timecode).toBe(`第1${GROUP_JOINER}赛博 霓虹`);
    expect(shots[1].details).toBe('桌面上散落的螺丝、灶台上的铁锅、挂在墙上的挂钟');
    expect(shots[2]).toMatchObject({ character: '无', constraints: '禁止无逻辑场景跳跃' });
  });

  it('reads back the example groups that the system prompt teaches, whatever the style name', () => {
    const spans = ['0-4', '4-8', '8-11', '11-15'];
    for (const [styleName, label] of [
      ['国漫二次元', '国漫二次元'],
      ['赛博:霓虹', '赛博 霓虹'],
      ['', '分镜'],
    ]) {
      let n = 0;
      const text = exampleGroupLines(styleName)
        .join('\n')
        .replace(/^(0-X|X-Y|Y-Z|Z-15)秒/gm, () => `${spans[n++ % 4]}秒`);
      const shots = parseGroupOutput(text);
      expect(shots.map((s) => [s.order, s.timecode, s.duration, s.title, s.function]), styleName).toEqual([
        [1, `第1${GROUP_JOINER}${label}`, 15, '开场锚定', '建立时空与人物关系'],
        [2, `第2${GROUP_JOINER}${label}`, 15, '核心剧情标题', '叙事功能说明'],
      ]);
      const lines = exampleGroupLines(styleName);
      const after = (name: string, from: number) => lines.slice(from).find((l) => l.startsWith(`${name}:`))!.slice(name.length + 1);
      const second = lines.findIndex((l) => l.startsWith('第2组'));
      shots.forEach((shot, i) => {
        const from = i === 0 ? 0 : second;
        expect(shot).toMatchObject({
          camera: after('运镜', from),
          lighting: after('光影', from),
          description: after('场景', from),
          character: after('人物', from),
          details: after('细节', from),
          constraints: after('强制回避', from),
        });
        expect(shot.timeline).toEqual(
          spans.map((span) => ({
            startSec: Number(span.split('-')[0]),
            endSec: Number(span.split('-')[1]),
            cameraType: '运镜类型',
            visualAction: '画面动作描述',
            sound: '环境音，动作音',
            dialogue: '【角色名】台词内容，语气',
          })),
        );
      });
    }
  });

  it('takes field names at line starts only', () => {
    const text = group('第1组·15秒-夜场景：', '镜头1一门外(开场)(0-15秒)', [
      '运镜:固定',
      '场景:院门外',
      '人物:老人（白发，拄拐）',
      '强制回避:无',
    ]);
    const [shot] = parseGroupOutput(text);
    expect(shot.description).toBe('院门外');
    expect(shot.timecode).toBe(`第1${GROUP_JOINER}夜场景`);
    // Indented field lines still count.
    const [indented] = parseGroupOutput(text.replace('场景:院门外', '  场景:院门外'));
    expect(indented.description).toBe('院门外');
  });

  it.each([
    ['a missing 细节 line gives empty details', ['运镜:推', '强制回避:禁止跳轴'], { details: '', constraints: '禁止跳轴' }],
    ['强制回避 runs to a line "---"', ['强制回避:禁止跳轴', '---', '尾声'], { constraints: '禁止跳轴' }],
    ['强制回避 runs to the end, less the final line breaks', ['强制回避:禁止跳轴\n续行', '', ''], { constraints: '禁止跳轴\n续行' }],
    ['a field value may span lines up to the next field', ['光影:冷光', '逆光勾边', '场景:雨夜'], { lighting: '冷光\n逆光勾边', description: '雨夜' }],
    ['full-width colons are names too', ['运镜：缓推', '光影：暖光'], { camera: '缓推', lighting: '暖光' }],
  ])('%s', (_name, body, expected) => {
    const [shot] = parseGroupOutput(group('第3组·15秒-测试：', '镜头3一标题(功能)(30-45秒)', body));
    expect(shot).toMatchObject(expected);
  });

  it.each([
    ['0-15秒', 15],
    ['15-30秒', 15],
    ['0~15秒', 15],
    ['0到15秒', 15],
    ['0 - 12 秒', 12],
  ])('reads the span (%s) as %i seconds', (span, seconds) => {
    const [shot] = parseGroupOutput(group('第1组·15秒-测试：', `镜头1一标题(功能)(${span})`, ['运镜:推']));
    expect(shot.duration).toBe(seconds);
  });

  it('reads a timeline line with both parts, a dialogue part only, and an action cut at "("', () => {
    const [shot] = parseGroupOutput(
      group('第1组·15秒-测试：', '镜头1一标题(功能)(0-15秒)', [
        '时间轴',
        '0-4秒[推镜]她走进门 (音效:门响) (台词:【她】你好，轻声)',
        '4-8秒[跟拍]他回头 (台词：【他】谁？，警觉)',
        '8-15秒[拉镜]门外(远处)一辆车驶过',
        '细节:门',
      ]),
    );
    expect(shot.timeline).toEqual([
      { startSec: 0, endSec: 4, cameraType: '推镜', visualAction: '她走进门', sound: '门响', dialogue: '【她】你好，轻声' },
      { startSec: 4, endSec: 8, cameraType: '跟拍', visualAction: '他回头', sound: '', dialogue: '【他】谁？，警觉' },
      { startSec: 8, endSec: 15, cameraType: '拉镜', visualAction: '门外', sound: '', dialogue: '' },
    ]);
  });

  it('keeps two groups with the same number, and gives nothing for text without a group', () => {
    const one = group('第1组·15秒-甲：', '镜头1一一(功能)(0-15秒)', ['运镜:推']);
    expect(parseGroupOutput(`${one}\n${one}`).map((s) => s.order)).toEqual([1, 1]);
    expect(parseGroupOutput('抱歉，我无法生成分镜。')).toEqual([]);
    expect(parseGroupOutput('')).toEqual([]);
  });

  it('draws new ids at every parse', () => {
    const text = fixture('group-answer-market.txt');
    const a = parseGroupOutput(text).map((s) => s.id);
    const b = parseGroupOutput(text).map((s) => s.id);
    expect(new Set([...a, ...b]).size).toBe(a.length + b.length);
  });
});

describe('table-form answers', () => {
  it('reads a recorded markdown table: bars at both ends, header and separator rows left out', () => {
    const shots = parseTableOutput(fixture('table-answer-office.txt'));
    expect(withoutIds(shots).map((s) => [s.order, s.shotType, s.angle, s.movement, s.duration, s.dialogue])).toEqual([
      [1, '全景', '俯视', '缓推', 4, '无'],
      [2, '中景', '平视', '固定', 3, '苏晴：等一下！'],
      [3, '近景', '平视', '跟拍', 5, ''],
      [4, '特写', '仰视', '推镜', 2, '陈默：你的东西掉了。'],
      [5, '中景', '平视', '固定', 0, '苏晴：别看！'],
    ]);
    expect(shots[3].description).toBe('苏晴的文件散落一地，其中一张写着"裁员名单"，陈默的名字在最上面一行');
  });

  it('reads a table without outer bars the same way', () => {
    const shots = parseTableOutput(fixture('table-answer-plain.txt'));
    expect(shots.map((s) => [s.order, s.shotType, s.duration, s.dialogue])).toEqual([
      [1, '远景', 5, '无'],
      [2, '中景', 4, '小梅：哥，吃饭啦！'],
      [3, '近景', 3, '阿海：来了。'],
    ]);
  });

  it.each([
    ['a row with missing cells', '| 1 | 全景 |', { shotType: '全景', angle: '', description: '', duration: 0 }],
    ['a duration with a unit', '1 | 中景 | 平视 | 固定 | 12s | 画面 | 台词', { duration: 12, dialogue: '台词' }],
    ['a duration that is no number', '1 | 中景 | 平视 | 固定 | 约3秒 | 画面', { duration: 0 }],
    ['a bar inside the remark column', '| 1 | 中景 | 平视 | 固定 | 3 | 画面 | 台词 | 备注|补充 |', { dialogue: '台词' }],
  ])('%s', (_name, line, expected) => {
    expect(parseTableOutput(line)).toMatchObject([{ order: 1, ...expected }]);
  });

  it.each([
    ['a separator row', '|---|:---:|---|'],
    ['a header row', '| 镜头号 | 景别 | 角度 | 运镜 | 时长(s) | 画面描述 | 台词 | 备注 |'],
    ['a header row without outer bars', '镜号 | 景别 | 角度 | 运镜 | 时长（秒） | 画面描述 | 台词 | 备注'],
    ['a line of bars only', '| | |'],
  ])('leaves out %s, and counts only the rows it keeps', (_name, line) => {
    const shots = parseTableOutput(`${line}\n| 1 | 近景 | 平视 | 固定 | 2 | 画面 | 无 |`);
    expect(shots.map((s) => [s.order, s.shotType])).toEqual([[1, '近景']]);
  });
});
