// The configuration panel: source, style, picture shape, duration, episode count, generation mode
// and script type of the current project, or of the project the next start will create.
import { useRef, useState, type DragEvent, type ReactNode } from 'react';
import { Select } from '../platform/widgets';
import { durationLabel, episodeDurations } from './durations';
import type { ScriptConfig, ScriptProject } from './records';
import { scriptTypeInfo, scriptTypes } from './script-types';
import { smallButton } from '../platform/widgets';
import type { NovelEntry, Upload } from './source';
import { StyleSelector } from './StyleSelector';
import { aspectPresets } from './styles';
import { MODE_NOTES, MODE_WORDS } from './view';

export interface ConfigPanelProps {
  project: ScriptProject | null;
  config: ScriptConfig;
  novels: readonly NovelEntry[];
  upload: Upload | null;
  /** The source text the next start would send. */
  source: string;
  maxEpisodes: number;
  modelSupportsVision: boolean;
  onAnalyzeImage: (image: string, instruction: string) => Promise<string>;
  onChange: (change: Partial<ScriptConfig>) => void;
  onScriptType: (type: ScriptConfig['scriptType']) => void;
  onUpload: (file: File) => void;
  onClearUpload: () => void;
  onClearProject: () => void;
}

const chip = (active: boolean) =>
  `rounded-md border px-2.5 py-1.5 text-xs transition-colors disabled:cursor-not-allowed disabled:opacity-40 ${
    active ? 'border-accent bg-accent/15 text-primary' : 'border-border bg-primary text-secondary hover:text-primary'
  }`;

const number = (n: number) => n.toLocaleString('zh-CN');

function Field({ title, aside, children }: { title: ReactNode; aside?: ReactNode; children: ReactNode }) {
  return (
    <div className="min-w-0">
      <div className="mb-1.5 flex items-baseline gap-2 text-xs text-secondary">
        <span>{title}</span>
        {aside && <span className="text-muted">{aside}</span>}
      </div>
      {children}
    </div>
  );
}

function UploadZone({ upload, onUpload, onClear }: { upload: Upload | null; onUpload: (file: File) => void; onClear: () => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  const take = (files: FileList | null) => {
    const file = files?.[0];
    if (file) onUpload(file);
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setOver(false);
    take(event.dataTransfer.files);
  };
  if (upload) {
    return (
      <div className="flex items-center gap-2 rounded-lg border border-accent/40 bg-accent/5 px-3 py-2 text-xs" data-testid="upload">
        <i className="ri-file-text-line text-accent" aria-hidden="true" />
        <span className="min-w-0 flex-1 truncate text-primary">{upload.name || '已上传文件'}</span>
        <span className="text-secondary">{number(upload.text.length)} 字</span>
        <button type="button" className={smallButton} onClick={onClear}>
          清除
        </button>
      </div>
    );
  }
  return (
    <div
      role="button"
      tabIndex={0}
      onClick={() => input.current?.click()}
      onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && input.current?.click()}
      onDragOver={(e) => {
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
      className={`flex cursor-pointer flex-col items-center rounded-lg border border-dashed px-3 py-3 text-xs transition-colors ${
        over ? 'border-accent bg-accent/10 text-primary' : 'border-border text-muted hover:border-accent/50 hover:text-secondary'
      }`}
    >
      <i className="ri-upload-2-line text-base" aria-hidden="true" />
      <span className="mt-1">点击或拖入文本文件（.txt / .md），作为改编源内容</span>
      <input
        ref={input}
        type="file"
        accept=".txt,.md"
        className="hidden"
        data-testid="upload-input"
        onChange={(e) => {
          take(e.target.files);
          e.target.value = '';
        }}
      />
    </div>
  );
}

export function ConfigPanel(props: ConfigPanelProps) {
  const { project, config, novels, upload, source, maxEpisodes, onChange } = props;
  const type = scriptTypeInfo(config.scriptType);
  const novel = novels.find((n) => n.id === config.selectedNovelId);
  return (
    <section aria-label="剧本配置" className="space-y-5">
      <div className="flex items-center justify-between gap-2 border-t border-border pt-4">
        <h2 className="min-w-0 truncate text-sm font-medium text-primary">{project ? `编辑：${project.name}` : '新建剧本'}</h2>
        {project && project.episodes.length > 0 && (
          <button type="button" className={`${smallButton} hover:text-red-300`} onClick={props.onClearProject}>
            清除剧本
          </button>
        )}
      </div>

      <Field title="源内容">
        <div className="grid grid-cols-2 gap-2">
          <button type="button" className={chip(config.sourceMode === 'novel')} onClick={() => onChange({ sourceMode: 'novel' })}>
            选择已生成小说
          </button>
          <button type="button" className={chip(config.sourceMode === 'idea')} onClick={() => onChange({ sourceMode: 'idea' })}>
            输入创意想法
          </button>
        </div>
      </Field>

      {config.sourceMode === 'novel' ? (
        <div className="space-y-2">
          <Select
            aria-label="选择小说"
            value={novel ? novel.id : ''}
            onChange={(e) => onChange({ selectedNovelId: e.target.value })}
            className="w-full rounded-lg border border-border bg-primary px-3 py-2 text-sm text-primary outline-none focus:border-accent"
          >
            <option value="">{novels.length ? '— 请选择小说 —' : '— 暂无小说，请先在小说创作页写作 —'}</option>
            {novels.map((n) => (
              <option key={n.id} value={n.id}>
                {`${n.title}（${n.kind}）${n.content ? `✓ ${number(n.content.length)}字` : '暂无内容'}`}
              </option>
            ))}
          </Select>
          {source.trim() !== '' && (
            <p className="text-xs text-muted">
              将改编的小说正文：<span className="text-secondary">{number(source.length)}</span> 字
            </p>
          )}
        </div>
      ) : (
        <div className="space-y-2">
          <textarea
            aria-label="创意想法"
            value={config.ideaText}
            onChange={(e) => onChange({ ideaText: e.target.value })}
            placeholder="写下你的创意点子、故事大纲、角色设定..."
            rows={5}
            className="w-full resize-y rounded-lg border border-border bg-primary px-3 py-2 text-sm leading-relaxed text-primary outline-none placeholder:text-muted focus:border-accent"
          />
          <div className="text-right text-[11px] text-muted">{number(config.ideaText.length)} 字</div>
          <UploadZone upload={upload} onUpload={props.onUpload} onClear={props.onClearUpload} />
          <p className="text-xs text-muted">
            源内容总计：<span className="text-secondary">{number(source.length)}</span> 字
          </p>
        </div>
      )}

      <Field title="风格库 " aside="选定的风格会写入每一集的提示词，并随剧本交给分镜">
        <StyleSelector
          selectedStyle={config.selectedStyle}
          onSelect={(id) => onChange({ selectedStyle: id })}
          modelSupportsVision={props.modelSupportsVision}
          onAnalyzeImage={props.onAnalyzeImage}
        />
      </Field>

      <div className="grid grid-cols-2 gap-x-4 gap-y-4">
        <Field title="画面比例">
          <div className="flex flex-wrap gap-1.5">
            {aspectPresets.map((preset) => (
              <button
                key={preset.value}
                type="button"
                title={preset.desc}
                className={chip(config.aspectRatio === preset.value)}
                onClick={() => onChange({ aspectRatio: preset.value })}
              >
                {preset.label}
              </button>
            ))}
          </div>
        </Field>
        <Field title="单集时长" aside={type.supportsDuration ? undefined : '（仅短剧/AI漫剧）'}>
          <div className="flex flex-wrap gap-1.5">
            {episodeDurations.map((seconds) => (
              <button
                key={seconds}
                type="button"
                disabled={!type.supportsDuration}
                className={chip(config.episodeDuration === seconds)}
                onClick={() => onChange({ episodeDuration: seconds })}
              >
                {durationLabel(seconds)}
              </button>
            ))}
          </div>
        </Field>
        <Field title="集数" aside={<span className="text-primary">{config.episodeCount} 集</span>}>
          <input
            type="range"
            aria-label="集数"
            min={1}
            max={maxEpisodes}
            value={Math.min(config.episodeCount, maxEpisodes)}
            disabled={maxEpisodes === 1}
            onChange={(e) => onChange({ episodeCount: Number(e.target.value) })}
            className="w-full accent-[#3b82f6] disabled:opacity-40"
          />
          <div className="flex justify-between text-[11px] text-muted">
            <span>1集</span>
            <span>{maxEpisodes}集</span>
          </div>
        </Field>
        <Field title="生成模式">
          <div className="grid grid-cols-2 gap-1.5">
            {(['episode', 'full'] as const).map((mode) => (
              <button key={mode} type="button" className={chip(config.generationMode === mode)} onClick={() => onChange({ generationMode: mode })}>
                {MODE_WORDS[mode]}
              </button>
            ))}
          </div>
          <p className="mt-1.5 text-[11px] leading-snug text-muted">{MODE_NOTES[config.generationMode]}</p>
        </Field>
      </div>

      <Field title="剧本类型">
        <div className="grid grid-cols-4 gap-2">
          {scriptTypes.map((t) => (
            <button
              key={t.key}
              type="button"
              className={`${chip(config.scriptType === t.key)} flex flex-col items-center gap-0.5 py-2`}
              onClick={() => props.onScriptType(t.key)}
            >
              <span className="text-sm">{t.label}</span>
              <span className="text-[10px] text-muted">{t.desc}</span>
            </button>
          ))}
        </div>
      </Field>
    </section>
  );
}
