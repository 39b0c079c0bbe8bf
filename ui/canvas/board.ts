// Pure operations on boards: the board made from a storyboard project, the linking of finished
// asset images to the shots that name them, one-item updates by position and by id, the default
// node layout and the shot text. Every operation returns new records along the changed path and
// shares everything else; none changes its input.

import type { EpisodeAssets, StoryboardProject, StoryboardShot } from '../storyboard/records';
import {
  nodeId,
  TABLE_KEYS,
  type Asset,
  type AssetType,
  type Board,
  type Episode,
  type Position,
  type Shot,
  type TableKey,
  type TimelineEntry,
  type VideoTask,
} from './types';

export const NEW_BOARD_ZOOM = 0.6;
export const DEFAULT_SHOT_TITLE = '镜头';

const ASSET_TYPE: Record<TableKey, AssetType> = { characters: 'character', scenes: 'scene', props: 'prop' };
const ASSET_ID_INFIX: Record<TableKey, string> = { characters: '-char-', scenes: '-scene-', props: '-prop-' };

const now = () => new Date().toISOString();

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function assetsFrom(episodeId: string, entry: Partial<EpisodeAssets> | undefined): Episode['assets'] {
  const tables = {} as Episode['assets'];
  for (const key of TABLE_KEYS) {
    const rows = Array.isArray(entry?.[key]) ? entry[key] : [];
    tables[key] = rows.map((row, i) => ({
      id: `${episodeId}${ASSET_ID_INFIX[key]}${i}`,
      type: ASSET_TYPE[key],
      name: text(row?.name),
      prompt: text(row?.prompt),
      mediaStatus: 'idle',
    }));
  }
  return tables;
}

const SHOT_TEXT_FIELDS = [
  'timecode',
  'function',
  'camera',
  'lighting',
  'description',
  'character',
  'dialogue',
  'sound',
  'details',
  'constraints',
] as const;

function shotFrom(episodeId: string, source: StoryboardShot, i: number): Shot {
  const s = source as unknown as Record<string, unknown>;
  const shot: Shot = {
    id: `${episodeId}-shot-${i}`,
    shotNumber: typeof s.order === 'number' ? s.order : i + 1,
    title: text(s.title) || `${DEFAULT_SHOT_TITLE}${i + 1}`,
    duration: typeof s.duration === 'number' ? s.duration : 0,
    timecode: '',
    function: '',
    camera: '',
    lighting: '',
    description: '',
    character: '',
    dialogue: '',
    sound: '',
    details: '',
    constraints: '',
    referenceImages: [],
    mediaStatus: 'idle',
  };
  for (const field of SHOT_TEXT_FIELDS) shot[field] = text(s[field]);
  if (Array.isArray(s.timeline)) shot.timeline = s.timeline as TimelineEntry[];
  return shot;
}

/** A new board from a storyboard project: its episodes, asset tables and shots, nothing generated. */
export function boardFromStoryboard(project: StoryboardProject): Board {
  const time = now();
  const output = isObject(project.output) ? project.output : ({} as Partial<StoryboardProject['output']>);
  const assets = isObject(project.assets) ? project.assets : {};
  const id = String(project.id);
  return {
    id,
    name: text(project.name),
    sourceProjectId: id,
    scriptType: text(output.scriptType),
    aspectRatio: text(output.aspectRatio),
    styleName: text(output.styleName),
    stylePrompt: text(output.stylePrompt),
    styleNarrative: text(output.styleNarrative),
    episodes: project.episodes.map((episode) => {
      const episodeId = text(episode.id);
      const entry = Object.hasOwn(assets, episodeId) ? assets[episodeId] : undefined;
      return {
        id: episodeId,
        title: text(episode.title),
        assets: assetsFrom(episodeId, isObject(entry) ? entry : undefined),
        shots: (Array.isArray(episode.shots) ? episode.shots : []).map((shot, i) => shotFrom(episodeId, shot, i)),
        videoGenTasks: [],
        imageNodes: [],
      };
    }),
    viewport: { x: 0, y: 0, zoom: NEW_BOARD_ZOOM },
    nodePositions: {},
    createdAt: time,
    updatedAt: time,
  };
}

// ---- Linking asset images to shots ----

const NAME_LIST_SEPARATOR = /[，,；;]/;
const NAME_END = /[\s(（,，;；]/;
const NONE = '无';
const BRACKETED = /[（(][^）)]*[）)]/g;
const SCENE_WORDS = /外景|内景|外观|内部/g;

const length = (value: string) => [...value].length;

/** The character names a shot's `character` text lists, in order. */
export function characterNames(character: string): string[] {
  if (character === '' || character === NONE) return [];
  const names: string[] = [];
  for (const piece of character.split(NAME_LIST_SEPARATOR)) {
    const trimmed = piece.trim();
    const end = trimmed.search(NAME_END);
    const name = end < 0 ? trimmed : trimmed.slice(0, end);
    if (name !== NONE && length(name) >= 2 && length(name) <= 8) names.push(name);
  }
  return names;
}

/** The place a shot's `description` opens with, or "" when it names none. */
export function sceneName(description: string): string {
  if (description === '') return '';
  let rest = description.replace(BRACKETED, '').trim();
  if (rest.startsWith('—') || rest.startsWith('-')) {
    rest = rest.slice(1).replace(/^\s+/, '');
  } else {
    const cut = rest.search(/[—\-–]/);
    if (cut >= 0) rest = rest.slice(0, cut);
  }
  const name = rest.trim().replace(SCENE_WORDS, '').trim();
  return length(name) >= 2 ? name : '';
}

function finished(assets: Asset[]): Asset[] {
  return assets.filter((a) => a.mediaStatus === 'done' && !!a.mediaUrl);
}

function linksFor(shot: Shot, characters: Asset[], scenes: Asset[]): string[] {
  const links: string[] = [];
  const add = (url: string | undefined) => {
    if (url && !links.includes(url)) links.push(url);
  };
  for (const name of characterNames(shot.character)) add(characters.find((a) => a.name === name)?.mediaUrl);
  const place = sceneName(shot.description);
  if (place) {
    add(scenes.find((a) => a.name !== '' && (a.name === place || a.name.includes(place) || place.includes(a.name)))?.mediaUrl);
  }
  return links;
}

/** Each shot gains the finished images of the characters and the scene it names. */
export function linkAssetImagesToShots(board: Board): Board {
  const episodes = board.episodes.map((episode) => {
    const characters = finished(episode.assets.characters);
    const scenes = finished(episode.assets.scenes);
    if (characters.length === 0 && scenes.length === 0) return episode;
    let changed = false;
    const shots = episode.shots.map((shot) => {
      const existing = shot.referenceImages ?? [];
      const added = linksFor(shot, characters, scenes).filter((url) => !existing.includes(url));
      if (added.length === 0) return shot;
      changed = true;
      return { ...shot, referenceImages: [...existing, ...added] };
    });
    return changed ? { ...episode, shots } : episode;
  });
  return { ...board, episodes, updatedAt: now() };
}

// ---- One-item updates ----

function withEpisode(board: Board, episodeId: string, change: (episode: Episode) => Episode): Board {
  const episodes = board.episodes.map((e) => (e.id === episodeId ? change(e) : e));
  return { ...board, episodes, updatedAt: now() };
}

function patchAt<T>(list: T[], index: number, patch: Partial<T>): T[] {
  if (!Number.isInteger(index) || index < 0 || index >= list.length) return list;
  const next = list.slice();
  next[index] = { ...list[index], ...patch };
  return next;
}

export function updateAsset(
  board: Board,
  episodeId: string,
  tableKey: TableKey,
  index: number,
  patch: Partial<Asset>,
): Board {
  return withEpisode(board, episodeId, (e) => {
    const rows = patchAt(e.assets[tableKey], index, patch);
    return rows === e.assets[tableKey] ? e : { ...e, assets: { ...e.assets, [tableKey]: rows } };
  });
}

export function updateShot(board: Board, episodeId: string, index: number, patch: Partial<Shot>): Board {
  return withEpisode(board, episodeId, (e) => {
    const shots = patchAt(e.shots, index, patch);
    return shots === e.shots ? e : { ...e, shots };
  });
}

export function addVideoTask(board: Board, episodeId: string, task: VideoTask): Board {
  return withEpisode(board, episodeId, (e) => ({ ...e, videoGenTasks: [...e.videoGenTasks, task] }));
}

export function updateVideoTask(
  board: Board,
  episodeId: string,
  index: number,
  patch: Partial<VideoTask>,
): Board {
  return withEpisode(board, episodeId, (e) => {
    const tasks = patchAt(e.videoGenTasks, index, patch);
    return tasks === e.videoGenTasks ? e : { ...e, videoGenTasks: tasks };
  });
}

/**
 * The item a piece of asynchronous work writes to, named by ids captured when the work started.
 * Positions may shift while it runs (deletions, a refresh); ids do not.
 */
export type ItemRef =
  | { boardId: string; episodeId: string; kind: 'asset'; table: TableKey; id: string }
  | { boardId: string; episodeId: string; kind: 'shot'; id: string }
  | { boardId: string; episodeId: string; kind: 'videoTask'; id: string };

export type ItemPatch<R extends ItemRef> = R extends { kind: 'asset' }
  ? Partial<Asset>
  : R extends { kind: 'shot' }
    ? Partial<Shot>
    : Partial<VideoTask>;

/** The position of the item `ref` names in its episode of `board`, or -1 when it is gone. */
export function itemIndex(board: Board, ref: ItemRef): number {
  const episode = board.episodes.find((e) => e.id === ref.episodeId);
  if (!episode) return -1;
  const list: { id: string }[] =
    ref.kind === 'asset' ? episode.assets[ref.table] : ref.kind === 'shot' ? episode.shots : episode.videoGenTasks;
  return list.findIndex((item) => item.id === ref.id);
}

/** `patch` merged into the item `ref` names; null when that board, episode or item is gone. */
export function updateItem<R extends ItemRef>(board: Board, ref: R, patch: ItemPatch<R>): Board | null {
  if (board.id !== ref.boardId) return null;
  const index = itemIndex(board, ref);
  if (index < 0) return null;
  if (ref.kind === 'asset') return updateAsset(board, ref.episodeId, ref.table, index, patch as Partial<Asset>);
  if (ref.kind === 'shot') return updateShot(board, ref.episodeId, index, patch as Partial<Shot>);
  return updateVideoTask(board, ref.episodeId, index, patch as Partial<VideoTask>);
}

// ---- Layout and shot text ----

export const TABLE_POSITIONS: Record<TableKey, Position> = {
  characters: { x: 0, y: 0 },
  scenes: { x: 480, y: 0 },
  props: { x: 960, y: 0 },
};
export const SHOT_SPACING = 400;
export const SHOT_ROW_Y = 520;
export const VIDEO_TASK_ROW_Y = 1080;

/** Where the episode's tables, shots and video tasks stand on a fresh layout; image nodes stay. */
export function defaultNodePositions(episode: Episode): Record<string, Position> {
  const positions: Record<string, Position> = {};
  for (const key of TABLE_KEYS) positions[nodeId.table(key)] = { ...TABLE_POSITIONS[key] };
  episode.shots.forEach((shot, i) => {
    positions[nodeId.shot(shot.id)] = { x: SHOT_SPACING * i, y: SHOT_ROW_Y };
  });
  episode.videoGenTasks.forEach((task, i) => {
    positions[nodeId.videoTask(task.id)] = { x: SHOT_SPACING * i, y: VIDEO_TASK_ROW_Y };
  });
  return positions;
}

/** One line per timeline entry: "  0-3秒 [推镜] 动作（音效：…）（台词：…）". */
export function formatTimeline(timeline: readonly TimelineEntry[] | undefined): string {
  if (!timeline || timeline.length === 0) return '';
  return timeline
    .map((entry) => {
      let line = `  ${entry.startSec}-${entry.endSec}秒 [${entry.cameraType}] ${entry.visualAction}`;
      if (entry.sound) line += `（音效：${entry.sound}）`;
      if (entry.dialogue) line += `（台词：${entry.dialogue}）`;
      return line;
    })
    .join('\n');
}

/** The text a shot node shows: title, light, scene, characters, timeline, details, constraints. */
export function composeShotText(shot: Shot): string {
  const lines: string[] = [];
  if (shot.title) lines.push(`# ${shot.title}`);
  if (shot.lighting) lines.push(`光影：${shot.lighting}`);
  if (shot.description) lines.push(`场景：${shot.description}`);
  if (shot.character) lines.push(`人物：${shot.character}`);
  const timeline = formatTimeline(shot.timeline);
  if (timeline) lines.push('时间轴：', timeline);
  if (shot.details) lines.push(`细节：${shot.details}`);
  if (shot.constraints) lines.push(`强制回避：${shot.constraints}`);
  return lines.join('\n');
}
