// The script projects and the current project, owned here at module level: the page subscribes,
// and a run that outlives the page keeps writing to the same list. Every change is made on the
// list as it is at that moment and written whole; a write that storage refuses keeps the change in
// memory and tells the user once. Beside the store: the operations that make and reshape projects.
//
//   const stop = scriptProjects.subscribe(redraw);
//   scriptProjects.update(id, (p) => ({ ...p, name: '雨夜', updatedAt: Date.now() }));
import { asideKey, defaultStorage, jsonStore, noticeRefusedWrite, type StorageArea } from '../platform/storage';
import {
  CURRENT_SCRIPT_PROJECT_KEY,
  pendingEpisode,
  readScriptProjectList,
  SCRIPT_PROJECTS_KEY,
  type ScriptConfig,
  type ScriptEpisode,
  type ScriptProject,
  type ScriptType,
} from './records';
import { maxEpisodesFor, type EpisodePresets } from './script-types';
import { shortened } from './text';

export const PROJECTS_NOT_SAVED =
  '剧本项目未能保存：本地存储空间已满或不可用。本次的修改在关闭程序前仍然有效，但重启后会丢失。请导出需要保留的剧本，或删除不再需要的项目以腾出空间。';

/** Where the store keeps its values; `removeItem` clears the current id. */
export type ProjectStorage = StorageArea & Partial<Pick<Storage, 'removeItem'>>;

export interface ScriptProjectsState {
  readonly projects: readonly ScriptProject[];
  /** Id of the project being edited; null when none is. */
  readonly currentId: string | null;
}

export interface ScriptProjectStore {
  subscribe(listener: () => void): () => void;
  /** The same object until something changes. */
  getState(): ScriptProjectsState;
  project(id: string): ScriptProject | undefined;
  add(project: ScriptProject): void;
  /** Replaces the project with what `change` makes of its latest form; false when it is gone. */
  update(id: string, change: (project: ScriptProject) => ScriptProject): boolean;
  remove(id: string): void;
  setCurrent(id: string | null): void;
}

export interface ScriptProjectStoreOptions {
  storage?: ProjectStorage | null;
  /** Told about every write storage refuses. */
  onRefusedWrite?: () => void;
}

export function createScriptProjectStore(options: ScriptProjectStoreOptions = {}): ScriptProjectStore {
  // The web view's local storage has `removeItem`; the type of `defaultStorage` leaves it out.
  const storage: ProjectStorage | null = options.storage === undefined ? defaultStorage() : options.storage;
  const list = jsonStore<unknown[]>(SCRIPT_PROJECTS_KEY, () => [], Array.isArray, storage);
  const listeners = new Set<() => void>();
  let state: ScriptProjectsState | null = null;
  // A stored text with entries that are no projects, kept aside before it is first replaced.
  let keepAside: string | null = null;

  function refused(): void {
    options.onRefusedWrite?.();
  }

  function load(): ScriptProjectsState {
    if (state) return state;
    const { projects, dropped } = readScriptProjectList(list.read());
    if (dropped > 0) keepAside = storedText(SCRIPT_PROJECTS_KEY);
    const current = storedText(CURRENT_SCRIPT_PROJECT_KEY);
    state = { projects, currentId: projects.some((p) => p.id === current) ? current : null };
    return state;
  }

  function storedText(key: string): string | null {
    try {
      return storage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  function writeList(projects: readonly ScriptProject[]): void {
    if (keepAside !== null) {
      try {
        storage?.setItem(asideKey(SCRIPT_PROJECTS_KEY), keepAside);
        keepAside = null;
      } catch {
        // Without the copy the stored text must not be replaced.
        refused();
        return;
      }
    }
    if (!list.write([...projects])) refused();
  }

  function writeCurrent(id: string | null): void {
    try {
      if (id === null) storage?.removeItem?.(CURRENT_SCRIPT_PROJECT_KEY);
      else storage?.setItem(CURRENT_SCRIPT_PROJECT_KEY, id);
    } catch {
      refused();
    }
  }

  function publish(next: ScriptProjectsState): void {
    state = next;
    for (const listener of [...listeners]) listener();
  }

  function setProjects(projects: ScriptProject[], currentId = load().currentId): void {
    writeList(projects);
    publish({ projects, currentId });
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getState: load,
    project(id) {
      return load().projects.find((p) => p.id === id);
    },
    add(project) {
      setProjects([...load().projects, project]);
    },
    update(id, change) {
      const { projects } = load();
      const index = projects.findIndex((p) => p.id === id);
      if (index < 0) return false;
      const next = change(projects[index]);
      if (next === projects[index]) return true;
      setProjects(projects.map((p, i) => (i === index ? next : p)));
      return true;
    },
    remove(id) {
      const { projects, currentId } = load();
      if (!projects.some((p) => p.id === id)) return;
      const nextCurrent = currentId === id ? null : currentId;
      if (nextCurrent !== currentId) writeCurrent(null);
      setProjects(
        projects.filter((p) => p.id !== id),
        nextCurrent,
      );
    },
    setCurrent(id) {
      const current = load();
      const next = id !== null && current.projects.some((p) => p.id === id) ? id : null;
      if (next === current.currentId) return;
      writeCurrent(next);
      publish({ ...current, currentId: next });
    },
  };
}

/** The interface's one store of script projects; the first refused write since start-up is told. */
export const scriptProjects: ScriptProjectStore = createScriptProjectStore({
  onRefusedWrite: () => noticeRefusedWrite(SCRIPT_PROJECTS_KEY, PROJECTS_NOT_SAVED),
});

// Project ids count up from the time the interface started.
let idCounter = Date.now();

/** A new "proj_" id, distinct from every id in `projects`. */
export function nextProjectId(projects: readonly Pick<ScriptProject, 'id'>[]): string {
  const taken = new Set(projects.map((p) => p.id));
  let id: string;
  do {
    id = `proj_${idCounter.toString(36)}`;
    idCounter += 1;
  } while (taken.has(id));
  return id;
}

/** Longest automatic name before it is cut and ended with "…". */
export const AUTO_NAME_LIMIT = 20;
const NUMBERED_NAME = /^项目\s*(\d+)$/;

/** "项目" and the first number from the project count plus 1 that no numbered name uses. */
export function numberedProjectName(projects: readonly Pick<ScriptProject, 'name'>[]): string {
  const used = new Set<number>();
  for (const { name } of projects) {
    const match = NUMBERED_NAME.exec(name);
    if (match) used.add(Number(match[1]));
  }
  let n = projects.length + 1;
  while (used.has(n)) n += 1;
  return `项目${n}`;
}

export interface NamingInput {
  config: ScriptConfig;
  /** The name taken from an uploaded file, if one is waiting. */
  pendingAutoName: string | null;
  /** Title of the selected novel entry, if any. */
  novelTitle: string | null;
  projects: readonly Pick<ScriptProject, 'name'>[];
}

/** The name of a new project: the uploaded file's, the novel's, the idea's first line, else numbered. */
export function autoProjectName({ config, pendingAutoName, novelTitle, projects }: NamingInput): string {
  if (pendingAutoName) return shortened(pendingAutoName, AUTO_NAME_LIMIT);
  if (config.sourceMode === 'novel' && config.selectedNovelId && novelTitle) {
    return shortened(novelTitle, AUTO_NAME_LIMIT);
  }
  const idea = config.ideaText.trim();
  if (config.sourceMode === 'idea' && idea) return shortened(idea.split('\n', 1)[0].trim(), AUTO_NAME_LIMIT);
  return numberedProjectName(projects);
}

export interface NewProjectInput {
  id: string;
  name: string;
  config: ScriptConfig;
  /** The uploaded file's text, which becomes the idea text in idea mode. */
  uploadedText: string | null;
  now: number;
}

export function createProject({ id, name, config, uploadedText, now }: NewProjectInput): ScriptProject {
  const ideaText = config.sourceMode === 'idea' && uploadedText !== null ? uploadedText : config.ideaText;
  return {
    id,
    name,
    config: { ...config, ideaText },
    episodes: plannedEpisodes([], config.episodeCount),
    isConverting: false,
    streamingEpisode: null,
    createdAt: now,
    updatedAt: now,
  };
}

/** Every existing episode, with a pending record for each number from 1 to `count` that has none. */
export function withPlannedEpisodes(episodes: readonly ScriptEpisode[], count: number): ScriptEpisode[] {
  const numbers = new Set(episodes.map((e) => e.episode));
  const added: ScriptEpisode[] = [];
  for (let n = 1; n <= count; n += 1) if (!numbers.has(n)) added.push(pendingEpisode(n));
  if (added.length === 0) return [...episodes];
  return [...episodes, ...added].sort((a, b) => a.episode - b.episode);
}

/**
 * Episodes 1 to `count`, each the existing record of that number or a new pending one; records
 * beyond `count` stay when they are done and have text, so that nothing finished is dropped.
 */
export function plannedEpisodes(episodes: readonly ScriptEpisode[], count: number): ScriptEpisode[] {
  return withPlannedEpisodes(episodes, count).filter(
    (e) => e.episode <= count || (e.status === 'done' && e.content !== ''),
  );
}

/** The project with its episodes made 1 to `count` (the capacity choice) and `episodeCount` set. */
export function withEpisodeCount(project: ScriptProject, count: number, now: number): ScriptProject {
  return {
    ...project,
    config: { ...project.config, episodeCount: count },
    episodes: plannedEpisodes(project.episodes, count),
    updatedAt: now,
  };
}

/** The project without episodes, not converting. */
export function clearedProject(project: ScriptProject, now: number): ScriptProject {
  return { ...project, episodes: [], isConverting: false, streamingEpisode: null, updatedAt: now };
}

/** The configuration with another script type, its episode count lowered to what the type allows. */
export function withScriptType(config: ScriptConfig, type: ScriptType, presets: EpisodePresets): ScriptConfig {
  return { ...config, scriptType: type, episodeCount: Math.min(config.episodeCount, maxEpisodesFor(type, presets)) };
}

/** Every episode is done: the project may be renamed, and handed over whole when it has any. */
export function everyEpisodeDone(project: Pick<ScriptProject, 'episodes'>): boolean {
  return project.episodes.every((e) => e.status === 'done');
}
