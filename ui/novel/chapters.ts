// The novel's chapters: one list under "quillery-chapters", owned here at module level. The novel
// page subscribes to it, its generation runs write to it whether or not the page is shown, and the
// script page reads it as its source novel.
//
//   const chapters = readChapters();                       // the list as stored, in list order
//   const stop = chapterStore.subscribe(() => redraw(chapterStore.list()));
//   chapterStore.update((list) => addChapter(list, newId()));
//
// Every change is made on the list the store holds at that moment and is written whole before
// anyone sees it; a write that storage refuses changes nothing.

import { defaultStorage, jsonStore, type StorageArea } from '../platform/storage';
import { newId } from '../platform/uuid';

export const CHAPTERS_KEY = 'quillery-chapters';

/** A chapter added by hand. Also what a stored chapter without a status reads as. */
export const STATUS_MANUAL = 'draft';
/** A chapter whose text the model is writing, and every chapter of a whole-book run. */
export const STATUS_STREAMING = 'generating';
/** A chapter written by a single-chapter run that has ended. */
export const STATUS_AI = 'ai_generated';
/** A chapter the user has edited in the editor. */
export const STATUS_REVIEWED = 'reviewed';

export interface Chapter {
  id: string;
  /** The number shown in the list; set once when the chapter is created. */
  order: number;
  /** "第" + number + "章" when created; never changed by the novel page. */
  title: string;
  content: string;
  status: string;
  /** The first three sentences of the text, once the model has written it. */
  summary?: string;
}

/** Whether the list shows the chapter as written by the model. */
export function isModelWritten(chapter: Chapter): boolean {
  return chapter.status === STATUS_AI || chapter.status === STATUS_STREAMING;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A list with anything but records in it is not read at all (and is kept aside on the next
// write), so that no entry disappears without trace.
function isChapterList(value: unknown): boolean {
  return Array.isArray(value) && value.every(isRecord);
}

// Fields of the wrong type read as their defaults; fields the page does not know are kept.
function readChapter(value: Record<string, unknown>, index: number): Chapter {
  const chapter: Chapter = {
    ...value,
    id: typeof value.id === 'string' && value.id !== '' ? value.id : newId(),
    order: typeof value.order === 'number' && Number.isFinite(value.order) ? value.order : index + 1,
    title: typeof value.title === 'string' ? value.title : '',
    content: typeof value.content === 'string' ? value.content : '',
    status: typeof value.status === 'string' && value.status !== '' ? value.status : STATUS_MANUAL,
  };
  if (typeof value.summary !== 'string') delete chapter.summary;
  return chapter;
}

/** The chapters of a stored list that passed `isChapterList`. */
export function readChapterList(value: readonly unknown[]): Chapter[] {
  return (value as readonly Record<string, unknown>[]).map(readChapter);
}

// ---- The rules of the list, as functions from one list to the next. -------------------------

/** Appends a chapter added by hand, numbered after the chapters in the list. */
export function addChapter(list: readonly Chapter[], id: string): Chapter[] {
  const order = list.length + 1;
  return [...list, { id, order, title: `第${order}章`, content: '', status: STATUS_MANUAL }];
}

/** Appends a chapter of a whole-book run: number `order`, streaming, no text yet. */
export function appendBookChapter(list: readonly Chapter[], id: string, order: number): Chapter[] {
  return [...list, { id, order, title: `第${order}章`, content: '', status: STATUS_STREAMING }];
}

export function removeChapter(list: readonly Chapter[], id: string): readonly Chapter[] {
  return list.some((c) => c.id === id) ? list.filter((c) => c.id !== id) : list;
}

/** The list with some fields of one chapter replaced; the same list when no chapter has `id`. */
export function changeChapter(
  list: readonly Chapter[],
  id: string,
  fields: Partial<Omit<Chapter, 'id'>>,
): readonly Chapter[] {
  const index = list.findIndex((c) => c.id === id);
  if (index < 0) return list;
  const next = list.slice();
  next[index] = { ...list[index], ...fields };
  return next;
}

/** The user's edit of a chapter's text. */
export function editContent(list: readonly Chapter[], id: string, content: string): readonly Chapter[] {
  return changeChapter(list, id, { content, status: STATUS_REVIEWED });
}

// ---- The store. ------------------------------------------------------------------------------

export interface ChapterStore {
  readonly key: string;
  /** The list as stored now; the same array until the next change. */
  list(): readonly Chapter[];
  subscribe(listener: () => void): () => void;
  /**
   * Applies `change` to the list held now and writes the result whole. False when storage
   * refused the write: the list then stays as it was and nobody is told of a change.
   */
  update(change: (list: readonly Chapter[]) => readonly Chapter[]): boolean;
}

export function createChapterStore(storage: StorageArea | null = defaultStorage()): ChapterStore {
  const stored = jsonStore<readonly unknown[]>(CHAPTERS_KEY, () => [], isChapterList, storage);
  let current: readonly Chapter[] | null = null;
  const listeners = new Set<() => void>();
  const list = () => (current ??= readChapterList(stored.read()));
  return {
    key: CHAPTERS_KEY,
    list,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    update(change) {
      const before = list();
      const next = change(before);
      if (next === before) return true;
      if (!stored.write(next)) return false;
      current = next;
      for (const listener of [...listeners]) listener();
      return true;
    },
  };
}

/** The one chapter store of the interface. */
export const chapterStore: ChapterStore = createChapterStore();

/** The chapters as stored, in list order. */
export function readChapters(): readonly Chapter[] {
  return chapterStore.list();
}
