// The page's board operations that the nodes and the toolbar call. They act on the open board
// and episode of the canvas store as they stand when called, and do nothing without them.
import { defaultNodePositions, linkAssetImagesToShots } from './board';
import { canvasStore } from './canvas-store';
import { boardEditing } from './edit-operations';
import { generationCallbacks } from './generation-operations';
import type { BoardCallbacks } from './graph';

export const LINKED_LOG = '🔗 已按人物和场景名称为分镜匹配参考图';
export const LAYOUT_LOG = '📐 已重新排列本集的资产表、分镜和视频任务';

/** The record the nodes call through; read at call time, so later operations may be added to it. */
export const boardCallbacks: { current: BoardCallbacks } = {
  current: {
    ...generationCallbacks,
    onVideoConfigChange: (shotIndex, patch) => canvasStore.onUpdateShot(shotIndex, patch),
    onDeleteShot: boardEditing.onDeleteShot,
    onDeleteVideoGenTask: boardEditing.onDeleteVideoGenTask,
    onDeleteTable: boardEditing.onDeleteTable,
    onDeleteImageNode: boardEditing.onDeleteImageNode,
    onRenameImageNode: boardEditing.onRenameImageNode,
  },
};

/** "🔗 匹配参考图": every shot of the open board gains the finished images it names. */
export function linkReferenceImages(): void {
  const board = canvasStore.activeBoard();
  if (!board) return;
  canvasStore.updateBoard(board.id, linkAssetImagesToShots);
  canvasStore.setGenLog(LINKED_LOG);
}

/** The layout button: the open episode's tables, shots and tasks go back to their default places. */
export function resetLayout(): void {
  const board = canvasStore.activeBoard();
  const episode = canvasStore.activeEpisode();
  if (!board || !episode) return;
  const positions = defaultNodePositions(episode);
  canvasStore.updateBoard(board.id, (b) => ({
    ...b,
    nodePositions: { ...b.nodePositions, ...positions },
    updatedAt: new Date().toISOString(),
  }));
  canvasStore.setGenLog(LAYOUT_LOG);
}
