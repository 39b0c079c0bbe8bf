// The page's editing operations on the open board and episode, as the node board calls them:
// deletions by the nodes' "✕" and by the delete key, renames, connections, reference edges
// removed, clicks and double-clicks, and image files dropped from the browser or the desktop.
// Each acts on the board as it stands when called and does nothing without an open episode.

import { invoke, isDesktopShell } from '../platform/bridge';
import { onFileDrop, type FileDrop, type Unlisten } from '../platform/host-services';
import {
  addImageNode,
  connectImageToShot,
  dialogForNode,
  generateButtonAsset,
  removalForNodes,
  removedNodeIds,
  removeItems,
  removeReferences,
  renameImageNode,
  type Removal,
} from './board-edit';
import { canvasStore, type CanvasStore } from './canvas-store';
import { addDroppedImages, browserFile, desktopFile, imageFiles, imagePaths, pagePoint } from './drops';
import type { ReferencePair } from './edges';
import type { Position, TableKey } from './types';

const ORIGIN: Position = { x: 0, y: 0 };

export interface BoardEditingDeps {
  readBase64(path: string): Promise<string>;
  isDesktop(): boolean;
  /** Reads a browser file into a reduced data URL; the default reduces it in the page. */
  readFile?(file: File): Promise<string>;
  /** Reduces a data URL read from the desktop. */
  reduce?(dataUrl: string): Promise<string>;
}

const defaultDeps: BoardEditingDeps = {
  readBase64: (path) => invoke<string>('read_file_base64', { path }),
  isDesktop: isDesktopShell,
};

export type BoardEditing = ReturnType<typeof createBoardEditing>;

export function createBoardEditing(store: CanvasStore, deps: BoardEditingDeps = defaultDeps) {
  /** The page point → board point conversion of the view on screen; null while none is ready. */
  const view: { toBoard: ((point: Position) => Position) | null } = { toBoard: null };

  function open() {
    const board = store.activeBoard();
    const episode = store.activeEpisode();
    return board && episode ? { board, episode } : null;
  }

  /** Removes what `removal` and `references` name in one change, and collapses the removed nodes. */
  function remove(removal: Removal, references: readonly ReferencePair[] = []): void {
    const active = open();
    if (!active) return;
    const { board, episode } = active;
    const gone = removedNodeIds(episode, removal);
    store.updateBoard(board.id, (b) => removeItems(removeReferences(b, episode.id, references), episode.id, removal));
    for (const id of gone) store.collapse(id);
  }

  const at = <T extends { id: string }>(list: readonly T[] | undefined, index: number) => list?.[index]?.id;

  const editing = {
    view,

    onDeleteShot(shotIndex: number): void {
      const id = at(open()?.episode.shots, shotIndex);
      if (id !== undefined) remove({ shots: [id] });
    },

    onDeleteVideoGenTask(taskIndex: number): void {
      const id = at(open()?.episode.videoGenTasks, taskIndex);
      if (id !== undefined) remove({ videoTasks: [id] });
    },

    onDeleteTable(key: TableKey): void {
      remove({ tables: [key] });
    },

    onDeleteImageNode(imageNodeId: string): void {
      remove({ images: [imageNodeId] });
    },

    onRenameImageNode(imageNodeId: string, name: string): void {
      const active = open();
      if (active) store.updateBoard(active.board.id, (b) => renameImageNode(b, active.episode.id, imageNodeId, name));
    },

    /** The delete key: the selected nodes, by id, and the reference edges among the selected edges. */
    deleteSelection(nodeIds: readonly string[], references: readonly ReferencePair[]): void {
      const active = open();
      if (!active || (nodeIds.length === 0 && references.length === 0)) return;
      const removal = removalForNodes(active.episode, nodeIds);
      // The edges of a deleted node go with it; its own removal says what happens to its image.
      const images = new Set(removal.images);
      const shots = new Set(removal.shots);
      remove(removal, references.filter((p) => !images.has(p.imageNodeId) && !shots.has(p.shotId)));
    },

    connect(imageNodeId: string, shotId: string): void {
      const active = open();
      if (active) store.updateBoard(active.board.id, (b) => connectImageToShot(b, active.episode.id, imageNodeId, shotId));
    },

    addImageNode(name: string, imageUrl: string, position: Position): void {
      const active = open();
      if (active) store.updateBoard(active.board.id, (b) => addImageNode(b, active.episode.id, { name, imageUrl, position }));
    },

    /**
     * A click on a node: on a row's generate button (its `data-gen-btn` value given), that
     * asset's image generation; anywhere else, the node's large form on or off.
     */
    clickNode(id: string, generateButton: string | null, generate?: (table: TableKey, index: number) => unknown): void {
      if (generateButton !== null) {
        const episode = open()?.episode;
        const asset = episode ? generateButtonAsset(generateButton, episode) : null;
        if (asset) void generate?.(asset.table, asset.index);
        return;
      }
      store.toggleExpanded(id);
    },

    doubleClickNode(id: string): void {
      const episode = open()?.episode;
      const dialog = episode ? dialogForNode(id, episode) : null;
      if (dialog) store.openDialog(dialog);
    },

    /** Files dropped in the browser; inside the desktop shell its own drop event brings them. */
    dropFiles(files: Iterable<File>, point: Position): Promise<void> {
      if (deps.isDesktop()) return Promise.resolve();
      const images = imageFiles(files).map((file) => browserFile(file, deps.readFile));
      return addDroppedImages(images, view.toBoard?.(point) ?? ORIGIN, editing.addImageNode);
    },

    /** Files dropped from the desktop: paths and a point in window pixels. */
    dropDesktopFiles(drop: FileDrop, devicePixelRatio: number | undefined): Promise<void> {
      const point = pagePoint(drop.position ?? ORIGIN, devicePixelRatio);
      const images = imagePaths(drop.paths).map((path) => desktopFile(path, deps.readBase64, deps.reduce));
      return addDroppedImages(images, view.toBoard?.(point) ?? ORIGIN, editing.addImageNode);
    },

    /**
     * Listens to the desktop's file drops until the returned function is called; a listener
     * whose registration completes only after that is removed at once.
     */
    listenForDesktopDrops(
      listen: (handler: (drop: FileDrop) => void) => Promise<Unlisten> = onFileDrop,
      ratio: () => number | undefined = () => globalThis.devicePixelRatio,
    ): () => void {
      let stopped = false;
      let unlisten: Unlisten | null = null;
      listen((drop) => {
        if (!stopped) void editing.dropDesktopFiles(drop, ratio());
      }).then(
        (stop) => (stopped ? stop() : (unlisten = stop)),
        () => {
          // Without the shell's drop event, desktop files simply do not arrive.
        },
      );
      return () => {
        stopped = true;
        unlisten?.();
      };
    },
  };
  return editing;
}

export const boardEditing = createBoardEditing(canvasStore);
