// The storyboard projects list under "quillery-storyboard-projects-v4": the record shapes the
// storyboard page writes and the canvas and history pages read. The list is one JSON array of
// projects in creation order, written whole after every change.
//
//   const projects = readStoryboardProjects();
//   const shots = projects[0]?.episodes[0]?.shots ?? [];
//
// Reading is tolerant: a missing or unreadable list is empty, and a project that is not a
// project (no id, no episode list) is passed over without costing the others.

import { jsonStore, type StorageArea } from '../platform/storage';

export const STORYBOARD_PROJECTS_KEY = 'quillery-storyboard-projects-v4';

/** The script hand-off record kept with a project, as the script page handed it over. */
export interface ScriptOutput {
  content: string;
  scriptType: string;
  aspectRatio: string;
  styleId: string | null;
  styleName: string;
  stylePrompt: string;
  characterStyle: string;
  sceneStyle: string;
  propStyle: string;
  styleNarrative: string;
  episodeCount: number;
  episodeDuration: number;
  estimatedDuration: number;
  projectName: string;
  /** Milliseconds since the epoch: when the script output was handed over. */
  updatedAt: number;
}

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
  duration: number;
  shots: StoryboardShot[];
  isGenerating: boolean;
  isPaused: boolean;
  progress: string;
  liveOutput: string;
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

export interface StoryboardProject {
  /** Compared by strict equality; older records may hold a number. */
  id: string | number;
  name: string;
  output: ScriptOutput;
  episodes: StoryboardEpisode[];
  expanded: boolean;
  /** Episode id → its extracted assets; an episode without extraction has no key. */
  assets: Record<string, EpisodeAssets>;
  isConverting?: boolean;
  streamingEpisode?: null;
  /** Milliseconds since the epoch, set when a generation run ends; missing before the first. */
  updatedAt?: number;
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

const store = (storage?: StorageArea | null) =>
  storage === undefined
    ? jsonStore<unknown[]>(STORYBOARD_PROJECTS_KEY, () => [], Array.isArray)
    : jsonStore<unknown[]>(STORYBOARD_PROJECTS_KEY, () => [], Array.isArray, storage);

/** The stored projects in stored order, without the elements that are not projects. */
export function readStoryboardProjects(storage?: StorageArea | null): StoryboardProject[] {
  return store(storage).read().filter(isStoryboardProject);
}
