// The item dialog: one asset, shot or video task of the open episode, edited over a darkened
// window. Assets: name, image prompt and image generation. Shots: the whole shot as one text
// (applied when the text area is left), "@" mentions of connected images and the reference
// images. Video tasks: name, prompt, reference images, generation, cancellation and deletion.
import { useLayoutEffect, useRef, useState, type ChangeEvent, type KeyboardEvent, type ReactNode, type SyntheticEvent } from 'react';
import type { DialogState } from './canvas-store';
import { readImageFile, tableColor, tableLabel } from './helpers';
import { insertMention, mentionCandidates, mentionQuery } from './mentions';
import { shotEditText, shotTextPatch } from './shot-text';
import { TABLE_KEYS, type Asset, type Board, type Episode, type MediaStatus, type Shot, type TableKey, type VideoTask } from './types';

export const EMPTY_TABLE_NOTICE = '这个资产表还没有资产';
export const CLOSE = '关闭';
export const GENERATING_IMAGE = '⏳ 生成中...';
export const REGENERATE_IMAGE = '🔄 重新生成';
export const GENERATE_IMAGE = '🖼 生成图片';
export const SHOT_DIALOG_LABEL = '分镜 #';
export const NO_MENTION_MATCH = '无匹配的已连线图片（先把图片节点拖线连到该分镜）';
export const UPLOAD_REFERENCE = '📁 上传参考图';
export const PICK_FROM_ASSETS = '从已生成资产图选择：';
export const GENERATE_VIDEO = '🎬 生成视频';
export const REGENERATE_VIDEO = '🔄 重新生成视频';
export const CANCEL_VIDEO = '⏹ 取消';
export const VIDEO_WAITING = '⏳ 视频生成中，请稍候…';
export const DELETE_TASK = '🗑 删除此视频任务';
export const PROGRESS_LABEL = '生成进度';
export const UNKNOWN_PROGRESS = '…';
/** Width of the progress bar before the first progress report, in percent. */
export const UNKNOWN_PROGRESS_BAR = 4;

export const ASSET_STATUS: Record<MediaStatus, string> = {
  idle: '待生成',
  generating: '生成中',
  done: '✅ 已生成',
  failed: '❌ 失败',
};
export const TASK_STATUS: Record<MediaStatus, string> = {
  idle: '待生成',
  generating: '生成中...',
  done: '✅ 已生成',
  failed: '❌ 失败',
};

export interface CanvasItemDialogProps {
  modal: DialogState;
  activeEpisode: Episode;
  activeProject: Board;
  onClose(): void;
  onUpdateAsset(tableType: TableKey, index: number, patch: Partial<Asset>): void;
  onUpdateShot(shotIndex: number, patch: Partial<Shot>): void;
  onUpdateVideoGenTask(taskIndex: number, patch: Partial<VideoTask>): void;
  /** Absent: no generate button. Finishes when the generation has been handled. */
  onGenerateImage?(tableType: TableKey, index: number): Promise<void> | void;
  onGenerateVideo?(taskIndex: number): void;
  onDeleteVideoGenTask?(taskIndex: number): void;
  onCancelVideo?(): void;
  genLog: string;
  setGenLog(text: string): void;
  /** Reads a picked image file into a reduced data URL. */
  readImage?(file: File): Promise<string>;
}

const label = 'mb-1 block text-xs text-secondary';
const field =
  'w-full rounded-md border border-border bg-secondary px-2.5 py-1.5 text-sm text-primary outline-none focus:border-accent/70';
const smallButton =
  'inline-flex items-center justify-center gap-1 rounded-md border border-border bg-secondary px-2.5 py-1 text-xs text-primary transition-colors hover:border-accent/60 disabled:cursor-not-allowed disabled:opacity-50';
const wideButton =
  'w-full rounded-md px-3 py-2 text-sm font-medium text-white transition-opacity hover:opacity-90 disabled:cursor-not-allowed disabled:opacity-60';

function statusText(labels: Record<MediaStatus, string>, status: MediaStatus): string {
  return Object.hasOwn(labels, status) ? labels[status] : String(status);
}

/** The overlay and the dialog box. A click that starts and ends on the overlay closes. */
const FRAME_WIDTH = { small: 'max-w-sm', normal: 'max-w-2xl', wide: 'max-w-3xl' };

function Frame({
  title,
  onClose,
  size = 'normal',
  children,
}: {
  title: string;
  onClose: () => void;
  size?: keyof typeof FRAME_WIDTH;
  children: ReactNode;
}) {
  const pressedOnOverlay = useRef(false);
  return (
    <div
      className="nokey fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-6"
      data-item-dialog-overlay
      onMouseDown={(e) => (pressedOnOverlay.current = e.target === e.currentTarget)}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedOnOverlay.current) onClose();
        pressedOnOverlay.current = false;
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={`animate-fade-in flex max-h-full w-full flex-col overflow-hidden rounded-xl border border-border bg-card shadow-2xl shadow-black/60 ${FRAME_WIDTH[size]}`}
      >
        {children}
      </div>
    </div>
  );
}

function Header({ children, onClose }: { children: ReactNode; onClose: () => void }) {
  return (
    <header className="flex shrink-0 items-center gap-2 border-b border-border px-5 py-3">
      <div className="flex min-w-0 flex-1 items-center gap-2 text-sm font-medium text-primary">{children}</div>
      <button type="button" title={CLOSE} aria-label={CLOSE} onClick={onClose} className="rounded px-1.5 text-secondary hover:bg-secondary hover:text-primary">
        ✕
      </button>
    </header>
  );
}

const Body = ({ children }: { children: ReactNode }) => <div className="flex min-h-0 flex-col gap-4 overflow-y-auto px-5 py-4">{children}</div>;

function GenLog({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p className="rounded-md border border-border bg-secondary px-3 py-2 text-xs break-words whitespace-pre-wrap text-secondary" data-dialog-log>
      {text}
    </p>
  );
}

function StatusLine({ labels, status, error }: { labels: Record<MediaStatus, string>; status: MediaStatus; error?: string }) {
  return (
    <p className="text-xs text-secondary" data-dialog-status>
      状态：<span className="text-primary">{statusText(labels, status)}</span>
      {error && <span className="ml-2 text-red-400">{error}</span>}
    </p>
  );
}

// ---- Asset mode ----

function AssetEditor({ modal, props }: { modal: Extract<DialogState, { mode: 'asset' }>; props: CanvasItemDialogProps }) {
  const { activeEpisode, onClose, onUpdateAsset, onGenerateImage, genLog, setGenLog } = props;
  const { tableType } = modal;
  const [position, setPosition] = useState(modal.assetIndex);
  // Assets whose generation was started here and has not finished.
  const [running, setRunning] = useState<ReadonlySet<string>>(() => new Set());
  const table = activeEpisode.assets[tableType] ?? [];
  const index = table[position] ? position : 0;
  const asset = table[index];
  const kind = tableLabel(tableType);

  if (!asset) {
    return (
      <Frame title={`${kind}编辑`} onClose={onClose} size="small">
        <div className="flex flex-col items-center gap-4 px-6 py-6 text-sm text-secondary">
          <p>{EMPTY_TABLE_NOTICE}</p>
          <button type="button" className={smallButton} onClick={onClose}>
            {CLOSE}
          </button>
        </div>
      </Frame>
    );
  }

  const busy = running.has(asset.id);
  const generate = async () => {
    if (!onGenerateImage) return;
    const id = asset.id;
    setRunning((s) => new Set(s).add(id));
    try {
      await onGenerateImage(tableType, index);
    } finally {
      setRunning((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    }
  };

  return (
    <Frame title={`${kind}编辑`} onClose={onClose}>
      <Header onClose={onClose}>
        <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ backgroundColor: tableColor(tableType) }} />
        <span>{kind}编辑</span>
      </Header>
      <Body>
        {table.length > 1 && (
          <div className="flex flex-wrap gap-1.5" role="tablist">
            {table.map((item, i) => (
              <button
                key={item.id}
                type="button"
                role="tab"
                aria-selected={i === index}
                onClick={() => {
                  setPosition(i);
                  setGenLog('');
                }}
                className={`max-w-[10rem] truncate rounded-md border px-2.5 py-1 text-xs ${
                  i === index ? 'border-accent/70 bg-accent/15 text-primary' : 'border-border bg-secondary text-secondary hover:text-primary'
                }`}
              >
                {item.name || '—'}
              </button>
            ))}
          </div>
        )}
        <label>
          <span className={label}>名称</span>
          <input className={field} value={asset.name} onChange={(e) => onUpdateAsset(tableType, index, { name: e.target.value })} />
        </label>
        <label>
          <span className={label}>生图 Prompt</span>
          <textarea
            rows={6}
            className={`${field} resize-y leading-relaxed`}
            value={asset.prompt}
            onChange={(e) => onUpdateAsset(tableType, index, { prompt: e.target.value })}
          />
        </label>
        {onGenerateImage && (
          <button type="button" className={`${wideButton} bg-accent`} disabled={busy} onClick={() => void generate()}>
            {busy ? GENERATING_IMAGE : asset.mediaUrl ? REGENERATE_IMAGE : GENERATE_IMAGE}
          </button>
        )}
        <GenLog text={genLog} />
        {asset.mediaUrl && (
          <img src={asset.mediaUrl} alt={asset.name} className="max-h-[320px] w-full rounded-lg bg-secondary object-contain" />
        )}
        <StatusLine labels={ASSET_STATUS} status={asset.mediaStatus} error={asset.mediaError} />
      </Body>
    </Frame>
  );
}

// ---- Reference images (shot and task modes) ----

function Thumb({ url, alt, onRemove }: { url: string; alt: string; onRemove: () => void }) {
  return (
    <span className="relative inline-block shrink-0">
      <img src={url} alt={alt} className="h-[60px] w-[80px] rounded-md border border-border bg-secondary object-cover" />
      <button
        type="button"
        title="移除此参考图"
        onClick={onRemove}
        className="absolute -top-1.5 -right-1.5 flex h-5 w-5 items-center justify-center rounded-full bg-black/80 text-[10px] text-secondary hover:bg-red-500/80 hover:text-white"
      >
        ✕
      </button>
    </span>
  );
}

function UploadButton({ onFile }: { onFile: (file: File) => void }) {
  const pick = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = '';
    if (file) onFile(file);
  };
  return (
    <label className={`${smallButton} cursor-pointer`}>
      {UPLOAD_REFERENCE}
      <input type="file" accept="image/*" className="hidden" onChange={pick} data-reference-upload />
    </label>
  );
}

function ReferenceList({
  title,
  images,
  onRemove,
  onFile,
}: {
  title: string;
  images: readonly string[];
  onRemove: (index: number) => void;
  onFile: (file: File) => void;
}) {
  return (
    <section data-reference-images>
      <div className="mb-2 flex items-center justify-between gap-2">
        <span className="text-xs text-secondary">{title}</span>
        <UploadButton onFile={onFile} />
      </div>
      {images.length > 0 && (
        <div className="flex flex-wrap gap-2.5 pt-1.5">
          {images.map((url, i) => (
            <Thumb key={`${i}:${url.slice(0, 64)}`} url={url} alt={`参考图 ${i + 1}`} onRemove={() => onRemove(i)} />
          ))}
        </div>
      )}
    </section>
  );
}

/**
 * Reads a picked file and appends it to the current references of the item `find` returns at
 * that moment; nothing when the dialog has closed, the item is gone or the file cannot be read.
 */
function useReferenceUpload<T extends { referenceImages: string[] }>(
  read: (file: File) => Promise<string>,
  find: () => { index: number; item: T } | null,
  write: (index: number, referenceImages: string[]) => void,
) {
  const latest = useRef({ find, write });
  latest.current = { find, write };
  const open = useRef(true);
  useLayoutEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);
  return (file: File) => {
    read(file).then(
      (url) => {
        const found = open.current ? latest.current.find() : null;
        if (!found) return;
        const refs = found.item.referenceImages ?? [];
        if (!refs.includes(url)) latest.current.write(found.index, [...refs, url]);
      },
      () => {
        // A file that cannot be read is ignored.
      },
    );
  };
}

// ---- Shot mode ----

interface MentionState {
  /** Where the mention's "@" stands. */
  at: number;
  query: string;
}

function ShotEditor({ modal, props }: { modal: Extract<DialogState, { mode: 'shot' }>; props: CanvasItemDialogProps }) {
  const { activeEpisode, onClose, onUpdateShot } = props;
  const { shotIndex } = modal;
  const live = activeEpisode.shots[shotIndex];
  const shot = live && live.id === modal.data.id ? live : modal.data;
  const refs = shot.referenceImages ?? [];

  const [text, setText] = useState(() => shotEditText(shot));
  const [mention, setMention] = useState<MentionState | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);
  const caretAfterInsert = useRef<number | null>(null);
  // The "@" whose list Escape closed: it stays closed until that mention ends.
  const dismissed = useRef<number | null>(null);

  useLayoutEffect(() => {
    const caret = caretAfterInsert.current;
    if (caret === null || !area.current) return;
    caretAfterInsert.current = null;
    area.current.focus();
    area.current.setSelectionRange(caret, caret);
  });

  const apply = () => {
    const patch = shotTextPatch(shot, text);
    if (patch) onUpdateShot(shotIndex, patch);
  };
  const close = () => {
    apply();
    onClose();
  };

  const track = (value: string, caret: number) => {
    const query = mentionQuery(value, caret);
    if (query === null) {
      dismissed.current = null;
      if (mention) setMention(null);
      return;
    }
    const at = value.slice(0, caret).lastIndexOf('@');
    if (dismissed.current === at) return;
    if (!mention || mention.at !== at || mention.query !== query) setMention({ at, query });
  };
  const candidates = mention ? mentionCandidates(activeEpisode.imageNodes, refs, mention.query) : [];

  const insert = (name: string) => {
    const caret = area.current?.selectionStart ?? text.length;
    const next = insertMention(text, caret, name);
    setText(next.text);
    setMention(null);
    caretAfterInsert.current = next.caret;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!mention || e.nativeEvent.isComposing) return;
    if (e.key === 'Enter' && candidates.length > 0) {
      e.preventDefault();
      insert(candidates[0].name);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      dismissed.current = mention.at;
      setMention(null);
    }
  };
  const onCaret = (e: SyntheticEvent<HTMLTextAreaElement>) => track(e.currentTarget.value, e.currentTarget.selectionStart);

  const find = () => {
    const index = props.activeEpisode.shots.findIndex((s) => s.id === modal.data.id);
    return index < 0 ? null : { index, item: props.activeEpisode.shots[index] };
  };
  const upload = useReferenceUpload(props.readImage ?? readImageFile, find, (index, referenceImages) => onUpdateShot(index, { referenceImages }));
  const finished = TABLE_KEYS.flatMap((key) => activeEpisode.assets[key].filter((a) => a.mediaStatus === 'done' && !!a.mediaUrl));

  return (
    <Frame title={`${SHOT_DIALOG_LABEL}${shot.shotNumber}`} onClose={close} size="wide">
      <Header onClose={close}>
        <span className="shrink-0 text-cyan-300">
          {SHOT_DIALOG_LABEL}
          {shot.shotNumber}
        </span>
        <span className="min-w-0 truncate font-normal text-secondary">{shot.title}</span>
      </Header>
      <Body>
        <div className="relative">
          <textarea
            ref={area}
            rows={18}
            spellCheck={false}
            aria-label="分镜内容"
            className={`${field} resize-y font-mono text-[13px] leading-relaxed`}
            value={text}
            onChange={(e) => {
              setText(e.target.value);
              track(e.target.value, e.target.selectionStart);
            }}
            onSelect={onCaret}
            onKeyDown={onKeyDown}
            onBlur={() => {
              apply();
              setMention(null);
            }}
          />
          {mention && (
            <div
              className="absolute right-0 left-0 z-10 mt-1 max-h-56 overflow-y-auto rounded-lg border border-border bg-secondary p-1 shadow-xl shadow-black/60"
              role="listbox"
              data-mention-list
            >
              {candidates.length === 0 ? (
                <p className="px-2.5 py-2 text-xs text-muted">{NO_MENTION_MATCH}</p>
              ) : (
                candidates.map((node, i) => (
                  <button
                    key={node.id}
                    type="button"
                    role="option"
                    aria-selected={i === 0}
                    // Keeps the focus in the text area, so its blur does not close the list first.
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => insert(node.name)}
                    className={`flex w-full items-center gap-2.5 rounded-md px-2 py-1.5 text-left text-sm text-primary hover:bg-card ${i === 0 ? 'bg-card' : ''}`}
                  >
                    <img src={node.imageUrl} alt="" className="h-8 w-8 shrink-0 rounded object-cover" />
                    <span className="truncate">{node.name}</span>
                  </button>
                ))
              )}
            </div>
          )}
        </div>
        <ReferenceList
          title={`参考图（${refs.length}）`}
          images={refs}
          onRemove={(i) => onUpdateShot(shotIndex, { referenceImages: refs.filter((_, j) => j !== i) })}
          onFile={upload}
        />
        {finished.length > 0 && (
          <section>
            <p className="mb-2 text-xs text-secondary">{PICK_FROM_ASSETS}</p>
            <div className="flex flex-wrap gap-2" data-asset-picks>
              {finished.map((asset) => {
                const url = asset.mediaUrl!;
                const chosen = refs.includes(url);
                return (
                  <button
                    key={asset.id}
                    type="button"
                    title={asset.name}
                    aria-pressed={chosen}
                    onClick={() => !chosen && onUpdateShot(shotIndex, { referenceImages: [...refs, url] })}
                    className={`overflow-hidden rounded-md border-2 ${chosen ? 'border-amber-400' : 'border-transparent opacity-80 hover:opacity-100'}`}
                  >
                    <img src={url} alt={asset.name} className="block h-[48px] w-[64px] object-cover" />
                  </button>
                );
              })}
            </div>
          </section>
        )}
      </Body>
    </Frame>
  );
}

// ---- Task mode ----

function TaskEditor({ modal, props }: { modal: Extract<DialogState, { mode: 'task' }>; props: CanvasItemDialogProps }) {
  const { activeEpisode, onClose, onUpdateVideoGenTask, onGenerateVideo, onCancelVideo, onDeleteVideoGenTask, genLog } = props;
  const { taskIndex } = modal;
  const task = activeEpisode.videoGenTasks[taskIndex] ?? modal.data;
  const refs = task.referenceImages ?? [];
  const generating = task.mediaStatus === 'generating';
  const progress = typeof task.progress === 'number' && Number.isFinite(task.progress) ? task.progress : null;

  const find = () => {
    const index = props.activeEpisode.videoGenTasks.findIndex((t) => t.id === task.id);
    return index < 0 ? null : { index, item: props.activeEpisode.videoGenTasks[index] };
  };
  const upload = useReferenceUpload(props.readImage ?? readImageFile, find, (index, referenceImages) =>
    onUpdateVideoGenTask(index, { referenceImages }),
  );

  return (
    <Frame title={task.name} onClose={onClose}>
      <Header onClose={onClose}>
        <span>🎬</span>
        <span className="min-w-0 truncate">{task.name}</span>
      </Header>
      <Body>
        <label>
          <span className={label}>任务名称</span>
          <input className={field} value={task.name} onChange={(e) => onUpdateVideoGenTask(taskIndex, { name: e.target.value })} />
        </label>
        <label>
          <span className={label}>视频提示词</span>
          <textarea
            rows={6}
            className={`${field} resize-y leading-relaxed`}
            value={task.prompt}
            onChange={(e) => onUpdateVideoGenTask(taskIndex, { prompt: e.target.value })}
          />
        </label>
        <ReferenceList
          title={`参考图（${refs.length} 张）`}
          images={refs}
          onRemove={(i) => onUpdateVideoGenTask(taskIndex, { referenceImages: refs.filter((_, j) => j !== i) })}
          onFile={upload}
        />
        {generating ? (
          <div className="flex items-center gap-3">
            <span className="flex-1 text-sm text-secondary">{VIDEO_WAITING}</span>
            {onCancelVideo && (
              <button type="button" className={smallButton} onClick={onCancelVideo}>
                {CANCEL_VIDEO}
              </button>
            )}
          </div>
        ) : (
          onGenerateVideo && (
            <button type="button" className={`${wideButton} bg-purple-600`} onClick={() => onGenerateVideo(taskIndex)}>
              {task.mediaUrl ? REGENERATE_VIDEO : GENERATE_VIDEO}
            </button>
          )
        )}
        <GenLog text={genLog} />
        {task.mediaUrl && <video src={task.mediaUrl} controls className="max-h-[320px] w-full rounded-lg bg-black" />}
        <StatusLine labels={TASK_STATUS} status={task.mediaStatus} error={task.mediaError} />
        {generating && (
          <div className="flex flex-col gap-1.5" data-dialog-progress>
            <div className="flex justify-between text-xs text-secondary">
              <span>{PROGRESS_LABEL}</span>
              <span>{progress === null ? UNKNOWN_PROGRESS : `${Math.round(progress)}%`}</span>
            </div>
            <div className="h-1.5 overflow-hidden rounded-full bg-secondary">
              <div
                className="h-full rounded-full bg-purple-500 transition-[width]"
                style={{ width: `${progress === null ? UNKNOWN_PROGRESS_BAR : Math.max(0, Math.min(100, Math.round(progress)))}%` }}
              />
            </div>
          </div>
        )}
        {onDeleteVideoGenTask && (
          <div className="flex justify-end border-t border-border pt-3">
            <button
              type="button"
              className="rounded-md px-2.5 py-1 text-xs text-red-400 hover:bg-red-500/15"
              onClick={() => {
                onDeleteVideoGenTask(taskIndex);
                onClose();
              }}
            >
              {DELETE_TASK}
            </button>
          </div>
        )}
      </Body>
    </Frame>
  );
}

export function CanvasItemDialog(props: CanvasItemDialogProps) {
  const { modal } = props;
  // Each item gets fresh dialog state (its text, its tab, its mention list).
  if (modal.mode === 'asset') return <AssetEditor key={`asset:${modal.tableType}`} modal={modal} props={props} />;
  if (modal.mode === 'shot') return <ShotEditor key={`shot:${modal.data.id}`} modal={modal} props={props} />;
  return <TaskEditor key={`task:${modal.data.id}`} modal={modal} props={props} />;
}
