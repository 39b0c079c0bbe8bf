// The storyboard projects, owned here at module level: the page subscribes, and a run that
// outlives the page keeps writing to the same list. Every change is made on the list as it is at
// that moment and the whole list is written after it; a write that storage refuses keeps the
// change in memory and tells the user once. Beside the store: the edits of the list.
//
//   const stop = storyboardProjects.subscribe(redraw);
//   storyboardProjects.update((list) => withEpisode(list, projectId, episodeId, (e) => ({ ...e, progress })));
import { defaultStorage, noticeRefusedWrite, type StorageArea } from '../platform/storage';
import {
  readStoredProjectList,
  recordDeletedProject,
  STORYBOARD_PROJECTS_KEY,
  writeStoryboardProjects,
  type AssetKind,
  type EpisodeAssets,
  type StoryboardEpisode,
  type StoryboardProject,
} from './records';

export const STORYBOARDS_NOT_SAVED =
  '分镜项目未能保存：本地存储空间已满或不可用。本次的修改在关闭程序前仍然有效，但重启后会丢失。请导出需要保留的分镜，或删除不再需要的项目以腾出空间。';

export type ProjectId = StoryboardProject['id'];
type List = readonly StoryboardProject[];

export interface StoryboardStore {
  subscribe(listener: () => void): () => void;
  /** The list, the same array until something changes; read from storage on first use. */
  getProjects(): List;
  /** Replaces the list with what `change` makes of the latest one; the same list changes nothing. */
  update(change: (projects: List) => List): void;
  /** Records a deleted project's id under "quillery-script-deleted". */
  recordDeleted(id: ProjectId): void;
}

export interface StoryboardStoreOptions {
  storage?: StorageArea | null;
  /** Told about every write storage refuses. */
  onRefusedWrite?: () => void;
}

export function createStoryboardStore(options: StoryboardStoreOptions = {}): StoryboardStore {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const listeners = new Set<() => void>();
  let projects: List | null = null;
  // A stored text that was not all readable, kept aside before it is first replaced.
  let unreadable: string | null = null;

  function load(): List {
    if (projects) return projects;
    const stored = readStoredProjectList(storage);
    unreadable = stored.unreadable;
    return (projects = stored.projects);
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getProjects: load,
    update(change) {
      const current = load();
      const next = change(current);
      if (next === current) return;
      projects = next;
      if (writeStoryboardProjects(next, storage, unreadable)) unreadable = null;
      else options.onRefusedWrite?.();
      for (const listener of [...listeners]) listener();
    },
    recordDeleted(id) {
      recordDeletedProject(id, storage);
    },
  };
}

/** The interface's one store of storyboard projects; the first refused write since start-up is told. */
export const storyboardProjects: StoryboardStore = createStoryboardStore({
  onRefusedWrite: () => noticeRefusedWrite(STORYBOARD_PROJECTS_KEY, STORYBOARDS_NOT_SAVED),
});

// ---- Edits of the list. Each gives the same list when the project or episode is gone. ----------

export function findProject(projects: List, id: ProjectId | null): StoryboardProject | undefined {
  return id === null ? undefined : projects.find((project) => project.id === id);
}

export function findEpisode(project: StoryboardProject | undefined, id: string | null): StoryboardEpisode | undefined {
  return id === null ? undefined : project?.episodes.find((episode) => episode.id === id);
}

export function withProject(projects: List, id: ProjectId, change: (project: StoryboardProject) => StoryboardProject): List {
  const index = projects.findIndex((project) => project.id === id);
  if (index < 0) return projects;
  const next = change(projects[index]);
  return next === projects[index] ? projects : projects.map((project, i) => (i === index ? next : project));
}

export function withEpisode(
  projects: List,
  projectId: ProjectId,
  episodeId: string,
  change: (episode: StoryboardEpisode) => StoryboardEpisode,
): List {
  return withProject(projects, projectId, (project) => {
    const index = project.episodes.findIndex((episode) => episode.id === episodeId);
    if (index < 0) return project;
    const next = change(project.episodes[index]);
    return next === project.episodes[index]
      ? project
      : { ...project, episodes: project.episodes.map((episode, i) => (i === index ? next : episode)) };
  });
}

export function withoutProject(projects: List, id: ProjectId): List {
  return projects.some((project) => project.id === id) ? projects.filter((project) => project.id !== id) : projects;
}

export function toggleExpanded(projects: List, id: ProjectId): List {
  return withProject(projects, id, (project) => ({ ...project, expanded: !project.expanded }));
}

/** Writes both texts into the shot with that id; no other field changes. */
export function withShotText(
  projects: List,
  projectId: ProjectId,
  episodeId: string,
  shotId: string,
  description: string,
  dialogue: string,
): List {
  return withEpisode(projects, projectId, episodeId, (episode) => {
    if (!episode.shots.some((shot) => shot.id === shotId)) return episode;
    return { ...episode, shots: episode.shots.map((shot) => (shot.id === shotId ? { ...shot, description, dialogue } : shot)) };
  });
}

export function withEpisodeAssets(projects: List, projectId: ProjectId, episodeId: string, assets: EpisodeAssets): List {
  return withProject(projects, projectId, (project) => ({ ...project, assets: { ...project.assets, [episodeId]: assets } }));
}

export function withoutEpisodeAssets(projects: List, projectId: ProjectId, episodeId: string): List {
  return withProject(projects, projectId, (project) => {
    if (!Object.hasOwn(project.assets, episodeId)) return project;
    const { [episodeId]: _removed, ...assets } = project.assets;
    return { ...project, assets };
  });
}

/** Removes the item at `index` of one kind of an episode's assets. */
export function withoutAssetItem(projects: List, projectId: ProjectId, episodeId: string, kind: AssetKind, index: number): List {
  return withProject(projects, projectId, (project) => {
    const assets = Object.hasOwn(project.assets, episodeId) ? project.assets[episodeId] : undefined;
    if (!assets || index < 0 || index >= assets[kind].length) return project;
    const kept = { ...assets, [kind]: assets[kind].filter((_, i) => i !== index) };
    return { ...project, assets: { ...project.assets, [episodeId]: kept } };
  });
}
