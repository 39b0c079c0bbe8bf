// The video task node: a video job made from a shot, with its prompt, references, progress and
// result. Compact, a preview and one button; expanded, the status, the progress bar and a player.
import { Handle, Position, type NodeProps } from '@xyflow/react';
import { memo } from 'react';
import type { VideoGenFlowNode } from '../graph';
import type { MediaStatus } from '../types';
import {
  CANCEL_GENERATION,
  CheckMark,
  Chevron,
  DeleteButton,
  GENERATE_VIDEO,
  ReferenceStrip,
  REGENERATE_VIDEO,
  Spinner,
  WideButton,
} from './parts';

export const TASK_WIDTH_COLLAPSED = 288;
export const TASK_WIDTH_EXPANDED = 480;
export const EMPTY_TASK_PROMPT = '暂无提示词';
export const UNKNOWN_PROGRESS = '…';
export const TASK_STATUS_LEAD = '状态：';
export const TASK_STATUS_TEXT: Record<MediaStatus, string> = {
  idle: '待生成',
  generating: '生成中...',
  done: '✅ 已生成',
  failed: '❌ 生成失败',
};
/** Width of the progress bar before the first progress report. */
export const UNKNOWN_PROGRESS_BAR = 4;

const percent = (progress: number | undefined) =>
  typeof progress === 'number' && Number.isFinite(progress) ? `${Math.round(progress)}%` : UNKNOWN_PROGRESS;

export const VideoGenNode = memo(function VideoGenNode({ data }: NodeProps<VideoGenFlowNode>) {
  const { name, shotTitle, prompt, referenceImages, mediaStatus, mediaUrl, mediaError, progress, expanded } = data;
  const { onCancel, onGenerate, onDelete } = data;
  const generating = mediaStatus === 'generating';
  const done = mediaStatus === 'done';
  const button = !generating && onGenerate && (
    <WideButton tone="purple" onClick={onGenerate}>
      {done ? REGENERATE_VIDEO : GENERATE_VIDEO}
    </WideButton>
  );
  const cancel = generating && onCancel && (
    <WideButton tone="muted" onClick={onCancel}>
      {CANCEL_GENERATION}
    </WideButton>
  );
  return (
    <div
      className="rounded-xl border-2 border-dashed border-purple-500 bg-card text-primary shadow-lg shadow-black/40"
      style={{ width: expanded ? TASK_WIDTH_EXPANDED : TASK_WIDTH_COLLAPSED }}
    >
      <Handle type="target" position={Position.Left} />
      <div className="flex cursor-pointer items-center gap-1.5 px-3 py-2">
        <span>🎬</span>
        <span className="min-w-0 truncate text-sm font-medium">{name}</span>
        {shotTitle && <span className="min-w-0 shrink truncate text-xs text-secondary">← {shotTitle}</span>}
        <span className="ml-auto flex shrink-0 items-center gap-1.5 text-xs text-secondary">
          {done && <CheckMark />}
          {generating && (
            <>
              <Spinner className="text-purple-400" />
              <span>{percent(progress)}</span>
            </>
          )}
          <DeleteButton title="删除此视频任务" onDelete={onDelete} />
          <Chevron expanded={expanded} />
        </span>
      </div>
      <ReferenceStrip images={referenceImages} width={48} height={36} />
      {expanded ? (
        <div className="flex flex-col gap-2 px-3 pb-3 text-xs">
          <p className="whitespace-pre-wrap break-words text-secondary">{prompt || EMPTY_TASK_PROMPT}</p>
          <p className="text-primary">
            {TASK_STATUS_LEAD}
            {TASK_STATUS_TEXT[mediaStatus] ?? mediaStatus}
            {mediaError && <span className="ml-1 text-red-400">{mediaError}</span>}
          </p>
          {generating && (
            <div className="flex flex-col gap-1">
              <div className="flex justify-between text-secondary">
                <span>生成进度</span>
                <span>{percent(progress)}</span>
              </div>
              <div className="h-1.5 overflow-hidden rounded-full bg-secondary">
                <div
                  className="h-full rounded-full bg-purple-500 transition-[width]"
                  style={{ width: `${typeof progress === 'number' ? Math.max(0, Math.min(100, progress)) : UNKNOWN_PROGRESS_BAR}%` }}
                />
              </div>
            </div>
          )}
          {cancel}
          {button}
          {done && mediaUrl && <video src={mediaUrl} controls className="nodrag w-full rounded-md bg-black" />}
        </div>
      ) : (
        <div className="flex flex-col gap-2 px-3 pb-3 text-xs">
          <p className="line-clamp-2 text-secondary">{prompt || EMPTY_TASK_PROMPT}</p>
          {cancel}
          {button}
          {done && mediaUrl && <video src={mediaUrl} muted className="nodrag h-24 w-full rounded-md bg-black object-cover" />}
        </div>
      )}
      <Handle type="source" position={Position.Right} />
    </div>
  );
});
