// The list of script projects: one card per project with its progress and actions, and, while a
// card is open, one row per episode.
import { durationLabel } from './durations';
import type { ScriptEpisode, ScriptProject } from './records';
import { scriptTypeInfo } from './script-types';
import { smallButton } from '../platform/widgets';
import { charCountOf, progressOf, STATUS_WORDS } from './view';

export interface ProjectActions {
  select(id: string): void;
  selectEpisode(id: string, episode: ScriptEpisode): void;
  toggle(id: string): void;
  remove(id: string): void;
  rename(id: string): void;
  pause(id: string): void;
  continueRun(id: string): void;
  generateRest(id: string): void;
  downloadAll(id: string): void;
  downloadEpisode(id: string, episode: number): void;
  revise(id: string, episode: number): void;
  regenerate(id: string, episode: number): void;
  toStoryboard(id: string, episode?: number): void;
}

const BADGE_CLASS: Record<ScriptEpisode['status'], string> = {
  pending: 'bg-white/5 text-muted',
  generating: 'bg-accent/20 text-accent',
  paused: 'bg-amber-500/15 text-amber-300',
  done: 'bg-emerald-500/15 text-emerald-300',
  error: 'bg-red-500/15 text-red-300',
};

function metaLine(project: ScriptProject): string {
  const { config } = project;
  const type = scriptTypeInfo(config.scriptType);
  const parts = [type.supportsDuration ? `${type.label} · ${durationLabel(config.episodeDuration)}` : type.label];
  if (config.sourceMode === 'idea' && config.ideaText) parts.push(`源${config.ideaText.length}字`);
  return parts.join(' · ');
}

function EpisodeRow({ project, episode, actions }: { project: ScriptProject; episode: ScriptEpisode; actions: ProjectActions }) {
  const n = episode.episode;
  const done = episode.status === 'done';
  const count = charCountOf(episode);
  return (
    <li
      className="flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-xs hover:bg-white/5"
      data-episode={n}
      onClick={() => actions.selectEpisode(project.id, episode)}
    >
      <span className="w-12 shrink-0 text-primary">{episode.title}</span>
      <span className={`shrink-0 rounded px-1.5 py-0.5 text-[11px] ${BADGE_CLASS[episode.status]}`}>{STATUS_WORDS[episode.status]}</span>
      <span className="min-w-0 flex-1 truncate text-muted">{count > 0 ? `${count}字` : ''}</span>
      <span className="flex shrink-0 gap-1" onClick={(e) => e.stopPropagation()}>
        {episode.status === 'generating' ? (
          <button type="button" className={smallButton} title="暂停" aria-label="暂停" onClick={() => actions.pause(project.id)}>
            <i className="ri-pause-line" aria-hidden="true" />
          </button>
        ) : (
          <button type="button" className={smallButton} title="无活动生成" aria-label="暂停" disabled>
            <i className="ri-pause-line" aria-hidden="true" />
          </button>
        )}
        {done && (
          <button type="button" className={smallButton} title="下载本集" aria-label="下载本集" onClick={() => actions.downloadEpisode(project.id, n)}>
            ⬇
          </button>
        )}
        <button type="button" className={smallButton} title={done ? 'AI 修改此集' : '完成后可修改'} aria-label="AI 修改" disabled={!done} onClick={() => actions.revise(project.id, n)}>
          <i className="ri-quill-pen-line" aria-hidden="true" />
        </button>
        {(done || episode.status === 'error') && (
          <button type="button" className={smallButton} title="清除本集并重新生成" aria-label="重新生成" onClick={() => actions.regenerate(project.id, n)}>
            <i className="ri-refresh-line" aria-hidden="true" />
          </button>
        )}
        <button type="button" className={smallButton} title={done ? '转到分镜脚本' : '完成后可转分镜'} aria-label="转分镜" disabled={!done} onClick={() => actions.toStoryboard(project.id, n)}>
          <i className="ri-clapperboard-line" aria-hidden="true" />
        </button>
      </span>
    </li>
  );
}

function ProjectCard({ project, current, expanded, actions }: { project: ScriptProject; current: boolean; expanded: boolean; actions: ProjectActions }) {
  const progress = progressOf(project);
  const hasEpisodes = progress.total > 0;
  const canContinue = !progress.generating && progress.open && !progress.allDone;
  return (
    <li
      className={`rounded-lg border px-3 py-2.5 transition-colors ${current ? 'border-accent/70 bg-accent/10' : 'border-border bg-card hover:border-white/10'}`}
      data-project={project.id}
    >
      <div className="flex items-center gap-2">
        <button type="button" aria-label={expanded ? '收起' : '展开'} className="w-4 shrink-0 text-xs text-secondary hover:text-primary" onClick={() => actions.toggle(project.id)}>
          <i className={expanded ? 'ri-arrow-down-s-line' : 'ri-arrow-right-s-line'} aria-hidden="true" />
        </button>
        <button type="button" className="min-w-0 flex-1 truncate text-left text-sm font-medium text-primary" onClick={() => actions.select(project.id)} title={project.name}>
          {project.name}
        </button>
        {hasEpisodes && (
          <span className={`shrink-0 text-xs ${progress.allDone ? 'text-emerald-300' : 'text-secondary'}`}>
            {progress.done}/{progress.total}
            {progress.allDone ? ' ✓ 完成' : progress.generating ? ' ⏳' : ''}
          </span>
        )}
      </div>
      <div className="mt-1.5 flex items-center gap-2 pl-6">
        <span className="min-w-0 flex-1 truncate text-[11px] text-muted">{metaLine(project)}</span>
        <span className="flex shrink-0 gap-1">
          {progress.generating ? (
            <button type="button" className={smallButton} onClick={() => actions.pause(project.id)}>
              ⏸ 暂停
            </button>
          ) : (
            <button type="button" className={smallButton} title="无正在生成的任务" disabled>
              ⏸ 暂停
            </button>
          )}
          {canContinue && (
            <button type="button" className={smallButton} title="继续生成" onClick={() => actions.continueRun(project.id)}>
              ▶ 继续
            </button>
          )}
          {canContinue && progress.done > 0 && (
            <button type="button" className={smallButton} onClick={() => actions.generateRest(project.id)}>
              ▶▶ 生成剩余
            </button>
          )}
          {progress.done > 0 && !progress.generating && (
            <button type="button" className={smallButton} title={`下载全部 ${progress.done} 集`} onClick={() => actions.downloadAll(project.id)}>
              ⬇ 全部
            </button>
          )}
          <button type="button" className={smallButton} title={progress.allDone ? '修改项目名称' : '全部剧集完成后可用'} aria-label="重命名" disabled={!progress.allDone} onClick={() => actions.rename(project.id)}>
            <i className="ri-edit-line" aria-hidden="true" />
          </button>
          <button
            type="button"
            className={smallButton}
            title="转到分镜脚本"
            aria-label="全部转分镜"
            disabled={!progress.allDone || !hasEpisodes}
            onClick={() => actions.toStoryboard(project.id)}
          >
            <i className="ri-clapperboard-line" aria-hidden="true" />
          </button>
          <button type="button" className={`${smallButton} hover:text-red-300`} title="删除项目" aria-label="删除项目" onClick={() => actions.remove(project.id)}>
            ✕
          </button>
        </span>
      </div>
      {expanded && hasEpisodes && (
        <ul className="mt-2 space-y-0.5 border-t border-border pt-2">
          {project.episodes.map((episode) => (
            <EpisodeRow key={episode.episode} project={project} episode={episode} actions={actions} />
          ))}
        </ul>
      )}
    </li>
  );
}

export function ProjectList({ projects, currentId, expanded, onNew, actions }: {
  projects: readonly ScriptProject[];
  currentId: string | null;
  expanded: ReadonlySet<string>;
  onNew: () => void;
  actions: ProjectActions;
}) {
  return (
    <section aria-label="剧本项目列表">
      <div className="mb-3 flex items-center justify-between">
        <h2 className="text-sm font-medium text-primary">📁 剧本项目列表</h2>
        <button type="button" className={smallButton} onClick={onNew}>
          + 新建项目
        </button>
      </div>
      {projects.length === 0 ? (
        <div className="rounded-lg border border-dashed border-border px-4 py-6 text-center">
          <div className="text-2xl">📋</div>
          <p className="mt-2 text-sm text-secondary">还没有剧本项目</p>
          <p className="mt-1 text-xs text-muted">配置下方参数后点击「AI 生成剧本」创建第一个项目</p>
        </div>
      ) : (
        <ul className="max-h-[360px] space-y-2 overflow-y-auto pr-1">
          {projects.map((project) => (
            <ProjectCard key={project.id} project={project} current={project.id === currentId} expanded={expanded.has(project.id)} actions={actions} />
          ))}
        </ul>
      )}
    </section>
  );
}
