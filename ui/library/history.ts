// The history of the user's works: the script projects and the storyboard projects as their
// stores hold them, one work each, newest first, with the totals and the filter the history page
// shows. It only reads the two stores.
//
//   const works = collectHistoryWorks();
//   const shown = filterHistoryWorks(works, 'script', 'dark');
//
// The stores' own tolerant readers pass over an entry that is not a project; here every field a
// work is made from is taken as possibly missing or of the wrong kind, so one damaged project
// costs at most its own numbers and never the works after it.
import { defaultStorage, type StorageArea } from '../platform/storage';
import { charLength } from '../platform/text';
import { readStoredScriptProjects, type ScriptProject } from '../script/records';
import { readStoryboardProjects, type StoryboardProject } from '../storyboard/records';
import { matchesSearch } from './search';

export type HistoryCategoryId = 'novel' | 'script' | 'storyboard';

export interface HistoryCategory {
  readonly id: HistoryCategoryId;
  readonly label: string;
  /** A class of the icon font, shown on the filter button. */
  readonly icon: string;
  /** The mark of a work card. */
  readonly mark: string;
}

/** In filter order. No store feeds "novel"; its filter shows no work. */
export const historyCategories: readonly HistoryCategory[] = [
  { id: 'novel', label: '小说', icon: 'ri-pen-nib-line', mark: '📖' },
  { id: 'script', label: '剧本', icon: 'ri-file-text-line', mark: '🎬' },
  { id: 'storyboard', label: '分镜脚本', icon: 'ri-clapperboard-line', mark: '🎨' },
];

export function historyCategory(id: HistoryCategoryId): HistoryCategory {
  const category = historyCategories.find((c) => c.id === id);
  if (!category) throw new Error(`no history category ${id}`);
  return category;
}

interface WorkBase {
  /** The project's id. */
  id: string;
  /** The project's name. */
  title: string;
  /** Year-month-day of the project's last change in local time, or "" when it has no time stamp. */
  updatedAt: string;
  /** Characters. */
  wordCount: number;
}

export interface ScriptWork extends WorkBase {
  category: 'script';
  episodeCount: number;
}

export interface StoryboardWork extends WorkBase {
  category: 'storyboard';
  shotCount: number;
}

export type HistoryWork = ScriptWork | StoryboardWork;

function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

/**
 * The calendar date of a time stamp (milliseconds since the epoch) where the user is, as
 * year-month-day; "" for a value that is no usable time stamp (not a number, not positive, or
 * beyond the dates a clock can show).
 */
export function workDate(stamp: unknown): string {
  if (typeof stamp !== 'number' || !(stamp > 0)) return '';
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return '';
  const year = date.getFullYear();
  if (year > 9999) return '';
  return `${year}-${twoDigits(date.getMonth() + 1)}-${twoDigits(date.getDate())}`;
}

function textLength(value: unknown): number {
  return typeof value === 'string' ? charLength(value) : 0;
}

export function scriptWork(project: ScriptProject): ScriptWork {
  const done = project.episodes.filter((e) => e.status === 'done');
  return {
    id: project.id,
    title: project.name,
    category: 'script',
    updatedAt: workDate(project.updatedAt),
    wordCount: done.reduce((sum, e) => sum + textLength(e.content), 0),
    episodeCount: project.episodes.length,
  };
}

export function storyboardWork(project: StoryboardProject): StoryboardWork {
  // The reader vouches for the id, the name and a list of episode objects; nothing inside them.
  const episodes = project.episodes as unknown as Record<string, unknown>[];
  const output = project.output as unknown;
  const handedOverAt = typeof output === 'object' && output !== null ? (output as { updatedAt?: unknown }).updatedAt : undefined;
  const ownDate = workDate(project.updatedAt);
  return {
    id: String(project.id),
    title: project.name,
    category: 'storyboard',
    updatedAt: ownDate !== '' ? ownDate : workDate(handedOverAt),
    wordCount: episodes.reduce((sum, e) => sum + textLength(e.content), 0),
    shotCount: episodes.reduce((sum, e) => sum + (Array.isArray(e.shots) ? e.shots.length : 0), 0),
  };
}

/** Newest date first; works of one date keep their order, works without a date come last. */
function byDateDescending(a: HistoryWork, b: HistoryWork): number {
  if (a.updatedAt === b.updatedAt) return 0;
  return a.updatedAt < b.updatedAt ? 1 : -1;
}

/** Every work of the two stores: the script projects, then the storyboard projects, by date. */
export function collectHistoryWorks(storage: StorageArea | null = defaultStorage()): HistoryWork[] {
  const works: HistoryWork[] = [
    ...readStoredScriptProjects(storage).map(scriptWork),
    ...readStoryboardProjects(storage).map(storyboardWork),
  ];
  return works.sort(byDateDescending);
}

export interface HistoryTotals {
  all: number;
  script: number;
  storyboard: number;
  /** The summed word count of every work. */
  words: number;
}

export function historyTotals(works: readonly HistoryWork[]): HistoryTotals {
  return {
    all: works.length,
    script: works.filter((w) => w.category === 'script').length,
    storyboard: works.filter((w) => w.category === 'storyboard').length,
    words: works.reduce((sum, w) => sum + w.wordCount, 0),
  };
}

/** The works of `category` ("all": every category) whose title passes the search. */
export function filterHistoryWorks(
  works: readonly HistoryWork[],
  category: HistoryCategoryId | 'all',
  query: string,
): HistoryWork[] {
  return works.filter((w) => (category === 'all' || w.category === category) && matchesSearch([w.title], query));
}

/** A word count in thousands with one decimal: 1,950 characters read "2.0". */
export function thousands(wordCount: number): string {
  // Rounded in whole hundreds first: 1.95 has no exact binary form and would round down.
  return (Math.round(wordCount / 100) / 10).toFixed(1);
}
