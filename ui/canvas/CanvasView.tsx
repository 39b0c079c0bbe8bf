// The canvas page's content: the boards on the left, the toolbar, the node board of the open
// episode and the status bar. Its state lives in the canvas store; this file only draws it.
import { ReactFlowProvider } from '@xyflow/react';
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import { askConfirm } from '../platform/host-services';
import { BoardView } from './BoardView';
import { CanvasItemDialog } from './CanvasItemDialog';
import { activeBoardOf, activeEpisodeOf, canvasStore, pollServiceReadiness, type CanvasState } from './canvas-store';
import { boardEditing } from './edit-operations';
import { videoModelOptions } from './helpers';
import { Select } from './nodes/parts';
import { generateAllImages, generateImage } from './generation-operations';
import { ImportDialog } from './ImportDialog';
import { boardCallbacks, linkReferenceImages, resetLayout } from './operations';
import type { Board, Episode } from './types';

export const DEFAULT_STYLE_TEXT = '默认风格';
export const READY_TOOLTIP = 'K4 本地模型已就绪';
export const NOT_READY_TOOLTIP = 'K4 本地模型未就绪：可在「设置」的本地服务面板中启动';
export const NO_BOARD_STATUS = '未选择画布项目';
export const TOOLBAR_HINT = '单击节点展开 · 拖动调整位置 · 滚轮缩放';
export const COMING_SOON = '即将开放';

export const deleteBoardQuestion = (name: string) => `删除画布项目「${name}」？其中生成的图片和视频记录将一并移除。`;

const openImport = () => canvasStore.setImportOpen(true);
const closeImport = () => canvasStore.setImportOpen(false);

function EmptyState({ lines }: { lines: [string, string] }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 px-4 text-center">
      <div className="text-4xl">🎨</div>
      <p className="text-sm text-primary">{lines[0]}</p>
      <p className="text-xs text-muted">{lines[1]}</p>
    </div>
  );
}

function BoardList({ state }: { state: CanvasState }) {
  const remove = async (board: Board) => {
    if (await askConfirm(deleteBoardQuestion(board.name))) canvasStore.deleteBoard(board.id);
  };
  return (
    <aside className="flex w-[220px] shrink-0 flex-col border-r border-border bg-secondary">
      <div className="flex items-center justify-between px-3 py-3">
        <h2 className="text-sm font-medium text-primary">画布项目</h2>
        <button
          type="button"
          onClick={openImport}
          className="rounded-md bg-accent/15 px-2 py-0.5 text-xs text-accent hover:bg-accent/25"
        >
          导入
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2" data-board-list>
        {state.boards.length === 0 ? (
          <EmptyState lines={['还没有画布项目', '从「分镜脚本」导入一个项目开始']} />
        ) : (
          state.boards.map((board) => {
            const active = board.id === state.activeProjectId;
            return (
              <div
                key={board.id}
                data-board-id={board.id}
                role="button"
                tabIndex={0}
                onClick={() => canvasStore.selectBoard(board.id)}
                onKeyDown={(e) => e.key === 'Enter' && canvasStore.selectBoard(board.id)}
                className={`group mb-1 cursor-pointer rounded-lg border px-2.5 py-2 ${
                  active ? 'border-accent/60 bg-accent/15' : 'border-transparent hover:bg-card'
                }`}
              >
                <div className="flex items-center gap-1">
                  <span className="min-w-0 flex-1 truncate text-sm text-primary">{board.name}</span>
                  <button
                    type="button"
                    title="删除画布项目"
                    className="rounded px-1 text-xs text-muted hover:bg-red-500/20 hover:text-red-400"
                    onClick={(e) => {
                      e.stopPropagation();
                      void remove(board);
                    }}
                  >
                    ✕
                  </button>
                </div>
                <div className="truncate text-[11px] text-muted">
                  {board.episodes.length} 集 · {board.styleName || DEFAULT_STYLE_TEXT}
                </div>
              </div>
            );
          })
        )}
      </div>
    </aside>
  );
}

function ToolButton({ children, onClick, disabled }: { children: string; onClick?: () => void; disabled?: boolean }) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      title={disabled ? COMING_SOON : undefined}
      className="shrink-0 rounded-md border border-border bg-card px-2.5 py-1 text-xs text-primary hover:border-accent/60 disabled:opacity-50 disabled:hover:border-border"
    >
      {children}
    </button>
  );
}

function Toolbar({ state, board }: { state: CanvasState; board: Board | null }) {
  return (
    <div className="flex h-11 shrink-0 items-center gap-2 overflow-x-auto border-b border-border bg-secondary px-3">
      <ToolButton onClick={openImport}>📥 导入分镜</ToolButton>
      {board && board.episodes.length > 0 && (
        <>
          <Select
            label="选择剧集"
            className="shrink-0"
            value={state.activeEpisodeIndex}
            onChange={(value) => canvasStore.selectEpisode(Number(value))}
          >
            {state.activeEpisodeIndex >= board.episodes.length && <option value={state.activeEpisodeIndex}>—</option>}
            {board.episodes.map((episode, i) => (
              <option key={episode.id} value={i}>
                {episode.title}
              </option>
            ))}
          </Select>
          <ToolButton onClick={() => void generateAllImages()}>⚡ 全部生图</ToolButton>
          <ToolButton onClick={linkReferenceImages}>🔗 匹配参考图</ToolButton>
          <ToolButton onClick={resetLayout}>📐 重新排列</ToolButton>
        </>
      )}
      <span
        data-service-ready={state.serviceReady}
        title={state.serviceReady ? READY_TOOLTIP : NOT_READY_TOOLTIP}
        className={`shrink-0 rounded-full px-2 py-0.5 text-[11px] ${
          state.serviceReady ? 'bg-emerald-500/20 text-emerald-400' : 'bg-card text-muted'
        }`}
      >
        ● K4 {state.serviceReady ? '就绪' : '未就绪'}
      </span>
      {board && (
        <span className="shrink-0 text-xs text-secondary">
          {[board.styleName, board.aspectRatio].join(' · ')}
        </span>
      )}
      <span className="ml-auto shrink-0 text-[11px] text-muted">{TOOLBAR_HINT}</span>
    </div>
  );
}

function StatusBar({ state, board, episode }: { state: CanvasState; board: Board | null; episode: Episode | null }) {
  return (
    <div
      className="flex h-7 shrink-0 items-center gap-3 overflow-hidden border-t border-border bg-secondary px-3 text-[11px] text-secondary"
      data-canvas-status
    >
      {board ? (
        <>
          <span className="text-primary">{board.name}</span>
          <span>{board.episodes.length} 集</span>
          {episode && (
            <>
              <span>| {episode.title}</span>
              <span>人物 {episode.assets.characters.length}</span>
              <span>场景 {episode.assets.scenes.length}</span>
              <span>道具 {episode.assets.props.length}</span>
              <span>分镜 {episode.shots.length}</span>
              <span>视频任务 {episode.videoGenTasks.length}</span>
            </>
          )}
        </>
      ) : (
        <span>{NO_BOARD_STATUS}</span>
      )}
      {state.genLog && (
        <span className="ml-auto min-w-0 truncate text-primary" data-gen-log title={state.genLog}>
          {state.genLog}
        </span>
      )}
    </div>
  );
}

export default function CanvasView() {
  const state = useSyncExternalStore(canvasStore.subscribe, canvasStore.getState);
  useEffect(() => {
    void canvasStore.start();
    const stopPolling = pollServiceReadiness(canvasStore);
    const stopDrops = boardEditing.listenForDesktopDrops();
    return () => {
      stopPolling();
      stopDrops();
    };
  }, []);
  const modelOptions = useMemo(() => videoModelOptions(), []);
  const board = state.loaded ? activeBoardOf(state) : null;
  const episode = board ? activeEpisodeOf(state) : null;

  return (
    <div className="flex h-full bg-primary" data-canvas-page data-loaded={state.loaded}>
      <BoardList state={state} />
      <div className="flex min-w-0 flex-1 flex-col">
        <Toolbar state={state} board={board} />
        <div className="relative min-h-0 flex-1" data-board-area>
          {!state.loaded ? null : board && episode ? (
            <ReactFlowProvider key={`${board.id}\n${episode.id}`}>
              <BoardView
                board={board}
                episode={episode}
                expanded={state.expanded}
                callbacks={boardCallbacks}
                videoModelOptions={modelOptions}
                keysActive={!state.dialog && !state.importOpen}
              />
            </ReactFlowProvider>
          ) : (
            <EmptyState lines={['选择或导入一个画布项目', '每个画布按集展示人物、场景、道具、分镜和视频任务']} />
          )}
        </div>
        <StatusBar state={state} board={board} episode={episode} />
      </div>
      <ItemDialog state={state} board={board} episode={episode} />
      {state.importOpen && <ImportDialog boards={state.boards} onClose={closeImport} />}
    </div>
  );
}

function ItemDialog({ state, board, episode }: { state: CanvasState; board: Board | null; episode: Episode | null }) {
  const modal = state.dialog;
  if (!modal || !board || !episode || modal.episodeId !== episode.id) return null;
  const operations = boardCallbacks.current;
  return (
    <CanvasItemDialog
      modal={modal}
      activeEpisode={episode}
      activeProject={board}
      onClose={canvasStore.closeDialog}
      onUpdateAsset={(table, index, patch) => canvasStore.onUpdateAsset(table, index, patch)}
      onUpdateShot={(index, patch) => canvasStore.onUpdateShot(index, patch)}
      onUpdateVideoGenTask={(index, patch) => canvasStore.onUpdateVideoGenTask(index, patch)}
      onGenerateImage={generateImage}
      onGenerateVideo={operations.onGenerateVideoTask}
      onDeleteVideoGenTask={operations.onDeleteVideoGenTask}
      onCancelVideo={operations.onCancelVideo}
      genLog={state.genLog}
      setGenLog={canvasStore.setGenLog}
    />
  );
}
