// The storyboard projects list under "quillery-storyboard-projects-v4": the record shapes the
// storyboard page writes and the canvas and history pages read. The list is one JSON array of
// projects in creation order, written whole after every change; only the storyboard store
// (store.ts) writes it.
//
//   const projects = readStoryboardProjects();
//   const shots = projects[0]?.episodes[0]?.shots ?? [];
//
// Reading is tolerant: a missing or unreadable list is empty, and a project that is not a
// project (no id, no episode list) is passed over without costing the others. Missing fields of a
// readable project take their defaults, so readers may rely on every field being there.

import { asideKey, defaultStorage, type StorageArea } from '../platform/storage';
import type { ScriptOutput } from '../script/handoff';

export const STORYBOARD_PROJECTS_KEY = 'quillery-storyboard-projects-v4';
/** The ids of deleted storyboard projects, each once, in order of deletion. Nothing reads it back. */
export const SCRIPT_DELETED_KEY = 'quillery-script-deleted';

/**
 * The hand-off record kept with a project, as the script page handed it over (`ScriptOutput`).
 * Stored, its script type may be any text and an older record may lack the script project's id.
 */
export type StoredScriptOutput = Omit<ScriptOutput, 'scriptType' | 'scriptProjectId'> & {
  scriptType: string;
  scriptProjectId?: string;
};

/** One line of a group-form shot's timeline. */
export interface TimelineEntry {
  startSec: number;
  endSec: number;
  cameraType: string;
  visualAction: string;
  sound: string;
  dialogue: string;
}

/** A shot of a comic script: one 15-second group. */
export interface GroupShot {
  id: string;
  order: number;
  timecode: string;
  /** Seconds: end second minus start second. */
  duration: number;
  title: string;
  function: string;
  camera: string;
  lighting: string;
  description: string;
  character: string;
  dialogue: string;
  sound: string;
  details: string;
  constraints: string;
  timeline: TimelineEntry[];
}

/** A shot of any other script type: one table row. */
export interface TableShot {
  id: string;
  order: number;
  shotType: string;
  angle: string;
  movement: string;
  duration: number;
  description: string;
  dialogue: string;
}

/** Either form as stored; readers take each field as possibly missing. */
export type StoryboardShot = GroupShot | TableShot;

export interface StoryboardEpisode {
  id: string;
  /** "第N集" or the episode's own heading line. */
  title: string;
  content: string;
  /** Target length in seconds. */
  duration: number;
  shots: StoryboardShot[];
  isGenerating: boolean;
  isPaused: boolean;
  progress: string;
  liveOutput: string;
  /** The video model key of a group-form run ("seedance2"); absent for the table form. */
  selectedModel?: string;
}

export interface AssetItem {
  name: string;
  prompt: string;
}

export interface EpisodeAssets {
  characters: AssetItem[];
  scenes: AssetItem[];
  props: AssetItem[];
}

export type AssetKind = keyof EpisodeAssets;
export const ASSET_KINDS: readonly AssetKind[] = ['characters', 'scenes', 'props'];

export interface StoryboardProject {
  /** Compared by strict equality; older records may hold a number. */
  id: string | number;
  name: string;
  output: StoredScriptOutput;
  episodes: StoryboardEpisode[];
  expanded: boolean;
  /** Episode id → its extracted assets; an episode without extraction has no key. */
  assets: Record<string, EpisodeAssets>;
  isConverting?: boolean;
  streamingEpisode?: null;
  /** Milliseconds since the epoch, set when a generation run ends; missing before the first. */
  updatedAt?: number;
}

export function isGroupShot(shot: StoryboardShot): shot is GroupShot {
  return 'timeline' in shot;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Whether a stored element can be read as a project: an id, a name and a list of episodes. */
export function isStoryboardProject(value: unknown): value is StoryboardProject {
  if (!isObject(value)) return false;
  const { id, name, episodes, output, assets } = value;
  if (typeof id !== 'string' && typeof id !== 'number') return false;
  if (typeof name !== 'string' || !Array.isArray(episodes)) return false;
  if (!episodes.every(isObject)) return false;
  return (output === undefined || isObject(output)) && (assets === undefined || isObject(assets));
}

const text = (value: unknown, fallback = ''): string => (typeof value === 'string' ? value : fallback);
const number = (value: unknown, fallback = 0): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

/** A stored hand-off record with every missing field at its empty value; other fields are kept. */
export function readScriptOutput(value: unknown): StoredScriptOutput {
  const stored = isObject(value) ? value : {};
  return {
    ...stored,
    content: text(stored.content),
    scriptType: text(stored.scriptType),
    aspectRatio: text(stored.aspectRatio),
    styleId: typeof stored.styleId === 'string' && stored.styleId !== '' ? stored.styleId : null,
    styleName: text(stored.styleName),
    stylePrompt: text(stored.stylePrompt),
    characterStyle: text(stored.characterStyle),
    sceneStyle: text(stored.sceneStyle),
    propStyle: text(stored.propStyle),
    styleNarrative: text(stored.styleNarrative),
    episodeCount: number(stored.episodeCount),
    episodeDuration: number(stored.episodeDuration),
    estimatedDuration: number(stored.estimatedDuration),
    projectName: text(stored.projectName),
    updatedAt: number(stored.updatedAt),
  };
}

function readEpisode(value: Record<string, unknown>, index: number): StoryboardEpisode {
  const episode: StoryboardEpisode = {
    ...value,
    id: text(value.id, `episode_${index}`),
    title: text(value.title, `第${index + 1}集`),
    content: text(value.content),
    duration: number(value.duration),
    shots: Array.isArray(value.shots) ? value.shots.filter(isObject).map((shot) => shot as unknown as StoryboardShot) : [],
    isGenerating: value.isGenerating === true,
    isPaused: value.isPaused === true,
    progress: text(value.progress),
    liveOutput: text(value.liveOutput),
  };
  if (typeof value.selectedModel !== 'string') delete episode.selectedModel;
  return episode;
}

function readAssets(value: unknown): Record<string, EpisodeAssets> {
  const assets: Record<string, EpisodeAssets> = {};
  if (!isObject(value)) return assets;
  const items = (list: unknown): AssetItem[] =>
    Array.isArray(list)
      ? list.filter(isObject).map((item) => ({ ...item, name: text(item.name), prompt: text(item.prompt) }))
      : [];
  for (const [episodeId, entry] of Object.entries(value)) {
    if (!isObject(entry)) continue;
    assets[episodeId] = { characters: items(entry.characters), scenes: items(entry.scenes), props: items(entry.props) };
  }
  return assets;
}

/** A stored project with missing fields at their defaults, or null when it is not a project. */
export function readStoryboardProject(value: unknown): StoryboardProject | null {
  if (!isStoryboardProject(value)) return null;
  const stored = value as unknown as Record<string, unknown>;
  return {
    ...stored,
    id: value.id,
    name: value.name,
    output: readScriptOutput(stored.output),
    episodes: (stored.episodes as Record<string, unknown>[]).map(readEpisode),
    expanded: stored.expanded !== false,
    assets: readAssets(stored.assets),
  } as StoryboardProject;
}

export interface StoredProjectList {
  projects: StoryboardProject[];
  /** The stored text, when some of it could not be read (so a writer can keep it aside). */
  unreadable: string | null;
}

function getText(storage: StorageArea | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The stored list and, when part of it could not be read, the stored text. */
export function readStoredProjectList(storage: StorageArea | null = defaultStorage()): StoredProjectList {
  const stored = getText(storage, STORYBOARD_PROJECTS_KEY);
  if (stored === null || stored.trim() === '') return { projects: [], unreadable: null };
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return { projects: [], unreadable: stored };
  }
  if (!Array.isArray(parsed)) return { projects: [], unreadable: stored };
  const projects = parsed.map(readStoryboardProject).filter((p): p is StoryboardProject => p !== null);
  return { projects, unreadable: projects.length === parsed.length ? null : stored };
}

/** The stored projects in stored order, without the elements that are not projects. */
export function readStoryboardProjects(storage: StorageArea | null = defaultStorage()): StoryboardProject[] {
  return readStoredProjectList(storage).projects;
}

/**
 * Writes the whole list. `unreadable`, when given, is the stored text that the list was read from
 * but could not all be read: it is first kept under the key's aside slot. False when storage
 * refused the write (full, or switched off); the stored list is then the one before.
 */
export function writeStoryboardProjects(
  projects: readonly StoryboardProject[],
  storage: StorageArea | null = defaultStorage(),
  unreadable: string | null = null,
): boolean {
  if (!storage) return false;
  try {
    if (unreadable !== null) storage.setItem(asideKey(STORYBOARD_PROJECTS_KEY), unreadable);
    storage.setItem(STORYBOARD_PROJECTS_KEY, JSON.stringify(projects));
    return true;
  } catch {
    return false;
  }
}

/** Adds `id` to the deleted ids when it is not there yet; storage errors are ignored. */
export function recordDeletedProject(id: string | number, storage: StorageArea | null = defaultStorage()): void {
  if (!storage) return;
  try {
    const stored = storage.getItem(SCRIPT_DELETED_KEY);
    let ids: unknown = stored === null ? [] : JSON.parse(stored);
    if (!Array.isArray(ids)) ids = [];
    const list = ids as unknown[];
    if (list.includes(id)) return;
    storage.setItem(SCRIPT_DELETED_KEY, JSON.stringify([...list, id]));
  } catch {
    // A damaged or refused array is left as it is.
  }
}
