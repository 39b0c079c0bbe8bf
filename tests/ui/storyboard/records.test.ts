import { describe, expect, it } from 'vitest';
import { readStoryboardProjects, STORYBOARD_PROJECTS_KEY } from '../../../ui/storyboard/records';
import { memoryStorage } from '../support/memory-storage';

const project = (id: unknown, extra: Record<string, unknown> = {}) => ({ id, name: `p${id}`, output: {}, episodes: [], expanded: true, assets: {}, ...extra });

describe('readStoryboardProjects', () => {
  it('reads the list in stored order, passing over the elements that are not projects', () => {
    const stored = [
      project('a'),
      null,
      project(3),
      { name: 'no id', episodes: [] },
      project('b', { episodes: 'not a list' }),
      project('c', { episodes: [7] }),
      project('d', { output: 'text' }),
      project('e', { output: undefined, assets: undefined }),
    ];
    const storage = memoryStorage({ [STORYBOARD_PROJECTS_KEY]: JSON.stringify(stored) });
    expect(readStoryboardProjects(storage).map((p) => p.id)).toEqual(['a', 3, 'e']);
  });

  it.each([['missing', null], ['not JSON', '[{'], ['not a list', '{"id":1}']])('reads a %s list as empty', (_, text) => {
    const storage = memoryStorage(text === null ? {} : { [STORYBOARD_PROJECTS_KEY]: text });
    expect(readStoryboardProjects(storage)).toEqual([]);
  });
});
