import { describe, expect, it } from 'vitest';
import {
  buildShotVideoPromptEn,
  buildShotVideoPromptZh,
  buildVideoPromptBundle,
  videoModels,
  type VideoPromptShot,
} from '../../../ui/storyboard/video-prompts';

const door: VideoPromptShot = { description: '少年推门而入', shotType: '中景', angle: '平视', movement: '推镜', duration: 4 };

describe('videoModels', () => {
  it('offers seedance2 then ltx2 with four features each', () => {
    expect(Object.keys(videoModels)).toEqual(['seedance2', 'ltx2']);
    expect(videoModels.seedance2.name).toBe('Seedance 2.0');
    expect(videoModels.seedance2.features.slice(2)).toEqual(['复杂运镜支持', '适合叙事性内容']);
    expect(videoModels.ltx2.desc).toBe('Lightricks开源模型，适合高质量短视频');
    expect([videoModels.ltx2.features[0], ...videoModels.ltx2.features.slice(2)]).toEqual([
      '开源可本地部署',
      '自然语言提示词',
      '适合快速迭代',
    ]);
  });
});

describe('shot video prompts', () => {
  const long = '甲'.repeat(51);
  const fifty = '甲'.repeat(50);

  it.each<[string, VideoPromptShot, string, string, string, string]>([
    ['a full shot', door, '', '1:1', '少年推门而入, 中景, 推镜 camera, 4s, cinematic 4K, square 1:1', '少年推门而入, 中景 推镜, 4秒, 高质量 电影感'],
    [
      'a description of 51 characters, which drops dialogue and camera terms',
      { ...door, description: long, dialogue: '走吧' },
      '水墨',
      '16:9',
      `${long}, 4s, 水墨, cinematic 4K, landscape frame`,
      `${long}, 4秒, 水墨, 高质量 电影感`,
    ],
    [
      'a description of 50 characters, which keeps them',
      { ...door, description: fifty, dialogue: '走吧' },
      '',
      '9:16',
      `${fifty}, dialogue: "走吧", 中景, 推镜 camera, 4s, cinematic 4K, vertical 9:16`,
      `${fifty}, 台词：走吧, 中景 推镜, 4秒, 高质量 电影感`,
    ],
    [
      'an astral character counted once',
      { description: `${'甲'.repeat(49)}𠀀`, dialogue: '嗯' },
      '',
      '',
      `${'甲'.repeat(49)}𠀀, dialogue: "嗯", cinematic 4K, landscape frame`,
      `${'甲'.repeat(49)}𠀀, 台词：嗯, 高质量 电影感`,
    ],
    [
      'a description only',
      { description: '雨夜的老街口空无一人' },
      '',
      '4:3',
      '雨夜的老街口空无一人, cinematic 4K, landscape frame',
      '雨夜的老街口空无一人, 高质量 电影感',
    ],
    [
      'eye level and a fixed camera, which leave only the shot type',
      { shotType: '特写', angle: '平视', movement: '固定', duration: 0 },
      '',
      '1:1',
      '特写, cinematic 4K, square 1:1',
      '特写, 高质量 电影感',
    ],
    [
      'an angle and a movement without a shot type',
      { angle: '俯拍', movement: '摇镜', duration: 2.5 },
      '',
      '1:1',
      '俯拍, 摇镜 camera, 2.5s, cinematic 4K, square 1:1',
      '俯拍 摇镜, 2.5秒, 高质量 电影感',
    ],
    ['nothing at all', {}, '', '', 'cinematic 4K, landscape frame', '高质量 电影感'],
  ])('writes %s', (_, shot, style, ratio, english, chinese) => {
    expect(buildShotVideoPromptEn(shot, style, ratio)).toBe(english);
    expect(buildShotVideoPromptZh(shot, style)).toBe(chinese);
  });
});

describe('buildVideoPromptBundle', () => {
  const shots: VideoPromptShot[] = [door, { description: '她回头' }, { description: '雨停了', duration: 3 }];

  it('writes one English block per shot for seedance2, 5 seconds standing in for a missing duration', () => {
    const bundle = buildVideoPromptBundle({ model: 'seedance2', shots, sceneStyle: '', aspectRatio: '1:1' });
    expect(bundle.modelName).toBe('Seedance 2.0');
    expect(bundle.shots.map((entry) => [entry.shotNumber, entry.duration])).toEqual([
      [1, 4],
      [2, 5],
      [3, 3],
    ]);
    expect(bundle.fullPrompt).toBe(
      [
        '镜头1 (4s):\n少年推门而入, 中景, 推镜 camera, 4s, cinematic 4K, square 1:1',
        '镜头2 (5s):\n她回头, cinematic 4K, square 1:1',
        '镜头3 (3s):\n雨停了, 3s, cinematic 4K, square 1:1',
      ].join('\n\n'),
    );
  });

  it.each([
    ['ltx2', 'LTX-2'],
    ['other', undefined],
    ['toString', undefined],
  ])('uses the Chinese builder for %s', (model, name) => {
    const bundle = buildVideoPromptBundle({ model, shots, sceneStyle: '水墨', aspectRatio: '16:9' });
    expect(bundle.model).toBe(model);
    expect(bundle.modelName).toBe(name);
    expect(bundle.shots.map((entry) => entry.prompt)).toEqual(shots.map((shot) => buildShotVideoPromptZh(shot, '水墨')));
  });

  it('gives an empty full prompt for no shots', () => {
    expect(buildVideoPromptBundle({ model: 'seedance2', shots: [], sceneStyle: '', aspectRatio: '' })).toEqual({
      model: 'seedance2',
      modelName: 'Seedance 2.0',
      shots: [],
      fullPrompt: '',
    });
  });
});
