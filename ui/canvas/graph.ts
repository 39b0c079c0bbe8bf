// The projection of one episode onto the node board: one node per asset table, shot, video task
// and image node, with the data its node type shows and the callbacks it reports through. The
// board data is the only truth; the nodes are rebuilt from it after every change.
//
//   const project = createBoardProjector();
//   const nodes = project({ board, episode, expanded, callbacks, videoModelOptions });
//
// A projector remembers its last nodes: an item whose record, position and display inputs did not
// change keeps its node object (and its data object), so memoised node components do not render
// again, and a list whose nodes all stayed is the same array.

import type { Node } from '@xyflow/react';
import { composeShotText } from './board';
import {
  defaultMegapixels,
  durationOptionsFor,
  isMegapixelStep,
  LOCAL_VIDEO_MODEL,
  normalizeAspectRatio,
  type SelectOption,
} from './options';
import {
  nodeId,
  TABLE_KEYS,
  type Asset,
  type Board,
  type Episode,
  type MediaStatus,
  type Position,
  type Shot,
  type TableKey,
} from './types';

export type TableItem = Pick<Asset, 'id' | 'name' | 'prompt' | 'mediaStatus' | 'mediaUrl' | 'mediaError'>;

export type TableNodeData = {
  tableType: TableKey;
  items: TableItem[];
  expanded: boolean;
  onDelete?: () => void;
};

export type ShotNodeData = {
  shotId: string;
  shotIndex: number;
  shotNumber: number;
  title: string;
  duration: number;
  rawContent: string;
  referenceImages: string[];
  mediaStatus: MediaStatus;
  mediaUrl?: string;
  mediaError?: string;
  expanded: boolean;
  videoModel: string;
  videoAspectRatio: string;
  videoResolution: string;
  videoModelOptions: SelectOption[];
  durationOptions: SelectOption<number>[];
  onVideoConfigChange?: (patch: Partial<Shot>) => void;
  onGenerateVideo?: () => void;
  onDelete?: () => void;
};

export type VideoGenNodeData = {
  taskId: string;
  taskIndex: number;
  name: string;
  shotTitle: string;
  prompt: string;
  referenceImages: string[];
  mediaStatus: MediaStatus;
  mediaUrl?: string;
  mediaError?: string;
  progress?: number;
  expanded: boolean;
  onCancel?: () => void;
  onGenerate?: () => void;
  onDelete?: () => void;
};

export type ImageNodeData = {
  imageNodeId: string;
  name: string;
  imageUrl: string;
  onDelete?: () => void;
  onRename?: (name: string) => void;
};

export type TableFlowNode = Node<TableNodeData, 'tableNode'>;
export type ShotFlowNode = Node<ShotNodeData, 'shotNode'>;
export type VideoGenFlowNode = Node<VideoGenNodeData, 'videoGenNode'>;
export type ImageFlowNode = Node<ImageNodeData, 'imageNode'>;

/** Every node the board shows. */
export type CanvasNode = TableFlowNode | ShotFlowNode | VideoGenFlowNode | ImageFlowNode;
export type CanvasNodeType = CanvasNode['type'];

/** The page's board operations the nodes call; an absent one hides its control. */
export interface BoardCallbacks {
  onGenerateImage?(tableType: TableKey, index: number): void;
  onVideoConfigChange?(shotIndex: number, patch: Partial<Shot>): void;
  onGenerateVideo?(shotIndex: number): void;
  onCancelVideo?(): void;
  onDeleteShot?(shotIndex: number): void;
  onDeleteVideoGenTask?(taskIndex: number): void;
  onGenerateVideoTask?(taskIndex: number): void;
  onDeleteTable?(key: TableKey): void;
  onDeleteImageNode?(imageNodeId: string): void;
  onRenameImageNode?(imageNodeId: string, name: string): void;
}

export interface ProjectionInput {
  board: Board | null;
  episode: Episode | null;
  expanded: ReadonlySet<string>;
  /**
   * The current operations. The nodes' callbacks read it when called, so it may be refreshed on
   * every display without new node data; only a change in which operations exist rebuilds nodes.
   */
  callbacks: { readonly current: BoardCallbacks };
  videoModelOptions: SelectOption[];
}

const ORIGIN: Position = Object.freeze({ x: 0, y: 0 });
export const EXPANDED_Z = 10;

function sameDeps(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

function present(callbacks: BoardCallbacks): string {
  return (Object.keys(callbacks) as (keyof BoardCallbacks)[]).filter((k) => callbacks[k]).sort().join(',');
}

export function createBoardProjector(): (input: ProjectionInput) => CanvasNode[] {
  let cache = new Map<string, { deps: unknown[]; node: CanvasNode }>();
  let last: CanvasNode[] = [];

  return function project({ board, episode, expanded, callbacks, videoModelOptions }) {
    if (!board || !episode) {
      cache = new Map();
      if (last.length) last = [];
      return last;
    }
    const next = new Map<string, { deps: unknown[]; node: CanvasNode }>();
    const nodes: CanvasNode[] = [];
    const has = present(callbacks.current);
    const cb = callbacks;
    const memo = (id: string, deps: unknown[], build: (position: Position) => CanvasNode) => {
      const position = board.nodePositions[id] ?? ORIGIN;
      const all = [position, expanded.has(id), has, ...deps];
      const old = cache.get(id);
      let node = old && sameDeps(old.deps, all) ? old.node : undefined;
      if (!node) {
        node = build(position);
        // A node in its large form stands above its neighbours, which it may cover.
        if (expanded.has(id)) node.zIndex = EXPANDED_Z;
      }
      next.set(id, { deps: all, node });
      nodes.push(node);
    };
    const when = <F>(name: keyof BoardCallbacks, fn: F): F | undefined => (cb.current[name] ? fn : undefined);

    for (const key of TABLE_KEYS) {
      const id = nodeId.table(key);
      const rows = episode.assets[key];
      memo(id, [rows], (position) => ({
        id,
        type: 'tableNode',
        position,
        data: {
          tableType: key,
          items: rows.map(({ id: itemId, name, prompt, mediaStatus, mediaUrl, mediaError }) => ({
            id: itemId,
            name,
            prompt,
            mediaStatus,
            mediaUrl,
            mediaError,
          })),
          expanded: expanded.has(id),
          onDelete: when('onDeleteTable', () => cb.current.onDeleteTable?.(key)),
        },
      }));
    }

    episode.shots.forEach((shot, index) => {
      const id = nodeId.shot(shot.id);
      memo(id, [shot, index, board.aspectRatio, videoModelOptions], (position) => {
        const videoModel = shot.videoModel || LOCAL_VIDEO_MODEL;
        return {
          id,
          type: 'shotNode',
          position,
          data: {
            shotId: shot.id,
            shotIndex: index,
            shotNumber: shot.shotNumber,
            title: shot.title,
            duration: shot.duration,
            rawContent: composeShotText(shot),
            referenceImages: shot.referenceImages ?? [],
            mediaStatus: shot.mediaStatus,
            mediaUrl: shot.mediaUrl,
            mediaError: shot.mediaError,
            expanded: expanded.has(id),
            videoModel,
            videoAspectRatio: normalizeAspectRatio(shot.videoAspectRatio || board.aspectRatio),
            videoResolution: isMegapixelStep(shot.videoResolution) ? shot.videoResolution : defaultMegapixels(),
            videoModelOptions,
            durationOptions: durationOptionsFor(videoModel),
            onVideoConfigChange: when('onVideoConfigChange', (patch: Partial<Shot>) =>
              cb.current.onVideoConfigChange?.(index, patch),
            ),
            onGenerateVideo: when('onGenerateVideo', () => cb.current.onGenerateVideo?.(index)),
            onDelete: when('onDeleteShot', () => cb.current.onDeleteShot?.(index)),
          },
        };
      });
    });

    episode.videoGenTasks.forEach((task, index) => {
      const id = nodeId.videoTask(task.id);
      const shotTitle = episode.shots.find((s) => s.id === task.sourceShotId)?.title ?? '';
      memo(id, [task, index, shotTitle], (position) => ({
        id,
        type: 'videoGenNode',
        position,
        data: {
          taskId: task.id,
          taskIndex: index,
          name: task.name,
          shotTitle,
          prompt: task.prompt,
          referenceImages: task.referenceImages ?? [],
          mediaStatus: task.mediaStatus,
          mediaUrl: task.mediaUrl,
          mediaError: task.mediaError,
          progress: task.progress,
          expanded: expanded.has(id),
          onCancel: when('onCancelVideo', () => cb.current.onCancelVideo?.()),
          onGenerate: when('onGenerateVideoTask', () => cb.current.onGenerateVideoTask?.(index)),
          onDelete: when('onDeleteVideoGenTask', () => cb.current.onDeleteVideoGenTask?.(index)),
        },
      }));
    });

    for (const image of episode.imageNodes) {
      const id = nodeId.image(image.id);
      memo(id, [image], (position) => ({
        id,
        type: 'imageNode',
        position,
        data: {
          imageNodeId: image.id,
          name: image.name,
          imageUrl: image.imageUrl,
          onDelete: when('onDeleteImageNode', () => cb.current.onDeleteImageNode?.(image.id)),
          onRename: when('onRenameImageNode', (name: string) => cb.current.onRenameImageNode?.(image.id, name)),
        },
      }));
    }

    cache = next;
    if (nodes.length === last.length && nodes.every((node, i) => node === last[i])) return last;
    last = nodes;
    return nodes;
  };
}
