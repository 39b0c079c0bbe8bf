// Reading stored board lists: the current layout and the two older local-storage layouts, with
// the repairs a stored list gets on load. Pure functions over parsed JSON; the board store
// (board-store.ts) does the storage and keeps aside whatever these cannot read.

import { NEW_BOARD_ZOOM } from './board';
import { TABLE_KEYS, type Board } from './types';

/** What a stored text gave: the boards that could be read and how many elements could not. */
export interface ReadBoards {
  /** False when the text is not JSON or not a list: nothing of it was usable. */
  readable: boolean;
  boards: Board[];
  /** List elements passed over because they are not boards. */
  skipped: number;
}

const UNREADABLE: ReadBoards = { readable: false, boards: [], skipped: 0 };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The least a stored element needs to be taken as a board: a list of episodes that have assets. */
export function isStoredBoard(value: unknown): boolean {
  if (!isObject(value) || !Array.isArray(value.episodes)) return false;
  return value.episodes.every((e) => isObject(e) && isObject(e.assets));
}

function readList(text: string): unknown[] | null {
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/** The boards of a stored list; elements that are not boards are skipped. */
function boardsOf(list: unknown[]): ReadBoards {
  const boards = list.filter(isStoredBoard) as unknown as Board[];
  return { readable: true, boards, skipped: list.length - boards.length };
}

function listOr<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

type Loose = Record<string, unknown>;

function resetGenerating(item: Loose): void {
  if (item.mediaStatus !== 'generating') return;
  item.mediaStatus = 'idle';
  delete item.mediaError;
  if ('progress' in item) item.progress = 0;
}

/**
 * Repairs a list in place and returns it: missing lists become empty, and every item that was
 * "generating" when the list was stored (a run the application did not live to finish) is idle.
 */
export function normalizeBoards(boards: Board[]): Board[] {
  for (const board of boards as unknown as Loose[]) {
    if (!isObject(board.viewport)) board.viewport = { x: 0, y: 0, zoom: NEW_BOARD_ZOOM };
    if (!isObject(board.nodePositions)) board.nodePositions = {};
    for (const episode of board.episodes as Loose[]) {
      const assets = episode.assets as Loose;
      for (const key of TABLE_KEYS) assets[key] = listOr<Loose>(assets[key]).filter(isObject);
      episode.shots = listOr<Loose>(episode.shots).filter(isObject);
      episode.videoGenTasks = listOr<Loose>(episode.videoGenTasks).filter(isObject);
      episode.imageNodes = listOr<Loose>(episode.imageNodes).filter(isObject);
      for (const shot of episode.shots as Loose[]) {
        if (!Array.isArray(shot.referenceImages)) shot.referenceImages = [];
      }
      for (const task of episode.videoGenTasks as Loose[]) {
        if (!Array.isArray(task.referenceImages)) task.referenceImages = [];
      }
      for (const key of TABLE_KEYS) (assets[key] as Loose[]).forEach(resetGenerating);
      (episode.shots as Loose[]).forEach(resetGenerating);
      (episode.videoGenTasks as Loose[]).forEach(resetGenerating);
    }
  }
  return boards;
}

/** The current layout, as stored in the database or under the older local-storage key. */
export function readBoardList(text: string): ReadBoards {
  const list = readList(text);
  if (!list) return UNREADABLE;
  const read = boardsOf(list);
  normalizeBoards(read.boards);
  return read;
}

// The oldest layout kept one `referenceImage` where later ones keep a list.
function moveReferenceImage(item: Loose): void {
  if (item.referenceImage !== undefined && item.referenceImages === undefined) {
    item.referenceImages = [item.referenceImage];
  }
  if (item.referenceImages === undefined) item.referenceImages = [];
  delete item.referenceImage;
}

/** The oldest layout, upgraded in place to the current one. */
export function readV3BoardList(text: string): ReadBoards {
  const list = readList(text);
  if (!list) return UNREADABLE;
  const read = boardsOf(list);
  for (const board of read.boards as unknown as Loose[]) {
    for (const episode of board.episodes as Loose[]) {
      if (episode.videoGenTasks === undefined) episode.videoGenTasks = [];
      if (episode.imageNodes === undefined) episode.imageNodes = [];
      for (const shot of listOr<Loose>(episode.shots).filter(isObject)) {
        moveReferenceImage(shot);
        for (const field of ['timecode', 'function', 'dialogue', 'sound']) {
          if (shot[field] === undefined) shot[field] = '';
        }
      }
      for (const task of listOr<Loose>(episode.videoGenTasks).filter(isObject)) moveReferenceImage(task);
    }
  }
  normalizeBoards(read.boards);
  return read;
}
