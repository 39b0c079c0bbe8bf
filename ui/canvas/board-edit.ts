// Pure edits the user makes on the node board: deletions (by id, so several at once never miss
// or hit the wrong item), image nodes added, renamed and connected to shots, and reference edges
// removed. Each returns a new board with `updatedAt` set, or the same board when nothing named is
// there; none changes its input.

import type { DialogState } from './canvas-store';
import type { ReferencePair } from './edges';
import { nodeId, TABLE_KEYS, type Board, type Episode, type ImageNode, type Position, type TableKey } from './types';

export const DEFAULT_IMAGE_NAME = '图片';

const now = () => new Date().toISOString();

function editEpisode(board: Board, episodeId: string, edit: (episode: Episode) => Episode): Board {
  const index = board.episodes.findIndex((e) => e.id === episodeId);
  if (index < 0) return board;
  const next = edit(board.episodes[index]);
  if (next === board.episodes[index]) return board;
  const episodes = board.episodes.slice();
  episodes[index] = next;
  return { ...board, episodes, updatedAt: now() };
}

/** What one deletion removes, by id. */
export interface Removal {
  shots?: readonly string[];
  videoTasks?: readonly string[];
  tables?: readonly TableKey[];
  images?: readonly string[];
}

/** The node ids of the items a removal takes off the board (a shot takes its video tasks along). */
export function removedNodeIds(episode: Episode, removal: Removal): string[] {
  const shots = new Set(removal.shots);
  const tasks = new Set(removal.videoTasks);
  const ids: string[] = [];
  for (const shot of episode.shots) if (shots.has(shot.id)) ids.push(nodeId.shot(shot.id));
  for (const task of episode.videoGenTasks) {
    if (tasks.has(task.id) || shots.has(task.sourceShotId)) ids.push(nodeId.videoTask(task.id));
  }
  for (const key of new Set(removal.tables)) ids.push(nodeId.table(key));
  const images = new Set(removal.images);
  for (const image of episode.imageNodes) if (images.has(image.id)) ids.push(nodeId.image(image.id));
  return ids;
}

/**
 * Removes the named items of one episode in one change: shots with every video task made from
 * them, video tasks, the rows of tables (the tables stay), and image nodes, whose images leave
 * the references of every shot and video task unless another image node still shows them.
 */
export function removeItems(board: Board, episodeId: string, removal: Removal): Board {
  return editEpisode(board, episodeId, (episode) => {
    const shots = new Set(removal.shots);
    const tasks = new Set(removal.videoTasks);
    const tables = new Set(removal.tables);
    const images = new Set(removal.images);
    let next = episode;

    const keptShots = episode.shots.filter((s) => !shots.has(s.id));
    const keptTasks = episode.videoGenTasks.filter((t) => !tasks.has(t.id) && !shots.has(t.sourceShotId));
    if (keptShots.length !== episode.shots.length || keptTasks.length !== episode.videoGenTasks.length) {
      next = { ...next, shots: keptShots, videoGenTasks: keptTasks };
    }

    const emptied = TABLE_KEYS.filter((key) => tables.has(key) && episode.assets[key].length > 0);
    if (emptied.length) {
      const assets = { ...next.assets };
      for (const key of emptied) assets[key] = [];
      next = { ...next, assets };
    }

    const removedImages = episode.imageNodes.filter((i) => images.has(i.id));
    if (removedImages.length) {
      const keptImages = episode.imageNodes.filter((i) => !images.has(i.id));
      const stillShown = new Set(keptImages.map((i) => i.imageUrl));
      const gone = new Set(removedImages.map((i) => i.imageUrl).filter((url) => url && !stillShown.has(url)));
      next = { ...next, imageNodes: keptImages };
      if (gone.size) next = withoutReferences(next, () => gone, () => gone);
    }
    return next;
  });
}

type Referencing = { id: string; referenceImages: string[] };

function dropFrom<T extends Referencing>(items: T[], urlsFor: (item: T) => ReadonlySet<string> | undefined): T[] {
  let changed = false;
  const next = items.map((item) => {
    const urls = urlsFor(item);
    const refs = item.referenceImages ?? [];
    if (!urls?.size || !refs.some((u) => urls.has(u))) return item;
    changed = true;
    return { ...item, referenceImages: refs.filter((u) => !urls.has(u)) };
  });
  return changed ? next : items;
}

function withoutReferences(
  episode: Episode,
  forShot: (shotId: string) => ReadonlySet<string> | undefined,
  forTask: (taskId: string) => ReadonlySet<string> | undefined,
): Episode {
  const shots = dropFrom(episode.shots, (s) => forShot(s.id));
  const videoGenTasks = dropFrom(episode.videoGenTasks, (t) => forTask(t.id));
  return shots === episode.shots && videoGenTasks === episode.videoGenTasks ? episode : { ...episode, shots, videoGenTasks };
}

/** Each named shot loses the images of the named image nodes from its references, in one change. */
export function removeReferences(board: Board, episodeId: string, pairs: readonly ReferencePair[]): Board {
  return editEpisode(board, episodeId, (episode) => {
    const urlsByShot = new Map<string, Set<string>>();
    for (const { imageNodeId, shotId } of pairs) {
      const url = episode.imageNodes.find((i) => i.id === imageNodeId)?.imageUrl;
      if (!url) continue;
      const urls = urlsByShot.get(shotId) ?? new Set<string>();
      urls.add(url);
      urlsByShot.set(shotId, urls);
    }
    return withoutReferences(episode, (id) => urlsByShot.get(id), () => undefined);
  });
}

/** The image node's image joins the shot's references, unless it is there already. */
export function connectImageToShot(board: Board, episodeId: string, imageNodeId: string, shotId: string): Board {
  return editEpisode(board, episodeId, (episode) => {
    const url = episode.imageNodes.find((i) => i.id === imageNodeId)?.imageUrl;
    const index = episode.shots.findIndex((s) => s.id === shotId);
    if (!url || index < 0) return episode;
    const shot = episode.shots[index];
    const refs = shot.referenceImages ?? [];
    if (refs.includes(url)) return episode;
    const shots = episode.shots.slice();
    shots[index] = { ...shot, referenceImages: [...refs, url] };
    return { ...episode, shots };
  });
}

/** `name` trimmed (or "图片"), followed by "-2", "-3", … when an image node already has it. */
export function uniqueImageName(imageNodes: readonly Pick<ImageNode, 'name'>[], name: string): string {
  const base = name.trim() || DEFAULT_IMAGE_NAME;
  const taken = new Set(imageNodes.map((i) => i.name));
  if (!taken.has(base)) return base;
  for (let n = 2; ; n += 1) if (!taken.has(`${base}-${n}`)) return `${base}-${n}`;
}

const ID_ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz';

/** A new image node id: the time in milliseconds, "-" and six random digits or letters. */
export function newImageNodeId(time = Date.now(), random: (n: number) => Uint8Array = (n) => crypto.getRandomValues(new Uint8Array(n))): string {
  const tail = Array.from(random(6), (b) => ID_ALPHABET[b % ID_ALPHABET.length]).join('');
  return `${time}-${tail}`;
}

/** A new image node at the end of the episode's list, placed at `position`. */
export function addImageNode(
  board: Board,
  episodeId: string,
  image: { name: string; imageUrl: string; position: Position; id?: string },
): Board {
  let added: ImageNode | undefined;
  const next = editEpisode(board, episodeId, (episode) => {
    added = { id: image.id ?? newImageNodeId(), name: uniqueImageName(episode.imageNodes, image.name), imageUrl: image.imageUrl };
    return { ...episode, imageNodes: [...episode.imageNodes, added] };
  });
  if (!added) return board;
  const { x, y } = image.position;
  return { ...next, nodePositions: { ...next.nodePositions, [nodeId.image(added.id)]: { x, y } } };
}

/** Sets the image node's name as given. */
export function renameImageNode(board: Board, episodeId: string, imageNodeId: string, name: string): Board {
  return editEpisode(board, episodeId, (episode) => {
    const index = episode.imageNodes.findIndex((i) => i.id === imageNodeId);
    if (index < 0 || episode.imageNodes[index].name === name) return episode;
    const imageNodes = episode.imageNodes.slice();
    imageNodes[index] = { ...imageNodes[index], name };
    return { ...episode, imageNodes };
  });
}

/** The items the deleted node ids name: unknown ids and table ids of no table name nothing. */
export function removalForNodes(episode: Episode, nodeIds: Iterable<string>): Removal {
  const ids = new Set(nodeIds);
  return {
    shots: episode.shots.filter((s) => ids.has(nodeId.shot(s.id))).map((s) => s.id),
    videoTasks: episode.videoGenTasks.filter((t) => ids.has(nodeId.videoTask(t.id))).map((t) => t.id),
    tables: TABLE_KEYS.filter((key) => ids.has(nodeId.table(key))),
    images: episode.imageNodes.filter((i) => ids.has(nodeId.image(i.id))).map((i) => i.id),
  };
}

/**
 * The asset a row's generate button names ("characters-<asset id>"): its table and position in
 * the episode, or null when the table or the asset is not there.
 */
export function generateButtonAsset(value: string, episode: Episode): { table: TableKey; index: number } | null {
  const dash = value.indexOf('-');
  if (dash < 0) return null;
  const table = value.slice(0, dash);
  const id = value.slice(dash + 1);
  if (!(TABLE_KEYS as readonly string[]).includes(table)) return null;
  const index = episode.assets[table as TableKey].findIndex((a) => a.id === id);
  return index < 0 ? null : { table: table as TableKey, index };
}

/** What a double-click on a node opens in the item dialog; null for image nodes and empty tables. */
export function dialogForNode(id: string, episode: Episode): DialogState | null {
  for (const key of TABLE_KEYS) {
    if (id !== nodeId.table(key)) continue;
    const first = episode.assets[key][0];
    return first ? { mode: 'asset', episodeId: episode.id, tableType: key, assetIndex: 0, data: first } : null;
  }
  const shotIndex = episode.shots.findIndex((s) => nodeId.shot(s.id) === id);
  if (shotIndex >= 0) return { mode: 'shot', episodeId: episode.id, shotIndex, data: episode.shots[shotIndex] };
  const taskIndex = episode.videoGenTasks.findIndex((t) => nodeId.videoTask(t.id) === id);
  if (taskIndex >= 0) return { mode: 'task', episodeId: episode.id, taskIndex, data: episode.videoGenTasks[taskIndex] };
  return null;
}
