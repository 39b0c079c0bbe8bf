import { describe, expect, it } from 'vitest';
import {
  cameraRules2d,
  cameraRulesLive3d,
  formatCameraAvoid,
  formatCameraRules,
  globalCameraAvoid,
  sceneCameraAvoid,
  sceneCategories,
} from '../../../ui/storyboard/camera';

const forbiddenOf = (line: string, separator: string) => line.slice(line.indexOf(separator) + separator.length);

describe('camera rule tables', () => {
  it.each([
    ['2D', cameraRules2d],
    ['live-action/3D', cameraRulesLive3d],
  ])('the %s table has one rule per category, in order, with single-line cells', (_, rules) => {
    expect(rules.map((rule) => rule.category)).toEqual(sceneCategories);
    for (const rule of rules) {
      expect(`${rule.description}${rule.cameraPlan}`).not.toMatch(/\n/);
      // The formatters join items with "；", so an item holding one would break the count.
      for (const item of rule.forbidden) expect(item).not.toMatch(/[；\n]/);
    }
  });

  it('shares the action and daily labels between the tables', () => {
    for (const category of ['action', 'daily'] as const) {
      const label = (rules: typeof cameraRules2d) => rules.find((rule) => rule.category === category)?.description;
      expect(label(cameraRulesLive3d)).toBe(label(cameraRules2d));
    }
  });

  it('keeps the avoid lists at six global items and three per category', () => {
    expect(globalCameraAvoid).toHaveLength(6);
    expect(Object.keys(sceneCameraAvoid)).toEqual(sceneCategories);
    for (const items of [globalCameraAvoid, ...Object.values(sceneCameraAvoid)]) {
      for (const item of items) expect(item).not.toMatch(/[；\n]/);
    }
    for (const items of Object.values(sceneCameraAvoid)) expect(items).toHaveLength(3);
  });
});

describe('formatCameraRules', () => {
  it('writes the 2D rules between a lead-in line and a closing line', () => {
    const lines = formatCameraRules(true).split('\n');
    expect(lines).toHaveLength(9);
    const rules = lines.slice(1, 8);
    expect(lines[0].startsWith('- ')).toBe(false);
    expect(lines[8].startsWith('- ')).toBe(false);
    for (const line of rules) {
      expect(line.startsWith('- ')).toBe(true);
      expect(line.split('。禁止：')).toHaveLength(2);
    }
    expect(forbiddenOf(rules[0], '。禁止：').split('；')).toHaveLength(4);
    expect(rules[2]).toBe(
      '- 对话场景：固定中景+极缓微推（单镜头运镜幅度≤画面15%）；情绪递进时缓慢推至单人特写。以手部/物品特写+空镜穿插替代频繁正反打，摒弃常规正反打切换。禁止：禁止频繁正反打切镜；禁止对话中大幅度运镜；禁止快速跳切打断对话节奏',
    );
    expect(rules[5]).toBe(
      '- 转场/氛围铺垫：遮挡转场（门框/树丛/列车等前景元素划过画面）或匹配运动转场（前后镜运动方向一致）；空镜缓速运动承接情绪过渡。禁止：禁止无逻辑场景跳跃；禁止过渡空镜超3秒；禁止硬切无过渡',
    );
  });

  it('writes the live-action/3D rules as seven lines and nothing else', () => {
    const lines = formatCameraRules(false).split('\n');
    expect(lines).toHaveLength(7);
    for (const line of lines) expect(line).toMatch(/^- [^：]+：[^\n]+。禁忌：[^\n]+$/);
    expect(forbiddenOf(lines[0], '。禁忌：')).toBe('避免直接特写开场；禁止无锚定虚焦');
    expect(lines[1]).toBe('- 行走/赶路：全景跟拍+中景切镜。禁忌：禁止跟拍速度与人物步速脱节；禁止行进方向跨镜反转');
    expect(lines[6]).toBe('- 日常生活：中景固定+细节切镜，自然生活感。禁忌：禁止过度戏剧化运镜；禁止无意义极焦特写');
  });
});

describe('formatCameraAvoid', () => {
  it('writes the numbered global list, an empty line and one line per category', () => {
    const lines = formatCameraAvoid().split('\n');
    expect(lines).toHaveLength(16);
    expect(lines[0]).toBe('═══ 全局回避项 ═══');
    expect(lines.slice(1, 7).map((line) => line.slice(0, 3))).toEqual(['1. ', '2. ', '3. ', '4. ', '5. ', '6. ']);
    expect(lines[6]).toBe('6. 禁用纯炫技运镜（运镜仅服务剧情信息与情绪，不炫技）');
    expect(lines[7]).toBe('');
    expect(lines[8]).toBe('═══ 场景专项回避项 ═══');
    expect(lines.slice(9).map((line) => line.slice(0, line.indexOf('】') + 1))).toEqual(
      sceneCategories.map((category) => `【${category}】`),
    );
    expect(lines[12]).toBe('【emotion】禁止快速切镜打断情绪；禁止在情绪高潮插入无关背景元素；情绪特写禁止突然拉远');
    expect(lines[13]).toBe('【action】禁用无逻辑环绕翻转发；禁止剧烈手持抖动；禁止动作碎片化频繁切镜（单动作 ≥2 秒）');
  });
});
