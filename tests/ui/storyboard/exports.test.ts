import { describe, expect, it } from 'vitest';
import { assetListFile, episodeAssetsFile, episodeStoryboardFile, videoPromptsFileName } from '../../../ui/storyboard/exports';
import type { GroupShot, TableShot } from '../../../ui/storyboard/records';

const group: GroupShot = {
  id: 'g',
  order: 2,
  timecode: '第2组·15秒-国漫',
  duration: 15,
  title: '暗中窥视',
  function: '制造悬念',
  camera: '中景固定',
  lighting: '',
  description: '客栈大堂',
  character: '林舟',
  dialogue: '',
  sound: '',
  details: '茶碗',
  constraints: '禁止跳轴',
  timeline: [
    { startSec: 0, endSec: 4, cameraType: '推镜', visualAction: '他抬头', sound: '雨声', dialogue: '' },
    { startSec: 4, endSec: 15, cameraType: '固定', visualAction: '她笑了', sound: '', dialogue: '【她】你好' },
  ],
};
const row: TableShot = { id: 't', order: 1, shotType: '全景', angle: '平视', movement: '固定', duration: 3, description: '远山', dialogue: '无' };

describe('the episode storyboard', () => {
  it('writes each shot in the form of the answer, leaving out empty fields', () => {
    const file = episodeStoryboardFile({ name: '雨夜/客栈' }, { title: '第1集', shots: [group, row] }, '国漫');
    expect(file?.name).toBe('雨夜_客栈_第1集_分镜.txt');
    expect(file?.text).toBe(
      [
        '雨夜/客栈 - 第1集 分镜脚本',
        '='.repeat(40),
        '',
        '第2组·15秒-国漫：',
        '镜头2一暗中窥视（制造悬念）（0-15秒）',
        '运镜:中景固定',
        '场景:客栈大堂',
        '人物:林舟',
        '时间轴',
        '0-4秒[推镜]他抬头 (音效:雨声)',
        '4-15秒[固定]她笑了 (台词:【她】你好)',
        '细节:茶碗',
        '强制回避:禁止跳轴',
        '',
        '---',
        '',
        // A table row gives its header, with an empty title, and its 场景 line.
        '第1组·15秒-国漫：',
        '镜头1一（0-15秒）',
        '场景:远山',
        '',
        '---',
        '',
        '',
      ].join('\n'),
    );
  });

  it('is nothing for an episode without shots', () => {
    expect(episodeStoryboardFile({ name: 'p' }, { title: '第1集', shots: [] }, 's')).toBeNull();
  });
});

describe('asset files', () => {
  const items = [
    { name: '林舟', prompt: '青年' },
    { name: '老周', prompt: '掌柜' },
  ];

  it('writes one kind under its heading, items apart by a blank line', () => {
    expect(assetListFile('第1集', 'characters', items)).toEqual({
      name: '第1集_characters.txt',
      text: `第1集 - 人物\n${'='.repeat(40)}\n\n林舟:\n青年\n\n老周:\n掌柜`,
    });
  });

  it('writes every kind with items, each under its framed heading', () => {
    expect(episodeAssetsFile('第1集', { characters: items, scenes: [], props: [{ name: '铁锅', prompt: '旧' }] })).toEqual({
      name: '第1集_资产.txt',
      text: '═══ 第1集 - 人物 ═══\n林舟:\n青年\n\n老周:\n掌柜\n\n═══ 第1集 - 道具 ═══\n铁锅:\n旧',
    });
  });

  it('names the bundle after its project, with the characters file systems refuse replaced', () => {
    expect(videoPromptsFileName('雨夜:客栈')).toBe('视频提示词_雨夜_客栈.txt');
  });
});
