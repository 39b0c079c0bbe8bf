// The script projects store as it lies in local storage: its two keys, the record shapes and a
// tolerant reader. The script page is the only writer; the history page reads the list.
//
//   const projects = readStoredScriptProjects();          // [] when missing or unreadable
//   const words = projects[0]?.episodes
//     .filter((e) => e.status === 'done')
//     .reduce((sum, e) => sum + e.content.length, 0);
//
// A reader never fails and never drops a project that it can still address: a missing or damaged
// field reads as its default. Entries that cannot be projects at all (not an object, no id) are
// left out of the list; `readScriptProjectList` says how many, so the writer can keep the stored
// text aside before it replaces it.
import { defaultStorage, type StorageArea } from '../platform/storage';
import { DEFAULT_EPISODE_DURATION, readEpisodeDuration } from './durations';
import type { ScriptType } from './formats';
import { aspectPresets } from './styles';

export type { ScriptType };

/** The JSON array of every `ScriptProject`, in creation order. */
export const SCRIPT_PROJECTS_KEY = 'quillery-script-projects';
/** The id of the project being edited, as plain text; removed while none is. */
export const CURRENT_SCRIPT_PROJECT_KEY = 'quillery-script-current';

export const SCRIPT_TYPES: readonly ScriptType[] = ['movie', 'tv', 'short', 'comic'];

/** Where the source comes from; an uploaded file counts as "idea". */
export type SourceMode = 'novel' | 'idea';
/** "episode": one episode per start; "full": every remaining episode in one run. */
export type GenerationMode = 'episode' | 'full';

export type EpisodeStatus = 'pending' | 'generating' | 'paused' | 'done' | 'error';
export const EPISODE_STATUSES: readonly EpisodeStatus[] = ['pending', 'generating', 'paused', 'done', 'error'];

export interface ScriptConfig {
  sourceMode: SourceMode;
  /** Id of the chosen novel entry, or "". */
  selectedNovelId: string;
  ideaText: string;
  scriptType: ScriptType;
  generationMode: GenerationMode;
  /** An aspect-ratio text such as "16:9". */
  aspectRatio: string;
  /** Whole number, 1 up to the type's maximum. */
  episodeCount: number;
  /** Seconds: one of the offered durations. */
  episodeDuration: number;
  /** A style id of the style registry, or null for no style. */
  selectedStyle: string | null;
}

export interface ScriptEpisode {
  /** 1-based. */
  episode: number;
  /** "第" + number + "集". */
  title: string;
  /** The screenplay text; while it streams, the text so far. */
  content: string;
  status: EpisodeStatus;
  /** Length of `content` as last recorded. */
  charCount: number;
}

export interface ScriptProject {
  /** "proj_" and a base-36 counter. */
  id: string;
  name: string;
  config: ScriptConfig;
  /** In episode order. */
  episodes: ScriptEpisode[];
  /** A generation run of this project is in progress. */
  isConverting: boolean;
  /** Number of the episode being streamed, or null. */
  streamingEpisode: number | null;
  /** Milliseconds since the epoch. */
  createdAt: number;
  /** Milliseconds since the epoch; set by every change of config, episodes, name or run state. */
  updatedAt: number;
}

/** The new-project configuration. */
export function defaultScriptConfig(): ScriptConfig {
  return {
    sourceMode: 'novel',
    selectedNovelId: '',
    ideaText: '',
    scriptType: 'short',
    generationMode: 'episode',
    aspectRatio: aspectPresets[0].value,
    episodeCount: 1,
    episodeDuration: DEFAULT_EPISODE_DURATION,
    selectedStyle: null,
  };
}

export function episodeTitle(episode: number): string {
  return `第${episode}集`;
}

export function pendingEpisode(episode: number): ScriptEpisode {
  return { episode, title: episodeTitle(episode), content: '', status: 'pending', charCount: 0 };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

function count(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function wholeAtLeastOne(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 ? value : fallback;
}

/** A stored configuration with every missing or damaged field at its default. */
export function readScriptConfig(value: unknown): ScriptConfig {
  const defaults = defaultScriptConfig();
  if (!isRecord(value)) return defaults;
  return {
    sourceMode: oneOf(value.sourceMode, ['novel', 'idea'], defaults.sourceMode),
    selectedNovelId: text(value.selectedNovelId, defaults.selectedNovelId),
    ideaText: text(value.ideaText, defaults.ideaText),
    scriptType: oneOf(value.scriptType, SCRIPT_TYPES, defaults.scriptType),
    generationMode: oneOf(value.generationMode, ['episode', 'full'], defaults.generationMode),
    aspectRatio: text(value.aspectRatio, defaults.aspectRatio),
    episodeCount: wholeAtLeastOne(value.episodeCount, defaults.episodeCount),
    episodeDuration: readEpisodeDuration(value.episodeDuration),
    selectedStyle: typeof value.selectedStyle === 'string' && value.selectedStyle !== '' ? value.selectedStyle : null,
  };
}

function readEpisode(value: unknown, index: number): ScriptEpisode | null {
  if (!isRecord(value)) return null;
  const episode = wholeAtLeastOne(value.episode, index + 1);
  const content = text(value.content, '');
  return {
    episode,
    title: text(value.title, episodeTitle(episode)),
    content,
    status: oneOf(value.status, EPISODE_STATUSES, 'pending'),
    charCount: count(value.charCount, content.length),
  };
}

/** One stored project, or null when the entry is not an object or has no id. */
export function readScriptProject(value: unknown): ScriptProject | null {
  if (!isRecord(value) || typeof value.id !== 'string' || value.id === '') return null;
  const episodes = Array.isArray(value.episodes)
    ? value.episodes.map(readEpisode).filter((e): e is ScriptEpisode => e !== null)
    : [];
  const createdAt = count(value.createdAt, 0);
  return {
    id: value.id,
    name: text(value.name, ''),
    config: readScriptConfig(value.config),
    episodes,
    isConverting: value.isConverting === true,
    streamingEpisode: typeof value.streamingEpisode === 'number' ? value.streamingEpisode : null,
    createdAt,
    updatedAt: count(value.updatedAt, createdAt),
  };
}

/** The projects of a parsed stored value, and how many of its entries could not be read. */
export function readScriptProjectList(value: unknown): { projects: ScriptProject[]; dropped: number } {
  if (!Array.isArray(value)) return { projects: [], dropped: 0 };
  const projects: ScriptProject[] = [];
  for (const entry of value) {
    const project = readScriptProject(entry);
    if (project) projects.push(project);
  }
  return { projects, dropped: value.length - projects.length };
}

/** The projects of a stored JSON text; empty when it is missing or cannot be parsed. */
export function parseScriptProjects(stored: string | null): ScriptProject[] {
  if (stored === null) return [];
  try {
    return readScriptProjectList(JSON.parse(stored)).projects;
  } catch {
    return [];
  }
}

/** The stored list, read tolerantly; empty when storage is unavailable. */
export function readStoredScriptProjects(storage: StorageArea | null = defaultStorage()): ScriptProject[] {
  let stored: string | null = null;
  try {
    stored = storage?.getItem(SCRIPT_PROJECTS_KEY) ?? null;
  } catch {
    return [];
  }
  return parseScriptProjects(stored);
}
