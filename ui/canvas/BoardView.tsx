// The node board of the open episode: the graph view over the episode's projection, with its
// background, zoom controls and mini-map. The nodes come from the board data; the view keeps only
// what the graph library measures and moves, and hands finished moves back to the store.
import {
  applyNodeChanges,
  Background,
  BackgroundVariant,
  Controls,
  MiniMap,
  ReactFlow,
  type NodeChange,
  type OnMoveEnd,
  type OnNodeDrag,
  type NodeMouseHandler,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { useCallback, useMemo, useState } from 'react';
import { canvasStore } from './canvas-store';
import { createBoardProjector, type BoardCallbacks, type CanvasNode } from './graph';
import { minimapColor, MINIMAP_MASK, nodeTypes } from './nodeTypes';
import type { SelectOption } from './options';
import type { Board, Episode } from './types';

export const BOARD_MIN_ZOOM = 0.05;
export const BOARD_MAX_ZOOM = 2;
export const FIT_PADDING = 0.3;
const FIT_VIEW_OPTIONS = { padding: FIT_PADDING };
const PRO_OPTIONS = { hideAttribution: true };
const NO_EDGES: never[] = [];

/**
 * The projected nodes with what the view keeps of its own: an unchanged node stays the object
 * the view holds (with its measured size and selection); a changed one takes them over.
 */
export function mergeViewNodes(held: CanvasNode[], projected: CanvasNode[], source: CanvasNode[]): CanvasNode[] {
  const heldById = new Map(held.map((node) => [node.id, node]));
  const sourceById = new Map(source.map((node) => [node.id, node]));
  return projected.map((node) => {
    const mine = heldById.get(node.id);
    if (!mine) return node;
    if (sourceById.get(node.id) === node) return mine;
    return { ...node, measured: mine.measured, selected: mine.selected } as CanvasNode;
  });
}

interface BoardViewProps {
  board: Board;
  episode: Episode;
  expanded: ReadonlySet<string>;
  callbacks: { readonly current: BoardCallbacks };
  videoModelOptions: SelectOption[];
}

export function BoardView({ board, episode, expanded, callbacks, videoModelOptions }: BoardViewProps) {
  const project = useMemo(createBoardProjector, []);
  const projected = project({ board, episode, expanded, callbacks, videoModelOptions });
  const [view, setView] = useState({ source: projected, nodes: projected });
  let nodes = view.nodes;
  if (view.source !== projected) {
    nodes = mergeViewNodes(view.nodes, projected, view.source);
    setView({ source: projected, nodes });
  }

  const onNodesChange = useCallback((changes: NodeChange<CanvasNode>[]) => {
    // Removal goes through the board's own operations, never through the view.
    const kept = changes.filter((c) => c.type !== 'remove' && c.type !== 'add' && c.type !== 'replace');
    if (kept.length) setView((v) => ({ ...v, nodes: applyNodeChanges(kept, v.nodes) }));
  }, []);
  const boardId = board.id;
  const onNodeDragStop: OnNodeDrag<CanvasNode> = useCallback(
    (_event, _node, dragged) => {
      for (const node of dragged) canvasStore.setNodePosition(boardId, node.id, node.position);
    },
    [boardId],
  );
  const onMoveEnd: OnMoveEnd = useCallback((_event, viewport) => canvasStore.setViewport(boardId, viewport), [boardId]);
  const onNodeClick: NodeMouseHandler<CanvasNode> = useCallback((event, node) => {
    const target = event.target as Element | null;
    if (target?.closest('button, select, input, textarea, video, a, [data-gen-btn]')) return;
    canvasStore.toggleExpanded(node.id);
  }, []);

  return (
    <ReactFlow<CanvasNode>
      nodes={nodes}
      edges={NO_EDGES}
      nodeTypes={nodeTypes}
      onNodesChange={onNodesChange}
      onNodeClick={onNodeClick}
      onNodeDragStop={onNodeDragStop}
      onMoveEnd={onMoveEnd}
      defaultViewport={board.viewport}
      fitView
      fitViewOptions={FIT_VIEW_OPTIONS}
      minZoom={BOARD_MIN_ZOOM}
      maxZoom={BOARD_MAX_ZOOM}
      deleteKeyCode={null}
      onlyRenderVisibleElements
      colorMode="dark"
      proOptions={PRO_OPTIONS}
    >
      <Background variant={BackgroundVariant.Dots} color="#1E1E2E" gap={24} />
      <Controls />
      <MiniMap nodeColor={minimapColor} maskColor={MINIMAP_MASK} pannable zoomable />
    </ReactFlow>
  );
}
