// The canvas page's state, owned here at module level: the boards, the open board and episode,
// the expanded nodes, the status line, the item dialog, the local service's readiness and the
// running video job. The page subscribes to it (`useSyncExternalStore`); work that outlives the
// page (a save, a generation) keeps writing to the same list, and a re-opened page sees it.
//
//   canvasStore.start();                                   // once per page mount
//   const ref = canvasStore.activeItemRef('shot', 2);      // before an asynchronous step
//   ...await work...
//   canvasStore.updateItem(ref, { mediaStatus: 'done' });  // lands on that shot, or nowhere
//
// Every change is a replacement computed from the list as it stands: find the board by id, build
// the changed record, put it in place. Once loaded, every change of the list is saved whole.

import { getServiceStatus } from '../generation/service';
import { jsonStore, type JsonStore } from '../platform/storage';
import {
  itemIndex,
  linkAssetImagesToShots,
  updateAsset,
  updateItem,
  updateShot,
  updateVideoTask,
  type ItemPatch,
  type ItemRef,
} from './board';
import { boardStore, type LoadResult, type SaveResult } from './board-store';
import type { Asset, Board, Episode, Position, Shot, TableKey, VideoTask, Viewport } from './types';

export const SELECTION_KEY = 'quillery-canvas-selection';
export const READINESS_POLL_MS = 15_000;

export const SAVE_FAILED_LOG = '⚠️ 画布保存失败：本地存储空间不足，请减少图片数量或尺寸';
export const FLUSH_FAILED_LEAD = '⚠️ 有 ';
export const FLUSH_FAILED_DEFAULT_REASON = '未知原因';
export const FLUSH_FAILED_END = '）。画布数据仍安全，但图片/视频未存入本地文件夹。';
export const LOAD_UNAVAILABLE_LOG = '⚠️ 无法读取画布数据库，为免覆盖已有数据，本次的修改不会保存。请重启应用后再试。';
export const UNREADABLE_BACKED_UP_LOG = '⚠️ 已保存的画布数据无法读取，原数据已备份，画布从空白开始。';
export const boardsSkippedLog = (n: number) => `⚠️ 有 ${n} 个画布项目无法读取，已跳过（原数据已备份）。`;

export function flushFailedLog(failed: number, reason: string | undefined): string {
  return `${FLUSH_FAILED_LEAD}${failed} 个图片/视频未能存为本地文件（${reason || FLUSH_FAILED_DEFAULT_REASON}${FLUSH_FAILED_END}`;
}

export interface Selection {
  projectId: string | null;
  episodeIndex: number;
}

function isSelection(value: unknown): boolean {
  if (typeof value !== 'object' || value === null) return false;
  const { projectId, episodeIndex } = value as Record<string, unknown>;
  return (projectId === null || typeof projectId === 'string') && Number.isInteger(episodeIndex) && (episodeIndex as number) >= 0;
}

export type DialogState =
  | { mode: 'asset'; episodeId: string; tableType: TableKey; assetIndex: number; data: Asset }
  | { mode: 'shot'; episodeId: string; shotIndex: number; data: Shot }
  | { mode: 'task'; episodeId: string; taskIndex: number; data: VideoTask };

/** The running video job's token; a cancel sets `cancelled`. */
export interface VideoJob {
  cancelled: boolean;
}

export interface CanvasState {
  boards: Board[];
  /** True once the first load has finished; nothing is saved before. */
  loaded: boolean;
  activeProjectId: string | null;
  activeEpisodeIndex: number;
  importOpen: boolean;
  /** Ids of the nodes shown in their large form. */
  expanded: ReadonlySet<string>;
  /** One line of status: the last message of any generation or action. */
  genLog: string;
  dialog: DialogState | null;
  serviceReady: boolean;
  videoJob: VideoJob | null;
}

export interface BoardPersistence {
  loadBoards(): Promise<LoadResult>;
  saveBoards(boards: readonly Board[]): Promise<SaveResult>;
}

export interface CanvasStoreDeps {
  persistence: BoardPersistence;
  selection: JsonStore<Selection>;
}

/** The open board of a state, or null. */
export function activeBoardOf(state: CanvasState): Board | null {
  return state.boards.find((b) => b.id === state.activeProjectId) ?? null;
}

/** The open episode of a state, or null when the index is past the board's episodes. */
export function activeEpisodeOf(state: CanvasState): Episode | null {
  return activeBoardOf(state)?.episodes[state.activeEpisodeIndex] ?? null;
}

const NO_NODES: ReadonlySet<string> = new Set();

type Listener = () => void;

export class CanvasStore {
  private state: CanvasState = {
    boards: [],
    loaded: false,
    activeProjectId: null,
    activeEpisodeIndex: 0,
    importOpen: false,
    expanded: NO_NODES,
    genLog: '',
    dialog: null,
    serviceReady: false,
    videoJob: null,
  };
  private readonly listeners = new Set<Listener>();
  private selectionRead = false;
  private loading: Promise<void> | null = null;
  /** False after a load that could not read the database: what it holds must not be overwritten. */
  private mayWrite = false;

  constructor(private readonly deps: CanvasStoreDeps) {}

  getState = (): CanvasState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<CanvasState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Reads the selection record (once) and loads the boards (once, or again when the last load
   * could not read the database). Resolves when the load has finished.
   */
  start(): Promise<void> {
    if (!this.selectionRead) {
      this.selectionRead = true;
      const { projectId, episodeIndex } = this.deps.selection.read();
      this.set({ activeProjectId: projectId, activeEpisodeIndex: episodeIndex });
    }
    if (this.loading) return this.loading;
    if (this.state.loaded && this.mayWrite) return Promise.resolve();
    const loading = this.deps.persistence.loadBoards().then(
      (result) => this.installLoaded(result),
      () => this.installLoaded({ boards: [], status: 'unavailable', skipped: 0, backedUp: false }),
    );
    this.loading = loading.finally(() => {
      this.loading = null;
    });
    return this.loading;
  }

  private installLoaded(result: LoadResult): void {
    this.mayWrite = result.status === 'loaded';
    let genLog = this.state.genLog;
    if (!this.mayWrite) genLog = LOAD_UNAVAILABLE_LOG;
    else if (result.skipped > 0) genLog = boardsSkippedLog(result.skipped);
    else if (result.backedUp) genLog = UNREADABLE_BACKED_UP_LOG;
    this.set({ boards: result.boards, loaded: true, genLog });
    if (this.mayWrite) void this.save(result.boards);
  }

  /** Saves the list and tells the status line what went wrong, if anything. */
  private async save(boards: Board[]): Promise<void> {
    const { ok, flush } = await this.deps.persistence.saveBoards(boards);
    if (!ok) this.set({ genLog: SAVE_FAILED_LOG });
    else if (flush.failed > 0) this.set({ genLog: flushFailedLog(flush.failed, flush.reasons[0]) });
  }

  private setBoards(boards: Board[], extra: Partial<CanvasState> = {}): void {
    if (boards === this.state.boards) {
      if (Object.keys(extra).length) this.set(extra);
      return;
    }
    this.set({ ...extra, boards });
    if (this.state.loaded && this.mayWrite) void this.save(boards);
  }

  private writeSelection(): void {
    this.deps.selection.write({ projectId: this.state.activeProjectId, episodeIndex: this.state.activeEpisodeIndex });
  }

  activeBoard(): Board | null {
    return activeBoardOf(this.state);
  }

  activeEpisode(): Episode | null {
    return activeEpisodeOf(this.state);
  }

  // ---- Boards ----

  /**
   * Replaces the board `boardId` by `change` of it as it stands now. A change that answers null,
   * or the same board, changes nothing; so does a board that is gone.
   */
  updateBoard(boardId: string, change: (board: Board) => Board | null): void {
    const index = this.state.boards.findIndex((b) => b.id === boardId);
    if (index < 0) return;
    const next = change(this.state.boards[index]);
    if (!next || next === this.state.boards[index]) return;
    const boards = this.state.boards.slice();
    boards[index] = next;
    this.setBoards(boards);
  }

  /** Appends a board, or replaces the board of the same id. */
  putBoard(board: Board): void {
    const index = this.state.boards.findIndex((b) => b.id === board.id);
    const boards = this.state.boards.slice();
    if (index < 0) boards.push(board);
    else boards[index] = board;
    this.setBoards(boards);
  }

  deleteBoard(boardId: string): void {
    const boards = this.state.boards.filter((b) => b.id !== boardId);
    if (boards.length === this.state.boards.length) return;
    if (this.state.activeProjectId !== boardId) {
      this.setBoards(boards);
      return;
    }
    this.setBoards(boards, { activeProjectId: null, expanded: NO_NODES, dialog: null });
    this.writeSelection();
  }

  // ---- Selection ----

  selectBoard(boardId: string | null): void {
    this.select(boardId, 0);
  }

  selectEpisode(index: number): void {
    this.select(this.state.activeProjectId, index);
  }

  private select(activeProjectId: string | null, activeEpisodeIndex: number): void {
    if (activeProjectId === this.state.activeProjectId && activeEpisodeIndex === this.state.activeEpisodeIndex) return;
    this.set({ activeProjectId, activeEpisodeIndex, expanded: NO_NODES, dialog: null });
    this.writeSelection();
  }

  // ---- Items of the active episode ----

  /** The ids naming the active episode's item at `index`, to write a later result to; null when none. */
  activeItemRef(kind: 'shot' | 'videoTask', index: number): ItemRef | null;
  activeItemRef(kind: 'asset', index: number, table: TableKey): ItemRef | null;
  activeItemRef(kind: ItemRef['kind'], index: number, table?: TableKey): ItemRef | null {
    const board = this.activeBoard();
    const episode = this.activeEpisode();
    if (!board || !episode) return null;
    const list: { id: string }[] | undefined =
      kind === 'asset' ? (table ? episode.assets[table] : undefined) : kind === 'shot' ? episode.shots : episode.videoGenTasks;
    const item = list?.[index];
    if (!item) return null;
    const base = { boardId: board.id, episodeId: episode.id, id: item.id };
    return kind === 'asset' ? { ...base, kind, table: table! } : { ...base, kind };
  }

  /** Merges `patch` into the item `ref` names, wherever it stands now; dropped when it is gone. */
  updateItem<R extends ItemRef>(ref: R, patch: ItemPatch<R>): void {
    const board = this.state.boards.find((b) => b.id === ref.boardId);
    if (!board) return;
    let next = updateItem(board, ref, patch);
    if (!next) return;
    if (ref.kind === 'asset' && finishedImage(patch as Partial<Asset>)) next = linkAssetImagesToShots(next);
    this.updateBoard(board.id, () => next);
    this.mergeIntoDialog(ref.episodeId, ref.kind, itemIndex(next, ref), patch, ref.kind === 'asset' ? ref.table : undefined);
  }

  onUpdateAsset(tableType: TableKey, index: number, patch: Partial<Asset>): void {
    const board = this.activeBoard();
    const episode = this.activeEpisode();
    if (!board || !episode) return;
    this.updateBoard(board.id, (b) => {
      const next = updateAsset(b, episode.id, tableType, index, patch);
      return finishedImage(patch) ? linkAssetImagesToShots(next) : next;
    });
    this.mergeIntoDialog(episode.id, 'asset', index, patch, tableType);
  }

  onUpdateShot(shotIndex: number, patch: Partial<Shot>): void {
    const board = this.activeBoard();
    const episode = this.activeEpisode();
    if (!board || !episode) return;
    this.updateBoard(board.id, (b) => updateShot(b, episode.id, shotIndex, patch));
    this.mergeIntoDialog(episode.id, 'shot', shotIndex, patch);
  }

  onUpdateVideoGenTask(taskIndex: number, patch: Partial<VideoTask>): void {
    const board = this.activeBoard();
    const episode = this.activeEpisode();
    if (!board || !episode) return;
    this.updateBoard(board.id, (b) => updateVideoTask(b, episode.id, taskIndex, patch));
    this.mergeIntoDialog(episode.id, 'videoTask', taskIndex, patch);
  }

  // An open dialog shows the edited values at once, when it shows that very item.
  private mergeIntoDialog(episodeId: string, kind: ItemRef['kind'], index: number, patch: object, table?: TableKey): void {
    const dialog = this.state.dialog;
    if (!dialog || dialog.episodeId !== episodeId || index < 0) return;
    const same =
      (kind === 'asset' && dialog.mode === 'asset' && dialog.tableType === table && dialog.assetIndex === index) ||
      (kind === 'shot' && dialog.mode === 'shot' && dialog.shotIndex === index) ||
      (kind === 'videoTask' && dialog.mode === 'task' && dialog.taskIndex === index);
    if (same) this.set({ dialog: { ...dialog, data: { ...dialog.data, ...patch } } as DialogState });
  }

  /** Stores where a node was put. */
  setNodePosition(boardId: string, id: string, position: Position): void {
    this.updateBoard(boardId, (b) => {
      const old = b.nodePositions[id];
      if (old && old.x === position.x && old.y === position.y) return b;
      return { ...b, nodePositions: { ...b.nodePositions, [id]: { x: position.x, y: position.y } }, updatedAt: new Date().toISOString() };
    });
  }

  setViewport(boardId: string, viewport: Viewport): void {
    this.updateBoard(boardId, (b) => {
      const old = b.viewport;
      if (old.x === viewport.x && old.y === viewport.y && old.zoom === viewport.zoom) return b;
      return { ...b, viewport: { x: viewport.x, y: viewport.y, zoom: viewport.zoom }, updatedAt: new Date().toISOString() };
    });
  }

  // ---- Page state that is not stored ----

  setGenLog = (genLog: string): void => this.set({ genLog });

  setImportOpen(importOpen: boolean): void {
    this.set({ importOpen });
  }

  toggleExpanded(id: string): void {
    const expanded = new Set(this.state.expanded);
    if (!expanded.delete(id)) expanded.add(id);
    this.set({ expanded });
  }

  collapse(id: string): void {
    if (!this.state.expanded.has(id)) return;
    const expanded = new Set(this.state.expanded);
    expanded.delete(id);
    this.set({ expanded });
  }

  collapseAll(): void {
    if (this.state.expanded.size) this.set({ expanded: NO_NODES });
  }

  openDialog(dialog: DialogState): void {
    this.set({ dialog });
  }

  closeDialog = (): void => {
    if (this.state.dialog) this.set({ dialog: null });
  };

  setServiceReady(serviceReady: boolean): void {
    if (serviceReady !== this.state.serviceReady) this.set({ serviceReady });
  }

  setVideoJob(videoJob: VideoJob | null): void {
    this.set({ videoJob });
  }
}

function finishedImage(patch: Partial<Asset>): boolean {
  return patch.mediaStatus === 'done' && !!patch.mediaUrl;
}

/**
 * Asks the local service for its status now and then every `interval` ms, until the returned
 * stop is called; ready is the engine's readiness, and a failed request means not ready.
 */
export function pollServiceReadiness(
  store: Pick<CanvasStore, 'setServiceReady'>,
  status: () => Promise<{ engine?: { is_ready?: boolean } }> = getServiceStatus,
  interval = READINESS_POLL_MS,
): () => void {
  let stopped = false;
  const ask = () => {
    status().then(
      (s) => !stopped && store.setServiceReady(s?.engine?.is_ready === true),
      () => !stopped && store.setServiceReady(false),
    );
  };
  ask();
  const timer = setInterval(ask, interval);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}

export const selectionStore = jsonStore<Selection>(
  SELECTION_KEY,
  () => ({ projectId: null, episodeIndex: 0 }),
  isSelection,
);

export const canvasStore = new CanvasStore({ persistence: boardStore, selection: selectionStore });
