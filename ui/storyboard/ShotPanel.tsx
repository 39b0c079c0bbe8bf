// The middle panel: the shown episode's control, run state and shots. The model's raw answer is
// shown as text, never as markup.
import { useLayoutEffect, useRef } from 'react';
import { primaryButton, quietButton } from '../platform/widgets';
import { shownEpisode, shownProject, type StoryboardController, type StoryboardView } from './controller';
import type { GroupShot, StoryboardProject, StoryboardShot, TableShot } from './records';

export const SHOTS_TITLE = '分镜脚本';
export const LIVE_HEADING = '实时输出';
export const RAW_HEADING = '模型原始输出';
export const DETAILS_LABEL = '细节：';

/** The raw answer; while it grows it follows its end, unless the writer scrolled up to read. */
function RawAnswer({ heading, text }: { heading: string; text: string }) {
  const box = useRef<HTMLPreElement>(null);
  const following = useRef(true);
  useLayoutEffect(() => {
    const element = box.current;
    if (element && following.current) element.scrollTop = element.scrollHeight;
  }, [text]);
  const onScroll = () => {
    const element = box.current;
    if (element) following.current = element.scrollTop + element.clientHeight >= element.scrollHeight - 8;
  };
  return (
    <section className="rounded-lg border border-border bg-primary" data-raw={heading}>
      <h3 className="border-b border-border px-3 py-2 text-xs text-secondary">{heading}</h3>
      <pre ref={box} onScroll={onScroll} className="max-h-72 overflow-auto px-3 py-2 font-mono text-xs leading-5 whitespace-pre-wrap text-secondary">
        {text}
      </pre>
    </section>
  );
}

function Empty({ line }: { line: string }) {
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 py-12 text-center">
      <span className="text-4xl" aria-hidden="true">
        🎬
      </span>
      <p className="text-sm text-muted">{line}</p>
    </div>
  );
}

/** What a card's header shows between the timecode and the title: seconds, or a row's camera terms. */
function shotNote(shot: StoryboardShot): string {
  if ('timeline' in shot) return shot.duration ? `${shot.duration}秒` : '';
  const row = shot as Partial<TableShot>;
  return [row.shotType, row.angle, row.movement, row.duration ? `${row.duration}秒` : ''].filter(Boolean).join(' · ');
}

function Line({ label, value }: { label: string; value: string | undefined }) {
  if (!value) return null;
  return (
    <p className="text-sm leading-6">
      <span className="text-secondary">{label}</span>
      <span className="text-primary">{value}</span>
    </p>
  );
}

function ShotCard({ shot, position, onEdit }: { shot: StoryboardShot; position: number; onEdit: () => void }) {
  const group = shot as Partial<GroupShot>;
  const fallback = `镜头${position}`;
  const note = shotNote(shot);
  // A table row has neither: its number is said once.
  const title = group.title || (group.timecode ? fallback : '');
  return (
    <article className="rounded-lg border border-border bg-card px-4 py-3" data-shot={shot.order}>
      <header className="mb-2 flex items-center gap-2">
        <span className="text-xs font-medium text-accent">{group.timecode || fallback}</span>
        {note && <span className="text-xs text-muted">· {note}</span>}
        {title && <span className="text-muted">·</span>}
        <h3 className="min-w-0 flex-1 truncate text-sm font-medium text-primary">{title}</h3>
        <button type="button" title="编辑画面描述与台词" aria-label="编辑镜头" className="rounded px-1.5 text-secondary hover:bg-white/5 hover:text-primary" onClick={onEdit}>
          ✎
        </button>
      </header>
      <div className="grid gap-1">
        <Line label="运镜：" value={group.camera} />
        <Line label="光影：" value={group.lighting} />
        <Line label="场景：" value={shot.description} />
        <Line label="人物：" value={group.character} />
        {group.timeline && group.timeline.length > 0 && (
          <div className="text-sm leading-6">
            <span className="text-secondary">时间轴：</span>
            <ul className="mt-0.5 grid gap-0.5 border-l border-border pl-3">
              {group.timeline.map((entry, i) => (
                <li key={i} className="text-primary">
                  <span className="text-secondary">
                    {entry.startSec}-{entry.endSec}秒
                  </span>{' '}
                  <span className="text-accent">[{entry.cameraType}]</span> {entry.visualAction}
                  {entry.sound && <span className="text-muted">（音效：{entry.sound}）</span>}
                  {entry.dialogue && <span className="text-muted">（台词：{entry.dialogue}）</span>}
                </li>
              ))}
            </ul>
          </div>
        )}
        <Line label={DETAILS_LABEL} value={group.details} />
        <Line label="强制回避：" value={group.constraints} />
      </div>
    </article>
  );
}

function Control({ project, view, page }: { project: StoryboardProject; view: StoryboardView; page: StoryboardController }) {
  const episode = shownEpisode(view)!;
  if (episode.isGenerating) {
    return (
      <button type="button" className={quietButton} onClick={() => page.pauseStoryboardGeneration(project.id, episode.id)}>
        <i className="ri-pause-line mr-1" aria-hidden="true" />
        暂停
      </button>
    );
  }
  if (episode.isPaused) {
    return (
      <button type="button" className={primaryButton} onClick={() => void page.continueEpisode(project.id, episode.id)}>
        <i className="ri-play-line" aria-hidden="true" />
        继续
      </button>
    );
  }
  return (
    <button type="button" className={primaryButton} onClick={() => void page.startStoryboardGeneration(project.id, episode.id)}>
      <i className="ri-magic-line" aria-hidden="true" />
      生成分镜
    </button>
  );
}

export function ShotPanel({ view, page }: { view: StoryboardView; page: StoryboardController }) {
  const project = shownProject(view);
  const episode = shownEpisode(view);
  return (
    <section className="flex min-h-0 flex-[2] flex-col border-b border-border" data-panel="shots">
      <header className="flex items-center gap-3 border-b border-border px-5 py-3">
        <h2 className="text-sm font-medium text-primary">{SHOTS_TITLE}</h2>
        {project && episode && (
          <>
            <span className="min-w-0 truncate text-xs text-secondary">
              {project.name} · {episode.title}
            </span>
            <span className="shrink-0 text-xs text-muted" data-shot-count>
              {episode.shots.length} 镜头
            </span>
            <span className="flex-1" />
            <Control project={project} view={view} page={page} />
          </>
        )}
      </header>
      <div className="grid min-h-0 flex-1 content-start gap-3 overflow-y-auto px-5 py-4">
        {view.banner && (
          <div role="alert" className="flex items-start gap-3 rounded-lg border border-red-500/40 bg-red-500/10 px-3 py-2 text-sm text-red-200">
            <span className="min-w-0 flex-1 break-words">{view.banner}</span>
            <button type="button" aria-label="关闭提示" className="shrink-0 text-red-200/70 hover:text-red-100" onClick={page.dismissBanner}>
              ✕
            </button>
          </div>
        )}
        {!project || !episode ? (
          <Empty line="选择项目查看分镜" />
        ) : (
          <>
            {episode.progress && (
              <p className="text-xs text-secondary" data-progress>
                {episode.progress}
              </p>
            )}
            {episode.isGenerating && episode.liveOutput && <RawAnswer heading={LIVE_HEADING} text={episode.liveOutput} />}
            {episode.shots.length > 0 ? (
              episode.shots.map((shot, i) => (
                <ShotCard key={shot.id} shot={shot} position={i + 1} onEdit={() => page.openShotEditor(project.id, episode.id, shot)} />
              ))
            ) : episode.liveOutput ? (
              <RawAnswer heading={RAW_HEADING} text={episode.liveOutput} />
            ) : (
              <Empty line="点击「生成分镜」开始生成" />
            )}
          </>
        )}
      </div>
    </section>
  );
}
