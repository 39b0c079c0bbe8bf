import { describe, expect, it, vi } from 'vitest';
import { asideKey } from '../../../ui/platform/storage';
import { receiveScriptOutput } from '../../../ui/storyboard/handoff';
import { SCRIPT_DELETED_KEY, STORYBOARD_PROJECTS_KEY, readStoryboardProjects, type StoryboardProject } from '../../../ui/storyboard/records';
import {
  createStoryboardStore,
  withEpisode,
  withoutAssetItem,
  withoutEpisodeAssets,
  withShotText,
} from '../../../ui/storyboard/store';
import { memoryStorage } from '../support/memory-storage';

function project(id: string): StoryboardProject {
  const made = receiveScriptOutput([], { projectName: id, scriptProjectId: id, content: '第1集\n甲\n--------\n第2集\n乙' }, 1)!;
  const [p] = made.projects;
  const shot = { id: 's1', order: 1, shotType: '全景', angle: '平视', movement: '固定', duration: 3, description: '远山', dialogue: '无' };
  return {
    ...p,
    episodes: p.episodes.map((e, i) => (i === 0 ? { ...e, shots: [shot] } : e)),
    assets: { [p.episodes[0].id]: { characters: [{ name: '甲', prompt: 'a' }, { name: '乙', prompt: 'b' }], scenes: [], props: [] } },
  };
}

describe('the store', () => {
  it('reads once, changes the latest list, and writes the whole list after each change', () => {
    const storage = memoryStorage({ [STORYBOARD_PROJECTS_KEY]: JSON.stringify([project('a')]) });
    const store = createStoryboardStore({ storage });
    const listener = vi.fn();
    store.subscribe(listener);
    const first = store.getProjects();
    expect(store.getProjects()).toBe(first);
    store.update((list) => [...list, project('b')]);
    store.update((list) => withEpisode(list, 'b', 'b_ep_1_0', (e) => ({ ...e, progress: '生成中' })));
    store.update((list) => list);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(storage.writes.map(([key]) => key)).toEqual([STORYBOARD_PROJECTS_KEY, STORYBOARD_PROJECTS_KEY]);
    expect(readStoryboardProjects(storage).map((p) => [p.id, p.episodes[0].progress])).toEqual([
      ['a', ''],
      ['b', '生成中'],
    ]);
  });

  it.each([
    ['a list with entries that are no projects', JSON.stringify([project('a'), { name: 'no id' }])],
    ['a text that does not parse', '[{"id":'],
    ['a value that is no list', '{"id":"a"}'],
  ])('keeps %s aside before its first write replaces it', (_name, text) => {
    const storage = memoryStorage({ [STORYBOARD_PROJECTS_KEY]: text });
    const store = createStoryboardStore({ storage });
    store.update((list) => [...list, project('c')]);
    expect(storage.items.get(asideKey(STORYBOARD_PROJECTS_KEY))).toBe(text);
    expect(readStoryboardProjects(storage).map((p) => p.id).at(-1)).toBe('c');
    // Only once: the list written now reads whole.
    store.update((list) => [...list, project('d')]);
    expect(storage.writes.filter(([key]) => key === asideKey(STORYBOARD_PROJECTS_KEY))).toHaveLength(1);
  });

  it('does not replace an unreadable text it could not keep aside, and tells every refused write', () => {
    const storage = memoryStorage({ [STORYBOARD_PROJECTS_KEY]: '[{"id":' });
    storage.failOn.add(asideKey(STORYBOARD_PROJECTS_KEY));
    const refused = vi.fn();
    const store = createStoryboardStore({ storage, onRefusedWrite: refused });
    store.update((list) => [...list, project('a')]);
    store.update((list) => [...list, project('b')]);
    expect(storage.items.get(STORYBOARD_PROJECTS_KEY)).toBe('[{"id":');
    expect(refused).toHaveBeenCalledTimes(2);
    expect(store.getProjects().map((p) => p.id)).toEqual(['a', 'b']);
  });

  it('records each deleted id once, in order, and leaves a damaged record alone', () => {
    const storage = memoryStorage();
    const store = createStoryboardStore({ storage });
    for (const id of ['a', 'b', 'a', 7]) store.recordDeleted(id);
    expect(JSON.parse(storage.items.get(SCRIPT_DELETED_KEY)!)).toEqual(['a', 'b', 7]);
    storage.items.set(SCRIPT_DELETED_KEY, 'not json');
    store.recordDeleted('c');
    expect(storage.items.get(SCRIPT_DELETED_KEY)).toBe('not json');
  });

  it('reads stored projects with their missing fields filled, keeping the fields it does not know', () => {
    const stored = [{ id: 5, name: '旧', episodes: [{ id: 'e', title: '第1集', extra: 1 }], custom: true }];
    const [read] = readStoryboardProjects(memoryStorage({ [STORYBOARD_PROJECTS_KEY]: JSON.stringify(stored) }));
    expect(read).toMatchObject({ id: 5, name: '旧', expanded: true, assets: {}, custom: true, output: { content: '', styleId: null } });
    expect(read.episodes[0]).toMatchObject({ id: 'e', title: '第1集', content: '', shots: [], isGenerating: false, progress: '', extra: 1 });
  });
});

describe('the edits', () => {
  const list = [project('a')];
  const episodeId = list[0].episodes[0].id;

  it('write both shot texts and nothing else', () => {
    const [edited] = withShotText(list, 'a', episodeId, 's1', '新的远山', '新台词');
    expect(edited.episodes[0].shots[0]).toEqual({ ...list[0].episodes[0].shots[0], description: '新的远山', dialogue: '新台词' });
  });

  it('give the same list when the project, episode, shot or item is gone', () => {
    expect(withShotText(list, 'x', episodeId, 's1', '', '')).toBe(list);
    expect(withShotText(list, 'a', 'none', 's1', '', '')).toBe(list);
    expect(withShotText(list, 'a', episodeId, 'none', '', '')).toBe(list);
    expect(withoutAssetItem(list, 'a', episodeId, 'characters', 5)).toBe(list);
    expect(withoutEpisodeAssets(list, 'a', 'none')).toBe(list);
  });

  it('remove an asset item by its place in its kind, and an episode key with all its assets', () => {
    expect(withoutAssetItem(list, 'a', episodeId, 'characters', 0)[0].assets[episodeId].characters).toEqual([{ name: '乙', prompt: 'b' }]);
    expect(withoutEpisodeAssets(list, 'a', episodeId)[0].assets).toEqual({});
  });
});
