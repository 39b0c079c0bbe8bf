// The novel's own settings (title, genre, style, planned chapter count): one record under
// "quillery-novel-settings", owned here at module level like the chapter list. A missing or
// unreadable record, or a field of the wrong kind, reads as the defaults.

import { defaultStorage, jsonStore, type StorageArea } from '../platform/storage';

export const NOVEL_SETTINGS_KEY = 'quillery-novel-settings';

export const GENRES = ['玄幻', '科幻', '言情', '悬疑', '都市', '历史', '武侠', '奇幻'] as const;
export const STYLES = ['写实', '奇幻', '暗黑', '轻松', '严肃'] as const;
export const CHAPTER_COUNT_MIN = 1;
export const CHAPTER_COUNT_MAX = 200;
export const DEFAULT_CHAPTER_COUNT = 20;

export interface NovelSettings {
  title: string;
  genre: string;
  style: string;
  chapterCount: number;
}

export function defaultNovelSettings(): NovelSettings {
  return { title: '', genre: '玄幻', style: '写实', chapterCount: DEFAULT_CHAPTER_COUNT };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The settings of a parsed stored record. */
export function readNovelSettings(record: Record<string, unknown> | null): NovelSettings {
  const settings = defaultNovelSettings();
  if (!record) return settings;
  if (typeof record.title === 'string') settings.title = record.title;
  if (typeof record.genre === 'string') settings.genre = record.genre;
  if (typeof record.style === 'string') settings.style = record.style;
  if (typeof record.chapterCount === 'number' && Number.isInteger(record.chapterCount)) {
    settings.chapterCount = record.chapterCount;
  }
  return settings;
}

/** The count typed into the chapter count field: its integer, or 20 when it has none or it is 0. */
export function chapterCountOf(text: string): number {
  const count = Number.parseInt(text, 10);
  return Number.isNaN(count) || count === 0 ? DEFAULT_CHAPTER_COUNT : count;
}

export interface NovelSettingsStore {
  read(): NovelSettings;
  subscribe(listener: () => void): () => void;
  /** Stores one field at once; false when storage refused (the settings then stay as they were). */
  set<K extends keyof NovelSettings>(field: K, value: NovelSettings[K]): boolean;
}

export function createNovelSettingsStore(storage: StorageArea | null = defaultStorage()): NovelSettingsStore {
  const stored = jsonStore<Record<string, unknown> | null>(NOVEL_SETTINGS_KEY, () => null, isRecord, storage);
  let current: NovelSettings | null = null;
  const listeners = new Set<() => void>();
  const read = () => (current ??= readNovelSettings(stored.read()));
  return {
    read,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(field, value) {
      const next = { ...read(), [field]: value };
      if (!stored.write({ ...next })) return false;
      current = next;
      for (const listener of [...listeners]) listener();
      return true;
    },
  };
}

export const novelSettingsStore: NovelSettingsStore = createNovelSettingsStore();
