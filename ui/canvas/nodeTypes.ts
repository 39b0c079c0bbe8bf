// The node types of the board, by type key. Defined once, outside any component, so that the
// graph view never sees a new table and never remounts its nodes.
import type { NodeTypes } from '@xyflow/react';
import type { CanvasNodeType } from './graph';
import { tableColor } from './helpers';
import { ImageNode } from './nodes/ImageNode';
import { ShotNode } from './nodes/ShotNode';
import { TableNode } from './nodes/TableNode';
import { VideoGenNode } from './nodes/VideoGenNode';

export const nodeTypes = {
  tableNode: TableNode,
  shotNode: ShotNode,
  videoGenNode: VideoGenNode,
  imageNode: ImageNode,
} satisfies Record<CanvasNodeType, NodeTypes[string]>;

export const MINIMAP_MASK = 'rgba(10,10,15,0.7)';
const MINIMAP_COLORS: Readonly<Record<string, string>> = {
  videoGenNode: '#9333EA',
  shotNode: '#06B6D4',
  imageNode: '#EC4899',
};
const MINIMAP_OTHER = '#1E1E2E';

/** A node's colour in the mini-map: by type, the tables in their kind's colour. */
export function minimapColor(node: { id: string; type?: string }): string {
  if (node.type === 'tableNode') return tableColor(node.id.slice('table-'.length));
  return (node.type && MINIMAP_COLORS[node.type]) || MINIMAP_OTHER;
}
