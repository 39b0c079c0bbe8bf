// What the script page shows of a project: status words, the card's progress line, which episode
// the viewer shows and with which text. No React here; the components only draw the results.
import type { LiveText } from './run';
import type { EpisodeStatus, GenerationMode, ScriptEpisode, ScriptProject } from './records';

export const STATUS_WORDS: Readonly<Record<EpisodeStatus, string>> = {
  pending: '待生成',
  generating: '生成中...',
  paused: '已暂停',
  done: '已完成',
  error: '失败',
};

export const MODE_WORDS: Readonly<Record<GenerationMode, string>> = { episode: '逐集', full: '全文' };
export const MODE_NOTES: Readonly<Record<GenerationMode, string>> = {
  episode: '每次生成一集，写完后暂停，便于逐集检查再继续',
  full: '一次生成全部剩余集数，中途可随时暂停或停止',
};
export const LIVE_WORD = '集 生成中';

export function isOpen(episode: ScriptEpisode): boolean {
  return episode.status === 'pending' || episode.status === 'paused';
}

export function openEpisodes(project: ScriptProject): ScriptEpisode[] {
  return project.episodes.filter(isOpen);
}

export function charCountOf(episode: ScriptEpisode): number {
  return episode.charCount || episode.content.length;
}

export interface ProjectProgress {
  done: number;
  total: number;
  allDone: boolean;
  generating: boolean;
  /** Some episode is pending or paused. */
  open: boolean;
}

export function progressOf(project: ScriptProject): ProjectProgress {
  const done = project.episodes.filter((e) => e.status === 'done').length;
  return {
    done,
    total: project.episodes.length,
    allDone: done === project.episodes.length,
    generating: project.episodes.some((e) => e.status === 'generating'),
    open: project.episodes.some(isOpen),
  };
}

export interface ViewerText {
  episode: number;
  heading: string;
  text: string;
  live: boolean;
}

/** The episode the viewer shows: the chosen one while it exists, else the first done one. */
export function shownEpisode(project: ScriptProject, chosen: number | null): ScriptEpisode | undefined {
  return project.episodes.find((e) => e.episode === chosen) ?? project.episodes.find((e) => e.status === 'done');
}

/**
 * The viewer's text: the live text while the shown episode is the one this project streams (the
 * live text belongs to it), else the episode's content; null when there is nothing to show.
 */
export function viewerText(project: ScriptProject, chosen: number | null, live: LiveText | null): ViewerText | null {
  const episode = shownEpisode(project, chosen);
  if (!episode) return null;
  const n = episode.episode;
  if (n === project.streamingEpisode && live && live.projectId === project.id && live.episode === n && live.text) {
    return { episode: n, heading: `第${n}${LIVE_WORD}(${live.text.length}字)`, text: live.text, live: true };
  }
  if (episode.content) {
    return { episode: n, heading: `${episode.title}(${charCountOf(episode)}字)`, text: episode.content, live: false };
  }
  return null;
}
