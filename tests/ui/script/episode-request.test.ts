import { describe, expect, it } from 'vitest';
import { episodeBudget, episodeRequest, styleTextsOf } from '../../../ui/script/episode-request';
import { defaultScriptConfig, type ScriptConfig } from '../../../ui/script/records';
import type { RunSnapshot } from '../../../ui/script/run';
import { expectGolden } from './golden';

const SOURCE = ['雨夜，陈默回到出租屋。', '门外传来敲门声，三下，很轻。', '林晓站在门口，手里的塑料袋还在滴水。', '她说她要走了。'].join('\n\n');

function snapshot(config: Partial<ScriptConfig>): RunSnapshot {
  return { projectId: 'proj_1', config: { ...defaultScriptConfig(), ...config }, source: SOURCE };
}

// The whole request as it goes to the model, system prompt first.
const requestText = (r: { systemPrompt: string; userPrompt: string }) => `${r.systemPrompt}\n=== user ===\n${r.userPrompt}`;

describe('episode requests', () => {
  it.each([
    ['request-movie.txt', { scriptType: 'movie' as const, sourceMode: 'novel' as const }, 1, [], ''],
    ['request-tv-style.txt', { scriptType: 'tv' as const, episodeCount: 3, selectedStyle: 'real-悬疑电影', sourceMode: 'novel' as const }, 2, ['陈默'], '陈默关上门。'],
    ['request-short-120.txt', { scriptType: 'short' as const, episodeCount: 2, episodeDuration: 120, selectedStyle: 'real-霓虹赛博', sourceMode: 'idea' as const }, 1, [], ''],
    ['request-comic-300.txt', { scriptType: 'comic' as const, episodeCount: 2, episodeDuration: 300, aspectRatio: '9:16', sourceMode: 'idea' as const }, 2, ['陈默', '林晓'], '林晓转身离开。'],
  ])('%s', (name, config, episode, names, previous) => {
    expectGolden(name, requestText(episodeRequest(snapshot(config), episode, names, previous)));
  });

  it('caps a 180-second episode at 850 characters and a stored odd duration at the default', () => {
    expect(episodeRequest(snapshot({}), 1, [], '').wordLimit).toBe(850);
    expect(episodeBudget(7, 3)).toEqual(episodeBudget(180, 3));
  });

  it('hands the registry texts of a style, and the no-style texts for none', () => {
    expect(styleTextsOf('real-悬疑电影')).toMatchObject({
      styleName: '悬疑电影',
      characterStyle: '低调照明、大面积阴影、冷色调。人物面部特写（瞳孔放大、手背青筋）。',
      styleNarrative: '对白暗藏伏笔，每个角色都有秘密。叙事像收紧的绳索，不让读者喘息。答案一层层剥开。',
    });
    expect(styleTextsOf(null)).toEqual({ styleName: '无风格', stylePrompt: '', characterStyle: '', sceneStyle: '', propStyle: '', styleNarrative: '' });
  });
});
