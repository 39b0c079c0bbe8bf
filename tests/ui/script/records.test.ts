import { describe, expect, it } from 'vitest';
import {
  defaultScriptConfig,
  parseScriptProjects,
  readScriptProjectList,
  readStoredScriptProjects,
  SCRIPT_PROJECTS_KEY,
} from '../../../ui/script/records';
import { memoryStorage } from '../support/memory-storage';

const project = {
  id: 'proj_abc',
  name: '雨夜',
  config: { ...defaultScriptConfig(), sourceMode: 'idea', ideaText: '一个雨夜' },
  episodes: [
    { episode: 1, title: '第1集', content: '甲乙丙', status: 'done', charCount: 3 },
    { episode: 2, title: '第2集', content: '', status: 'pending', charCount: 0 },
  ],
  isConverting: false,
  streamingEpisode: null,
  createdAt: 1000,
  updatedAt: 2000,
};

describe('reading the stored script projects', () => {
  it('reads a stored list as written', () => {
    const storage = memoryStorage({ [SCRIPT_PROJECTS_KEY]: JSON.stringify([project]) });
    expect(readStoredScriptProjects(storage)).toEqual([project]);
  });

  it.each([
    ['missing', null],
    ['not JSON', '[{'],
    ['not a list', '{"id":"proj_1"}'],
  ])('gives an empty list when the value is %s', (_, stored) => {
    expect(parseScriptProjects(stored)).toEqual([]);
  });

  it('keeps every project it can address, with damaged fields at their defaults', () => {
    const { projects, dropped } = readScriptProjectList([
      null,
      'text',
      { name: 'no id' },
      {
        id: 'proj_2',
        config: { scriptType: 'opera', episodeCount: 0, selectedStyle: '', sourceMode: 'idea' },
        episodes: [{ content: '一二', status: 'writing' }, 7, { episode: 3, status: 'done' }],
        streamingEpisode: '2',
        createdAt: 5,
      },
    ]);
    expect(dropped).toBe(3);
    expect(projects).toEqual([
      {
        id: 'proj_2',
        name: '',
        config: { ...defaultScriptConfig(), sourceMode: 'idea' },
        episodes: [
          { episode: 1, title: '第1集', content: '一二', status: 'pending', charCount: 2 },
          { episode: 3, title: '第3集', content: '', status: 'done', charCount: 0 },
        ],
        isConverting: false,
        streamingEpisode: null,
        createdAt: 5,
        updatedAt: 5,
      },
    ]);
  });
});
