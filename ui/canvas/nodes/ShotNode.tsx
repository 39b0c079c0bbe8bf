// The shot node: number, title, duration and reference images; compact, the first lines of the
// shot text; expanded, the whole text with the shot's video settings and its generate button.
import { Handle, Position, type NodeProps } from '@xyflow/react';
import { memo } from 'react';
import type { ShotFlowNode } from '../graph';
import {
  ASPECT_RATIO_OPTIONS,
  defaultDurationFor,
  MEGAPIXEL_OPTIONS,
  shownDuration,
  type SelectOption,
} from '../options';
import {
  Chevron,
  DeleteButton,
  GENERATE_VIDEO,
  GENERATING,
  ReferenceStrip,
  REGENERATE_VIDEO,
  Select,
  stop,
  WideButton,
} from './parts';

export const SHOT_WIDTH_EXPANDED = 580;
export const SHOT_WIDTH_COLLAPSED = 320;
export const SHOT_LABEL = '分镜 #';
export const EMPTY_SHOT_TEXT = '无内容';
export const EMPTY_SHOT_TEXT_EXPANDED = '这个分镜还没有内容';
export const VIDEO_MODEL_LABEL = '视频模型';

function Field<V extends string | number>({
  label,
  value,
  options,
  onChange,
  disabled,
}: {
  label: string;
  value: V;
  options: readonly SelectOption<V>[];
  onChange: (value: string) => void;
  disabled: boolean;
}) {
  return (
    <label className="flex flex-col gap-1 text-[11px] text-secondary">
      {label}
      <Select value={value} onChange={onChange} disabled={disabled}>
        {options.map((o) => (
          <option key={String(o.value)} value={String(o.value)}>
            {o.label}
          </option>
        ))}
      </Select>
    </label>
  );
}

export const ShotNode = memo(function ShotNode({ data }: NodeProps<ShotFlowNode>) {
  const {
    shotNumber,
    title,
    duration,
    rawContent,
    referenceImages,
    mediaStatus,
    mediaUrl,
    mediaError,
    expanded,
    videoModel,
    videoAspectRatio,
    videoResolution,
    videoModelOptions,
    durationOptions,
    onVideoConfigChange,
    onGenerateVideo,
    onDelete,
  } = data;
  const shown = shownDuration(duration, durationOptions);
  const change = (patch: Parameters<NonNullable<typeof onVideoConfigChange>>[0]) => onVideoConfigChange?.(patch);
  const generating = mediaStatus === 'generating';
  return (
    <div
      className="rounded-xl border border-border bg-card text-primary shadow-lg shadow-black/40"
      style={{ width: expanded ? SHOT_WIDTH_EXPANDED : SHOT_WIDTH_COLLAPSED }}
    >
      <Handle type="target" position={Position.Left} />
      <div className="flex cursor-pointer items-center gap-2 px-3 py-2">
        <span className="h-2 w-2 shrink-0 rounded-full bg-cyan-400" />
        <span className="shrink-0 text-xs font-semibold text-cyan-300">
          {SHOT_LABEL}
          {shotNumber}
        </span>
        <span className="min-w-0 truncate text-sm font-medium">{title}</span>
        <span className="ml-auto flex shrink-0 items-center gap-1.5 text-xs text-secondary">
          <span>{shown}s</span>
          {referenceImages.length > 0 && <span>图×{referenceImages.length}</span>}
          <DeleteButton title="删除此分镜" onDelete={onDelete} />
          <Chevron expanded={expanded} />
        </span>
      </div>
      <ReferenceStrip images={referenceImages} width={64} height={48} />
      {expanded ? (
        <div className="flex flex-col gap-3 px-3 pb-3">
          <pre className="nowheel max-h-[360px] overflow-y-auto whitespace-pre-wrap break-words font-sans text-xs leading-relaxed text-secondary">
            {rawContent || EMPTY_SHOT_TEXT_EXPANDED}
          </pre>
          <div className="nodrag grid grid-cols-2 gap-2" onClick={stop()} onDoubleClick={stop()}>
            <Field
              label={VIDEO_MODEL_LABEL}
              disabled={!onVideoConfigChange}
              value={videoModel}
              options={videoModelOptions}
              onChange={(id) => change({ videoModel: id, duration: defaultDurationFor(id) })}
            />
            <Field
              label="时长"
              disabled={!onVideoConfigChange}
              value={shown}
              options={durationOptions}
              onChange={(value) => change({ duration: Number(value) })}
            />
            <Field
              label="画面比例"
              disabled={!onVideoConfigChange}
              value={videoAspectRatio}
              options={ASPECT_RATIO_OPTIONS}
              onChange={(value) => change({ videoAspectRatio: value })}
            />
            <Field
              label="像素规模"
              disabled={!onVideoConfigChange}
              value={videoResolution}
              options={MEGAPIXEL_OPTIONS}
              onChange={(value) => change({ videoResolution: value })}
            />
          </div>
          {onGenerateVideo && (
            <WideButton onClick={onGenerateVideo} disabled={generating}>
              {generating ? GENERATING : mediaStatus === 'done' ? REGENERATE_VIDEO : GENERATE_VIDEO}
            </WideButton>
          )}
          {mediaError && <p className="text-xs text-red-400">{mediaError}</p>}
          {mediaStatus === 'done' && mediaUrl && (
            <video src={mediaUrl} controls className="nodrag w-full rounded-md bg-black" />
          )}
        </div>
      ) : (
        <p className="line-clamp-3 whitespace-pre-line px-3 pb-3 text-xs leading-relaxed text-secondary">
          {rawContent || EMPTY_SHOT_TEXT}
        </p>
      )}
      <Handle type="source" position={Position.Right} />
    </div>
  );
});
