// Boards from the storyboard page's projects: the import dialog's list, and the import itself,
// which makes a new board or refreshes the board made earlier from the same project. A refresh
// takes the storyboard's texts afresh and keeps what was done on the canvas: generated media,
// reference images, video tasks, free images, node positions and the viewport.
//
//   const entries = importEntries(readStoryboardProjects(), canvasStore.getState().boards);
//   importStoryboardProject(entries[0].project);

import { scriptTypes } from '../script/script-types';
import type { StoryboardProject } from '../storyboard/records';
import { boardFromStoryboard, defaultNodePositions, linkAssetImagesToShots } from './board';
import { canvasStore, type CanvasStore } from './canvas-store';
import { TABLE_KEYS, type Asset, type Board, type Episode, type Shot } from './types';

export const IMPORT_TITLE = '导入分镜项目';
export const IMPORT_EXPLANATION = '选择一个分镜项目：第一次导入会新建画布，已导入的项目会按分镜刷新，已生成的图片、视频和节点位置保留。';
export const IMPORT_EMPTY = '还没有可导入的分镜项目';
export const IMPORT_EMPTY_HINT = '先在「分镜脚本」中生成分镜，然后提取人物/场景/道具';
export const IMPORTED_MARK = '已导入（点击刷新）';
export const NO_STYLE = '无风格';
export const UNKNOWN_DESCRIPTOR = '?';
export const NO_DATA = '无数据';

/** One button of the import dialog. */
export interface ImportEntry {
  project: StoryboardProject;
  name: string;
  /** Some board was made from this project. */
  imported: boolean;
  styleName: string;
  /** The script type's label. */
  descriptor: string;
  episodes: number;
  assets: number;
  shots: number;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const listLength = (value: unknown) => (Array.isArray(value) ? value.length : 0);

function scriptTypeLabel(type: unknown): string {
  if (typeof type !== 'string' || type === '') return UNKNOWN_DESCRIPTOR;
  return scriptTypes.find((t) => t.key === type)?.label ?? type;
}

/** The board made from storyboard project `id`, if any. */
export function boardOfProject(boards: readonly Board[], id: string | number): Board | undefined {
  return boards.find((b) => b.sourceProjectId === String(id));
}

/** The dialog's entries: one per storyboard project, in stored order. */
export function importEntries(projects: readonly StoryboardProject[], boards: readonly Board[]): ImportEntry[] {
  return projects.map((project) => {
    const output: Record<string, unknown> = isObject(project.output) ? project.output : {};
    const assetMap = isObject(project.assets) ? project.assets : {};
    let assets = 0;
    let shots = 0;
    for (const episode of project.episodes) {
      shots += listLength(episode.shots);
      const entry = Object.hasOwn(assetMap, String(episode.id)) ? assetMap[String(episode.id)] : undefined;
      if (isObject(entry)) for (const key of TABLE_KEYS) assets += listLength(entry[key]);
    }
    return {
      project,
      name: project.name,
      imported: boardOfProject(boards, project.id) !== undefined,
      styleName: typeof output.styleName === 'string' && output.styleName ? output.styleName : NO_STYLE,
      descriptor: scriptTypeLabel(output.scriptType),
      episodes: project.episodes.length,
      assets,
      shots,
    };
  });
}

/** The entry's counts as the dialog shows them: "2 集 · 5 资产 · 8 分镜", or "无数据". */
export function entryCounts(entry: ImportEntry): string[] {
  const parts = [`${entry.episodes} 集`];
  if (entry.assets > 0) parts.push(`${entry.assets} 资产`);
  if (entry.shots > 0) parts.push(`${entry.shots} 分镜`);
  if (entry.assets === 0 && entry.shots === 0) parts.push(NO_DATA);
  return parts;
}

function keptAsset(fresh: Asset, old: Asset | undefined): Asset {
  if (!old) return fresh;
  return { ...fresh, mediaStatus: old.mediaStatus, mediaUrl: old.mediaUrl, mediaError: old.mediaError };
}

function keptShot(fresh: Shot, old: Shot | undefined): Shot {
  if (!old) return fresh;
  return {
    ...fresh,
    referenceImages: old.referenceImages ?? [],
    mediaStatus: old.mediaStatus,
    mediaUrl: old.mediaUrl,
    mediaError: old.mediaError,
  };
}

function keptEpisode(fresh: Episode, old: Episode | undefined): Episode {
  if (!old) return fresh;
  const assets = {} as Episode['assets'];
  for (const key of TABLE_KEYS) {
    const before = old.assets?.[key] ?? [];
    assets[key] = fresh.assets[key].map((asset) => keptAsset(asset, before.find((a) => a.id === asset.id)));
  }
  return {
    ...fresh,
    assets,
    // Shot ids are positional, so the shot at the same position is the same shot.
    shots: fresh.shots.map((shot, i) => keptShot(shot, old.shots?.[i])),
    videoGenTasks: old.videoGenTasks ?? [],
    imageNodes: old.imageNodes ?? [],
  };
}

/**
 * `fresh` (a board just built from the storyboard) with the canvas work of `old` kept: its
 * positions and viewport, and per episode of the same id its tasks, image nodes, asset media and
 * the shots' references and media. Texts, shot settings and time stamps are the fresh ones;
 * episodes the storyboard no longer has are dropped.
 */
export function refreshBoard(old: Board, fresh: Board): Board {
  return {
    ...fresh,
    nodePositions: old.nodePositions,
    viewport: old.viewport,
    episodes: fresh.episodes.map((episode) => keptEpisode(episode, old.episodes.find((e) => e.id === episode.id))),
  };
}

/** The board an import of `project` puts into `boards`, and the board it replaces, if any. */
export function importedBoard(project: StoryboardProject, boards: readonly Board[]): { board: Board; replaces?: Board } {
  const fresh = boardFromStoryboard(project);
  const old = boardOfProject(boards, project.id);
  if (old) return { board: linkAssetImagesToShots(refreshBoard(old, fresh)), replaces: old };
  const linked = linkAssetImagesToShots(fresh);
  const nodePositions = Object.assign({}, ...linked.episodes.map(defaultNodePositions));
  return { board: { ...linked, nodePositions } };
}

/**
 * Imports `project`: a new board is appended, a refreshed one takes the old one's place. The
 * board opens at its first episode with every node collapsed, and the dialog closes.
 */
export function importStoryboardProject(
  project: StoryboardProject,
  store: Pick<CanvasStore, 'getState' | 'putBoard' | 'updateBoard' | 'selectBoard' | 'collapseAll' | 'setImportOpen'> = canvasStore,
): Board {
  const { board, replaces } = importedBoard(project, store.getState().boards);
  if (replaces) store.updateBoard(replaces.id, () => board);
  else store.putBoard(board);
  store.selectBoard(board.id);
  store.collapseAll();
  store.setImportOpen(false);
  return board;
}
