import { describe, expect, it } from 'vitest';
import { buildScriptOutput, EPISODE_SEPARATOR, type StyleTexts } from '../../../ui/script/handoff';
import { defaultScriptConfig, type ScriptEpisode, type ScriptProject } from '../../../ui/script/records';

const noStyle: StyleTexts = {
  styleName: '默认风格',
  stylePrompt: '',
  characterStyle: '',
  sceneStyle: '',
  propStyle: '',
  styleNarrative: '',
};

function episode(n: number, content: string, status: ScriptEpisode['status'] = 'done'): ScriptEpisode {
  return { episode: n, title: `第${n}集`, content, status, charCount: content.length };
}

function project(episodes: ScriptEpisode[], overrides: Partial<ScriptProject['config']> = {}): ScriptProject {
  return {
    id: 'proj_lq2x1',
    name: '雨夜',
    config: { ...defaultScriptConfig(), scriptType: 'comic', episodeCount: 10, episodeDuration: 120, ...overrides },
    episodes,
    isConverting: false,
    streamingEpisode: null,
    createdAt: 1,
    updatedAt: 2,
  };
}

// The storyboard page's episode splitter, as it reads a hand-off: eight hyphens first, else the
// heading lines of 第N集.
function splitEpisodes(text: string): string[] {
  if (text.trim() === '') return [''];
  const cut = text.split('--------');
  if (cut.length > 1) return cut.map((p) => p.trim()).filter((p) => p !== '');
  const pieces: string[] = [];
  let current = '';
  for (const line of text.split('\n')) {
    if (/^第[0-9一二三四五六七八九十]+集\s*$/.test(line.trim()) && current.trim() !== '') {
      pieces.push(current.trim());
      current = '';
    }
    current += `${line}\n`;
  }
  if (current.trim() !== '') pieces.push(current.trim());
  return pieces.length > 1 ? pieces : [text.trim()];
}

describe('the storyboard hand-off', () => {
  it('hands over one episode with the project plan, its id and no style', () => {
    const p = project([episode(1, '一'), episode(2, '二'), episode(3, '1. 【内景 客厅 夜】\n\n陈默坐着。')]);
    expect(buildScriptOutput(p, noStyle, 1_700_000_000_000, 3)).toStrictEqual({
      content: '第3集\n1. 【内景 客厅 夜】\n\n陈默坐着。',
      scriptType: 'comic',
      aspectRatio: '16:9',
      styleId: null,
      styleName: '默认风格',
      stylePrompt: '',
      characterStyle: '',
      sceneStyle: '',
      propStyle: '',
      styleNarrative: '',
      episodeCount: 10,
      episodeDuration: 120,
      estimatedDuration: 1200,
      projectName: '雨夜',
      updatedAt: 1_700_000_000_000,
      scriptProjectId: 'proj_lq2x1',
    });
  });

  it('hands over the done episodes with text in order, one storyboard episode each', () => {
    const p = project([
      episode(2, '第2集\n        陈默\n    走吧。'),
      episode(1, '雨还在下。\n第二集\n不是标题。'),
      episode(3, '', 'done'),
      episode(4, '半截', 'paused'),
    ]);
    const output = buildScriptOutput(p, noStyle, 5)!;
    expect(output.content).toBe(`第1集\n雨还在下。\n第二集\n不是标题。${EPISODE_SEPARATOR}第2集\n        陈默\n    走吧。`);
    expect(splitEpisodes(output.content)).toEqual(['第1集\n雨还在下。\n第二集\n不是标题。', '第2集\n        陈默\n    走吧。']);
  });

  it('keeps an episode that begins with its own heading one storyboard episode', () => {
    const output = buildScriptOutput(project([episode(5, '第5集\n1. 【外景 楼道 夜】')]), noStyle, 5)!;
    expect(output.content).toBe('第5集\n1. 【外景 楼道 夜】');
    expect(splitEpisodes(output.content)).toEqual(['第5集\n1. 【外景 楼道 夜】']);
  });

  it('gives nothing to hand over without a done episode with text', () => {
    expect(buildScriptOutput(project([episode(1, '', 'done'), episode(2, '半截', 'error')]), noStyle, 5)).toBeNull();
    expect(buildScriptOutput(project([episode(1, '一')]), noStyle, 5, 2)).toBeNull();
  });
});
