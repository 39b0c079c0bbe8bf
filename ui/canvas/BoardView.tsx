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
  useReactFlow,
  type EdgeChange,
  type IsValidConnection,
  type NodeChange,
  type OnConnect,
  type OnDelete,
  type OnMoveEnd,
  type OnNodeDrag,
  type NodeMouseHandler,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { useCallback, useEffect, useMemo, useState, type DragEvent } from 'react';
import { canvasStore } from './canvas-store';
import { boardEditing } from './edit-operations';
import { canConnect, deletedReferences, projectEdges } from './edges';
import { createBoardProjector, type BoardCallbacks, type CanvasNode } from './graph';
import { minimapColor, MINIMAP_MASK, nodeTypes } from './nodeTypes';
import type { SelectOption } from './options';
import type { Board, Episode } from './types';

export const BOARD_MIN_ZOOM = 0.05;
export const BOARD_MAX_ZOOM = 2;
export const FIT_PADDING = 0.3;
const FIT_VIEW_OPTIONS = { padding: FIT_PADDING };
const PRO_OPTIONS = { hideAttribution: true };
/** The keys that delete the selected nodes and edges. */
export const DELETE_KEYS = ['Delete', 'Backspace'];
// Controls inside a node: their clicks are theirs, not the node's.
const NODE_CONTROLS = 'button, select, input, textarea, video, a, label';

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
  /** False while something over the board (the item dialog) has the keyboard. */
  keysActive?: boolean;
}

export function BoardView({ board, episode, expanded, callbacks, videoModelOptions, keysActive = true }: BoardViewProps) {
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
  const onNodeClick: NodeMouseHandler<CanvasNode> = useCallback(
    (event, node) => {
      const target = event.target as Element | null;
      const generate = target?.closest('[data-gen-btn]');
      if (generate) {
        boardEditing.clickNode(node.id, generate.getAttribute('data-gen-btn') ?? '', callbacks.current.onGenerateImage);
      } else if (!target?.closest(NODE_CONTROLS)) {
        boardEditing.clickNode(node.id, null);
      }
    },
    [callbacks],
  );
  const onNodeDoubleClick: NodeMouseHandler<CanvasNode> = useCallback((event, node) => {
    if (!(event.target as Element | null)?.closest(NODE_CONTROLS)) boardEditing.doubleClickNode(node.id);
  }, []);

  // Edges come from the board data like the nodes; the view keeps only which are selected.
  const edgeProjection = useMemo(() => projectEdges(episode), [episode]);
  const [selectedEdges, setSelectedEdges] = useState<ReadonlySet<string>>(() => new Set());
  const edges = useMemo(
    () => (selectedEdges.size ? edgeProjection.edges.map((e) => (selectedEdges.has(e.id) ? { ...e, selected: true } : e)) : edgeProjection.edges),
    [edgeProjection, selectedEdges],
  );
  const onEdgesChange = useCallback((changes: EdgeChange[]) => {
    setSelectedEdges((held) => {
      const next = new Set(held);
      for (const c of changes) {
        if (c.type !== 'select') continue;
        if (c.selected) next.add(c.id);
        else next.delete(c.id);
      }
      return next.size === held.size && [...next].every((id) => held.has(id)) ? held : next;
    });
  }, []);
  const isValidConnection: IsValidConnection = useCallback((c) => canConnect(edgeProjection, c), [edgeProjection]);
  const onConnect: OnConnect = useCallback(
    (c) => {
      const image = edgeProjection.imageNodes.get(c.source);
      const shot = edgeProjection.shots.get(c.target);
      if (image !== undefined && shot !== undefined && canConnect(edgeProjection, c)) boardEditing.connect(image, shot);
    },
    [edgeProjection],
  );
  const onDelete: OnDelete<CanvasNode> = useCallback(
    ({ nodes: deleted, edges: deletedEdges }) =>
      boardEditing.deleteSelection(
        deleted.map((n) => n.id),
        deletedReferences(edgeProjection, deletedEdges.map((e) => e.id)),
      ),
    [edgeProjection],
  );

  // Dropped files land where they were dropped, in board coordinates.
  const { screenToFlowPosition } = useReactFlow();
  const onInit = useCallback(() => {
    boardEditing.view.toBoard = (point) => screenToFlowPosition(point);
  }, [screenToFlowPosition]);
  useEffect(
    () => () => {
      boardEditing.view.toBoard = null;
    },
    [],
  );
  const onDragOver = useCallback((event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  }, []);
  const onDrop = useCallback((event: DragEvent) => {
    event.preventDefault();
    void boardEditing.dropFiles(event.dataTransfer.files, { x: event.clientX, y: event.clientY });
  }, []);

  return (
    <ReactFlow<CanvasNode>
      nodes={nodes}
      edges={edges}
      nodeTypes={nodeTypes}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      onNodeClick={onNodeClick}
      onNodeDoubleClick={onNodeDoubleClick}
      isValidConnection={isValidConnection}
      onConnect={onConnect}
      onDelete={onDelete}
      onInit={onInit}
      onDragOver={onDragOver}
      onDrop={onDrop}
      onNodeDragStop={onNodeDragStop}
      onMoveEnd={onMoveEnd}
      defaultViewport={board.viewport}
      fitView
      fitViewOptions={FIT_VIEW_OPTIONS}
      minZoom={BOARD_MIN_ZOOM}
      maxZoom={BOARD_MAX_ZOOM}
      deleteKeyCode={keysActive ? DELETE_KEYS : null}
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
