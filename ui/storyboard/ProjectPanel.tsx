// The left panel: one row per storyboard project with its actions and, while it is open, one row
// per episode with the episode's state and actions.
import { smallButton } from '../platform/widgets';
import { getStyleName } from '../script/styles';
import { projectContinueTarget, runKey, shownEpisode, shownProject, type StoryboardController, type StoryboardView } from './controller';
import { projectTypeLabel } from './generation';
import type { StoryboardEpisode, StoryboardProject } from './records';

export const PANEL_TITLE = '分镜项目';
export const EMPTY_HINT = '在剧本页完成剧集后点击「转分镜」，剧本会出现在这里';
export const PAUSED_BADGE = '已暂停';
export const GENERATE_LABEL = '生成';

interface PanelProps {
  view: StoryboardView;
  page: StoryboardController;
}

function metaLine(project: StoryboardProject): string {
  return [`${project.episodes.length}集`, projectTypeLabel(project.output.scriptType), getStyleName(project.output.styleId)].join(' · ');
}

function EpisodeRow({ project, episode, shown, page, reading }: {
  project: StoryboardProject;
  episode: StoryboardEpisode;
  shown: boolean;
  page: StoryboardController;
  reading: boolean;
}) {
  const hasShots = episode.shots.length > 0;
  const view = () => page.selectEpisode(project.id, episode.id);
  return (
    <li
      data-episode={episode.id}
      onClick={view}
      className={`cursor-pointer rounded-md px-2 py-1.5 text-xs transition-colors ${shown ? 'bg-accent/15 ring-1 ring-accent/50' : 'hover:bg-white/5'}`}
    >
      <div className="flex items-center gap-2">
        <span className="shrink-0 text-primary">{episode.title}</span>
        <span className="shrink-0 text-muted">({episode.shots.length} 镜头)</span>
        {episode.isGenerating ? (
          <span className="shrink-0 rounded bg-accent/20 px-1.5 py-0.5 text-[11px] text-accent">生成中</span>
        ) : episode.isPaused ? (
          <span className="shrink-0 rounded bg-amber-500/15 px-1.5 py-0.5 text-[11px] text-amber-300">{PAUSED_BADGE}</span>
        ) : (
          hasShots && <span className="shrink-0 text-emerald-300">✓</span>
        )}
      </div>
      <div className="mt-1.5 flex flex-wrap gap-1" onClick={(e) => e.stopPropagation()}>
        {episode.isGenerating && (
          <button type="button" className={smallButton} onClick={() => page.pauseStoryboardGeneration(project.id, episode.id)}>
            暂停
          </button>
        )}
        {!hasShots && !episode.isPaused && !episode.isGenerating && (
          <button type="button" className={smallButton} disabled={reading} onClick={() => void page.startStoryboardGeneration(project.id, episode.id)}>
            {GENERATE_LABEL}
          </button>
        )}
        {!episode.isGenerating && (
          <button type="button" className={smallButton} disabled={!hasShots} onClick={() => page.extractEpisodeAssets(project.id, episode.id)}>
            提取人物/场景/道具
          </button>
        )}
        {hasShots && !episode.isGenerating && (
          <>
            <button type="button" className={smallButton} onClick={() => void page.exportEpisodeStoryboard(project.id, episode.id)}>
              下载
            </button>
            <button type="button" className={smallButton} onClick={() => void page.regenerateEpisode(project.id, episode.id)}>
              重新生成
            </button>
          </>
        )}
        <button type="button" className={smallButton} onClick={view}>
          查看
        </button>
      </div>
    </li>
  );
}

function ProjectRow({ project, view, page }: { project: StoryboardProject } & PanelProps) {
  const generating = project.episodes.some((e) => e.isGenerating);
  const shownId = shownProject(view)?.id === project.id ? shownEpisode(view)?.id : undefined;
  const canContinue = projectContinueTarget(project) !== undefined;
  return (
    <li data-project={String(project.id)} className="rounded-lg border border-border bg-card px-3 py-2.5">
      <div className="flex items-start gap-2">
        <button
          type="button"
          aria-label={project.expanded ? '收起' : '展开'}
          className="mt-0.5 shrink-0 text-secondary hover:text-primary"
          onClick={() => page.toggleProjectExpanded(project.id)}
        >
          <i className={`ri-arrow-down-s-line inline-block transition-transform ${project.expanded ? '' : '-rotate-90'}`} aria-hidden="true" />
        </button>
        <button type="button" className="min-w-0 flex-1 text-left" onClick={() => page.selectProject(project.id)} title={project.name}>
          <div className="truncate text-sm font-medium text-primary">{project.name}</div>
          <div className="mt-0.5 truncate text-[11px] text-muted">{metaLine(project)}</div>
        </button>
      </div>
      <div className="mt-2 flex flex-wrap gap-1 pl-6">
        {generating ? (
          <button type="button" className={smallButton} onClick={() => page.pauseProject(project.id)}>
            暂停
          </button>
        ) : (
          <button type="button" className={smallButton} disabled={!canContinue} onClick={() => void page.continueProject(project.id)}>
            继续
          </button>
        )}
        <button type="button" className={smallButton} disabled={project.episodes.length === 0} onClick={() => void page.exportProject(project.id)}>
          下载
        </button>
        <button type="button" className={smallButton} onClick={() => void page.deleteProject(project.id)}>
          删除
        </button>
      </div>
      {project.expanded && project.episodes.length > 0 && (
        <ul className="mt-2 grid gap-1 border-t border-border pt-2">
          {project.episodes.map((episode) => (
            <EpisodeRow
              key={episode.id}
              project={project}
              episode={episode}
              shown={episode.id === shownId}
              page={page}
              reading={view.reading.includes(runKey(project.id, episode.id))}
            />
          ))}
        </ul>
      )}
    </li>
  );
}

export function ProjectPanel({ view, page }: PanelProps) {
  return (
    <aside className="flex w-[360px] shrink-0 flex-col border-r border-border bg-secondary" data-panel="projects">
      <header className="flex items-center justify-between border-b border-border px-4 py-3">
        <h2 className="text-sm font-medium text-primary">{PANEL_TITLE}</h2>
        <span className="text-xs text-muted">{view.projects.length}</span>
      </header>
      {view.projects.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 px-6 text-center">
          <span className="text-4xl" aria-hidden="true">
            🎬
          </span>
          <p className="text-xs leading-5 text-muted">{EMPTY_HINT}</p>
        </div>
      ) : (
        <ul className="grid min-h-0 flex-1 content-start gap-2 overflow-y-auto p-3">
          {view.projects.map((project) => (
            <ProjectRow key={String(project.id)} project={project} view={view} page={page} />
          ))}
        </ul>
      )}
    </aside>
  );
}
