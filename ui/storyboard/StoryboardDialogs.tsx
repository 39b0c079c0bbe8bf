// The storyboard page's two dialogs: the shot editor and the choice of video model. Each draws
// what the page hands it; the controller owns what they do.
import { useState } from 'react';
import { DialogFrame, primaryButton, quietButton } from '../platform/widgets';
import type { ShotEdit } from './controller';
import { videoModels, type VideoModelKey } from './video-prompts';

export const SHOT_EDITOR_TITLE = '编辑镜头 ';
export const VIDEO_MODEL_TITLE = '选择视频生成模型';
export const VIDEO_MODEL_LINE = '漫剧分镜将生成适配AI视频模型的提示词';
export const IN_DEVELOPMENT = '开发中';
export const IN_DEVELOPMENT_NOTE = '即将支持，敬请期待';

const field =
  'w-full resize-y rounded-lg border border-border bg-primary px-3 py-2 text-sm leading-6 text-primary outline-none placeholder:text-muted focus:border-accent';

/** Edits a copy of the shot's 画面描述 and 台词; "保存" hands both texts back. */
export function ShotEditDialog({ edit, onSave, onClose }: { edit: ShotEdit; onSave: (edit: ShotEdit) => void; onClose: () => void }) {
  const [description, setDescription] = useState(edit.description);
  const [dialogue, setDialogue] = useState(edit.dialogue);
  return (
    <DialogFrame title={`${SHOT_EDITOR_TITLE}${edit.order}`} onClose={onClose}>
      <div className="grid gap-4" data-dialog="shot-edit">
        <label className="grid gap-1.5">
          <span className="text-xs text-secondary">画面描述</span>
          <textarea className={field} rows={4} value={description} onChange={(e) => setDescription(e.target.value)} />
        </label>
        <label className="grid gap-1.5">
          <span className="text-xs text-secondary">台词</span>
          <textarea className={field} rows={2} value={dialogue} onChange={(e) => setDialogue(e.target.value)} />
        </label>
        <div className="flex justify-end gap-2">
          <button type="button" className={quietButton} onClick={onClose}>
            取消
          </button>
          <button type="button" className={primaryButton} onClick={() => onSave({ ...edit, description, dialogue })}>
            保存
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}

/** One card per video model; the one in development cannot be chosen. */
export function VideoModelDialog({ onChoose, onClose }: { onChoose: (model: VideoModelKey) => void; onClose: () => void }) {
  return (
    <DialogFrame title={VIDEO_MODEL_TITLE} subtitle={VIDEO_MODEL_LINE} onClose={onClose}>
      <div className="grid gap-3" data-dialog="video-model">
        {(Object.keys(videoModels) as VideoModelKey[]).map((key) => {
          const model = videoModels[key];
          const disabled = key === 'ltx2';
          return (
            <button
              key={key}
              type="button"
              data-model={key}
              disabled={disabled}
              aria-disabled={disabled}
              onClick={() => onChoose(key)}
              className={`rounded-lg border px-4 py-3 text-left transition-colors ${
                disabled ? 'cursor-not-allowed border-border bg-secondary opacity-60' : 'border-border bg-secondary hover:border-accent/60 hover:bg-accent/10'
              }`}
            >
              <div className="flex items-center gap-2">
                <span className="text-sm font-medium text-primary">{model.name}</span>
                {disabled && <span className="rounded bg-amber-500/15 px-1.5 py-0.5 text-[11px] text-amber-300">{IN_DEVELOPMENT}</span>}
              </div>
              <p className="mt-1 text-xs text-secondary">{disabled ? IN_DEVELOPMENT_NOTE : model.desc}</p>
              <div className="mt-2 flex flex-wrap gap-1.5">
                {model.features.map((feature) => (
                  <span key={feature} className="rounded border border-border px-1.5 py-0.5 text-[11px] text-muted">
                    {feature}
                  </span>
                ))}
              </div>
            </button>
          );
        })}
        <div className="flex justify-end">
          <button type="button" className={quietButton} onClick={onClose}>
            取消
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
