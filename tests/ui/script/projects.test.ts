import { describe, expect, it, vi } from 'vitest';
import { asideKey } from '../../../ui/platform/storage';
import {
  autoProjectName,
  createProject,
  createScriptProjectStore,
  nextProjectId,
  plannedEpisodes,
  withEpisodeCount,
  withScriptType,
  type ProjectStorage,
} from '../../../ui/script/projects';
import {
  CURRENT_SCRIPT_PROJECT_KEY,
  defaultScriptConfig,
  pendingEpisode,
  SCRIPT_PROJECTS_KEY,
  type ScriptConfig,
  type ScriptEpisode,
  type ScriptProject,
} from '../../../ui/script/records';
import { maxEpisodesFor } from '../../../ui/script/script-types';
import { nameFromFileName, novelEntries, readUpload, sourceTextOf } from '../../../ui/script/source';
import { memoryStorage } from '../support/memory-storage';

const config = (overrides: Partial<ScriptConfig> = {}): ScriptConfig => ({ ...defaultScriptConfig(), ...overrides });
const named = (...names: string[]) => names.map((name) => ({ name }));
const done = (n: number, content = `第${n}集的戏`): ScriptEpisode => ({ ...pendingEpisode(n), content, status: 'done', charCount: content.length });

function project(id: string, overrides: Partial<ScriptProject> = {}): ScriptProject {
  return { ...createProject({ id, name: id, config: config(), uploadedText: null, now: 1 }), ...overrides };
}

describe('naming a new project', () => {
  it.each([
    ['the uploaded file name first', { pendingAutoName: '雨夜', config: config({ sourceMode: 'idea', ideaText: '别的' }) }, '雨夜'],
    ['the novel title', { novelTitle: '1', config: config({ selectedNovelId: 'novel' }) }, '1'],
    ['not a novel that is not chosen', { novelTitle: '1', config: config() }, '项目1'],
    ['the idea first line, trimmed', { config: config({ sourceMode: 'idea', ideaText: '\n  一场雨  \n第二行' }) }, '一场雨'],
    ['not an idea in novel mode', { config: config({ ideaText: '一场雨' }) }, '项目1'],
    ['long names cut to twenty', { pendingAutoName: '一二三四五六七八九十一二三四五六七八九十一' }, '一二三四五六七八九十一二三四五六七八九十…'],
    ['numbered past the names in use', { projects: named('项目3', '草稿') }, '项目4'],
    ['numbered past a spaced name', { projects: named('项目 2', '项目1') }, '项目3'],
  ])('%s', (_, input, expected) => {
    expect(autoProjectName({ config: config(), pendingAutoName: null, novelTitle: null, projects: [], ...input })).toBe(expected);
  });

  it('takes a file name without its last extension', () => {
    expect([nameFromFileName('第一稿.final.txt'), nameFromFileName('README'), nameFromFileName('雨夜.md')]).toEqual(['第一稿.final', 'README', '雨夜']);
  });

  it('never gives two projects of one run the same id, nor an id already stored', () => {
    const first = nextProjectId([]);
    const second = nextProjectId([{ id: first }]);
    expect(first).toMatch(/^proj_[0-9a-z]+$/);
    expect(second).not.toBe(first);
    const taken = [{ id: second }, { id: `proj_${(parseInt(second.slice(5), 36) + 1).toString(36)}` }];
    expect(taken.map((t) => t.id)).not.toContain(nextProjectId(taken));
  });
});

describe('creating projects', () => {
  it('makes the planned pending episodes and copies the configuration', () => {
    const made = createProject({ id: 'proj_1', name: '雨夜', config: config({ episodeCount: 3 }), uploadedText: null, now: 42 });
    expect(made).toEqual({
      id: 'proj_1',
      name: '雨夜',
      config: config({ episodeCount: 3 }),
      episodes: [pendingEpisode(1), pendingEpisode(2), pendingEpisode(3)],
      isConverting: false,
      streamingEpisode: null,
      createdAt: 42,
      updatedAt: 42,
    });
  });

  it('takes an uploaded text as the idea text in idea mode only', () => {
    const idea = config({ sourceMode: 'idea', ideaText: '打的字' });
    expect(createProject({ id: 'p', name: 'n', config: idea, uploadedText: '文件', now: 1 }).config.ideaText).toBe('文件');
    expect(createProject({ id: 'p', name: 'n', config: config({ ideaText: '打的字' }), uploadedText: '文件', now: 1 }).config.ideaText).toBe('打的字');
  });

  it('makes the novel entry from the chapters, and measures the source that is sent', async () => {
    const novels = novelEntries([
      { title: '第1章', content: '雨夜。' },
      { title: '第2章', content: '' },
      { title: '第3章', content: '门开了。' },
    ]);
    expect(novels).toEqual([{ id: expect.any(String), title: '1', kind: '小说', content: '雨夜。\n\n\n\n门开了。' }]);
    expect(novelEntries([])).toEqual([]);
    expect(sourceTextOf(config({ selectedNovelId: novels[0].id }), novels, null)).toBe('雨夜。\n\n\n\n门开了。');
    expect(sourceTextOf(config({ selectedNovelId: 'gone' }), novels, null)).toBe('');
    const upload = await readUpload({ name: 'a.txt', text: async () => '第一段\r\n\r\n第二段' });
    expect(upload).toEqual({ name: 'a.txt', text: '第一段\n\n第二段' });
    expect(sourceTextOf(config({ sourceMode: 'idea', ideaText: '打的字' }), novels, upload)).toBe('第一段\n\n第二段');
    expect(sourceTextOf(config({ sourceMode: 'idea', ideaText: '打的字' }), novels, null)).toBe('打的字');
  });
});

describe('episode plans', () => {
  it.each([
    ['adds pending records up to the count', [done(1)], 3, [done(1), pendingEpisode(2), pendingEpisode(3)]],
    ['keeps records by number and fills gaps', [done(3), done(1)], 3, [done(1), pendingEpisode(2), done(3)]],
    ['drops unfinished records beyond the count', [done(1), pendingEpisode(2), { ...pendingEpisode(3), status: 'error' as const }], 1, [done(1)]],
    ['never drops a finished episode with text', [done(1), done(2), done(3)], 2, [done(1), done(2), done(3)]],
    ['drops a finished episode without text beyond the count', [done(1), done(2, '')], 1, [done(1)]],
  ])('%s', (_, episodes, count, expected) => {
    expect(plannedEpisodes(episodes, count)).toEqual(expected);
  });

  it('sets the count with the plan', () => {
    const p = withEpisodeCount(project('p', { episodes: [done(1)] }), 2, 9);
    expect(p.config.episodeCount).toBe(2);
    expect(p.episodes).toEqual([done(1), pendingEpisode(2)]);
    expect(p.updatedAt).toBe(9);
  });

  it.each([
    ['movie allows one episode', 'movie', null, 30, 1],
    ['tv keeps a count below its maximum', 'tv', null, 30, 30],
    ['comic lowers the count to its maximum', 'comic', null, 80, 50],
    ['a stored preset sets the maximum', 'tv', { tv: { maxEpisodes: 20 } }, 30, 20],
    ['a zero preset counts as none', 'short', { short: { maxEpisodes: 0 } }, 100, 100],
  ] as const)('choosing a type: %s', (_, type, presets, count, expected) => {
    expect(withScriptType(config({ episodeCount: count }), type, presets).episodeCount).toBe(expected);
  });

  it('never allows fewer than one episode', () => {
    expect(maxEpisodesFor('tv', { tv: { maxEpisodes: -5 } })).toBe(1);
  });
});

describe('the projects store', () => {
  it('reads the stored list and current id once, writes every change whole and removes the current id', () => {
    const stored = [project('proj_a'), project('proj_b')];
    const storage = memoryStorage({ [SCRIPT_PROJECTS_KEY]: JSON.stringify(stored), [CURRENT_SCRIPT_PROJECT_KEY]: 'proj_b' });
    const store = createScriptProjectStore({ storage });
    expect(store.getState()).toEqual({ projects: stored, currentId: 'proj_b' });
    const seen = vi.fn();
    store.subscribe(seen);

    store.update('proj_a', (p) => ({ ...p, name: '改名', updatedAt: 5 }));
    expect(JSON.parse(storage.items.get(SCRIPT_PROJECTS_KEY)!)[0].name).toBe('改名');
    expect(store.update('gone', (p) => p)).toBe(false);

    store.remove('proj_b');
    expect(store.getState().currentId).toBeNull();
    expect(storage.items.has(CURRENT_SCRIPT_PROJECT_KEY)).toBe(false);
    expect(JSON.parse(storage.items.get(SCRIPT_PROJECTS_KEY)!).map((p: ScriptProject) => p.id)).toEqual(['proj_a']);
    store.setCurrent('proj_a');
    expect(storage.items.get(CURRENT_SCRIPT_PROJECT_KEY)).toBe('proj_a');
    expect(seen).toHaveBeenCalledTimes(3);
  });

  it('forgets a current id whose project is gone', () => {
    const storage = memoryStorage({ [SCRIPT_PROJECTS_KEY]: '[]', [CURRENT_SCRIPT_PROJECT_KEY]: 'proj_x' });
    expect(createScriptProjectStore({ storage }).getState().currentId).toBeNull();
  });

  it('keeps changes in memory when storage refuses them, and tells each refusal', () => {
    const storage = memoryStorage();
    const refused = vi.fn();
    const store = createScriptProjectStore({ storage, onRefusedWrite: refused });
    storage.failOn.add(SCRIPT_PROJECTS_KEY);
    store.add(project('proj_a', { config: config({ ideaText: '很长的上传文本'.repeat(1000) }) }));
    store.add(project('proj_b'));
    expect(refused).toHaveBeenCalledTimes(2);
    expect(store.getState().projects.map((p) => p.id)).toEqual(['proj_a', 'proj_b']);
    expect(storage.items.has(SCRIPT_PROJECTS_KEY)).toBe(false);

    // Once storage has room again, the next change saves the whole list.
    storage.failOn.clear();
    store.update('proj_b', (p) => ({ ...p, name: '乙' }));
    expect(JSON.parse(storage.items.get(SCRIPT_PROJECTS_KEY)!).map((p: ScriptProject) => p.name)).toEqual(['proj_a', '乙']);
  });

  it('keeps a stored list with unreadable entries aside before replacing it', () => {
    const text = JSON.stringify([project('proj_a'), 'not a project', { name: 'no id' }]);
    const storage = memoryStorage({ [SCRIPT_PROJECTS_KEY]: text });
    const store = createScriptProjectStore({ storage });
    expect(store.getState().projects.map((p) => p.id)).toEqual(['proj_a']);
    store.add(project('proj_b'));
    expect(storage.items.get(asideKey(SCRIPT_PROJECTS_KEY))).toBe(text);
    expect(JSON.parse(storage.items.get(SCRIPT_PROJECTS_KEY)!)).toHaveLength(2);
  });

  it('replaces nothing when the copy aside is refused', () => {
    const text = JSON.stringify([project('proj_a'), 7]);
    const storage: ProjectStorage = memoryStorage({ [SCRIPT_PROJECTS_KEY]: text });
    (storage as ReturnType<typeof memoryStorage>).failOn.add(asideKey(SCRIPT_PROJECTS_KEY));
    const refused = vi.fn();
    const store = createScriptProjectStore({ storage, onRefusedWrite: refused });
    store.add(project('proj_b'));
    expect(refused).toHaveBeenCalledOnce();
    expect(storage.getItem(SCRIPT_PROJECTS_KEY)).toBe(text);
    expect(store.getState().projects).toHaveLength(2);
  });
});
