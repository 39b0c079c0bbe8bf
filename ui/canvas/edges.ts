// The edges of an episode's board, rebuilt from its data like the nodes: a video edge from each
// shot to the video tasks made from it, and a reference edge from each image node to every shot
// that holds its image among its reference images. The projection also answers which items an
// edge or a node id names, so deletions and connections never take ids apart.
//
//   const edges = projectEdges(episode);
//   edges.references.get(edgeId)          // { imageNodeId, shotId } of a reference edge
//   edges.canConnect(source, target)      // only an image node onto a shot

import type { Edge } from '@xyflow/react';
import { nodeId, type Episode } from './types';

export const VIDEO_EDGE_COLOR = '#9333EA';
export const REFERENCE_EDGE_COLOR = '#F59E0B';
const VIDEO_EDGE_STYLE = Object.freeze({ stroke: VIDEO_EDGE_COLOR, strokeWidth: 1.5, strokeDasharray: '5 3' });
const REFERENCE_EDGE_STYLE = Object.freeze({ stroke: REFERENCE_EDGE_COLOR, strokeWidth: 1.5 });

export const videoEdgeId = (shotId: string, taskId: string) => `${nodeId.shot(shotId)}->${nodeId.videoTask(taskId)}`;
export const referenceEdgeId = (imageNodeId: string, shotId: string) => `imgref-${imageNodeId}->${shotId}`;

export interface ReferencePair {
  imageNodeId: string;
  shotId: string;
}

export interface EdgeProjection {
  edges: Edge[];
  /** Reference edge id → the image node and the shot it joins. */
  references: ReadonlyMap<string, ReferencePair>;
  /** Node id → image node id, for the episode's image nodes. */
  imageNodes: ReadonlyMap<string, string>;
  /** Node id → shot id, for the episode's shots. */
  shots: ReadonlyMap<string, string>;
}

export function projectEdges(episode: Episode | null): EdgeProjection {
  const edges: Edge[] = [];
  const references = new Map<string, ReferencePair>();
  const imageNodes = new Map<string, string>();
  const shots = new Map<string, string>();
  if (!episode) return { edges, references, imageNodes, shots };

  for (const shot of episode.shots) shots.set(nodeId.shot(shot.id), shot.id);
  for (const task of episode.videoGenTasks) {
    if (!episode.shots.some((s) => s.id === task.sourceShotId)) continue;
    edges.push({
      id: videoEdgeId(task.sourceShotId, task.id),
      source: nodeId.shot(task.sourceShotId),
      target: nodeId.videoTask(task.id),
      animated: true,
      // Comes from the task's source shot: removing it would be undone at the next rebuild.
      deletable: false,
      style: VIDEO_EDGE_STYLE,
    });
  }
  for (const image of episode.imageNodes) {
    imageNodes.set(nodeId.image(image.id), image.id);
    if (!image.imageUrl) continue;
    for (const shot of episode.shots) {
      if (!(shot.referenceImages ?? []).includes(image.imageUrl)) continue;
      const id = referenceEdgeId(image.id, shot.id);
      references.set(id, { imageNodeId: image.id, shotId: shot.id });
      edges.push({ id, source: nodeId.image(image.id), target: nodeId.shot(shot.id), style: REFERENCE_EDGE_STYLE });
    }
  }
  return { edges, references, imageNodes, shots };
}

/** Whether a connection may be drawn: from an image node's own handle to a shot node. */
export function canConnect(
  projection: Pick<EdgeProjection, 'imageNodes' | 'shots'>,
  connection: { source: string | null; target: string | null; sourceHandle?: string | null },
): boolean {
  const { source, target } = connection;
  return !!source && !!target && projection.imageNodes.has(source) && projection.shots.has(target) && !connection.sourceHandle;
}

/** The image node and shot pairs the deleted edges name; edges that are not reference edges count for nothing. */
export function deletedReferences(projection: Pick<EdgeProjection, 'references'>, edgeIds: Iterable<string>): ReferencePair[] {
  const pairs: ReferencePair[] = [];
  for (const id of edgeIds) {
    const pair = projection.references.get(id);
    if (pair) pairs.push(pair);
  }
  return pairs;
}
