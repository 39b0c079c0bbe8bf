// What the storyboard page makes of the script page's hand-off record: the record's screenplay
// cut into episode texts, and the project it creates or extends in the projects list.
//
//   const received = receiveScriptOutput(projects, record, Date.now());
//   if (received) { save(received.projects); select(received.projectId, received.episodeId); }

import { readScriptOutput, type StoryboardEpisode, type StoryboardProject } from './records';

/** Between the project id and the creation time in an episode id. */
export const EPISODE_ID_JOINER = '_ep_';

const SEPARATOR = '--------';
const HEADING_LINE = /^第[0-9一二三四五六七八九十]+集\s*$/;
const TITLE_LINE = /^第\d+集$/;

/**
 * The episode texts of a hand-off's `content`: cut at every run of eight hyphens when there is
 * one, else before every heading line (第N集 alone on its line). A blank text gives one empty
 * episode; a text of separators only gives none.
 */
export function splitEpisodes(text: string): string[] {
  if (text.trim() === '') return [''];
  const bySeparator = text.split(SEPARATOR);
  if (bySeparator.length > 1) return bySeparator.map((piece) => piece.trim()).filter((piece) => piece !== '');
  const pieces: string[] = [];
  let current = '';
  for (const line of text.split('\n')) {
    if (HEADING_LINE.test(line.trim()) && current.trim() !== '') {
      pieces.push(current.trim());
      current = '';
    }
    current += `${line}\n`;
  }
  if (current.trim() !== '') pieces.push(current.trim());
  return pieces.length > 1 ? pieces : [text.trim()];
}

/** The title of the episode text at `index`: its own first line when that is 第N集, else by position. */
export function episodeTitleOf(text: string, index: number): string {
  const firstLine = text.split('\n', 1)[0];
  return TITLE_LINE.test(firstLine) ? firstLine : `第${index + 1}集`;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The storyboard project's id for a hand-off record: the script project's id (as text) when the
 * record carries one, so that two script projects of the same name stay apart; else the project
 * name, the same each time the same record arrives. Null when the record yields neither.
 */
export function handOffProjectId(record: Record<string, unknown>): string | null {
  const scriptId = record.scriptProjectId;
  if ((typeof scriptId === 'string' && scriptId !== '') || (typeof scriptId === 'number' && Number.isFinite(scriptId))) {
    return String(scriptId);
  }
  return typeof record.projectName === 'string' && record.projectName !== '' ? record.projectName : null;
}

export interface ReceivedHandOff {
  projects: StoryboardProject[];
  projectId: string;
  /** The last episode made from the record; the project may not hold it (a repeated hand-off). */
  episodeId: string | null;
}

/**
 * Creates or extends the project of a hand-off record in `projects`: a known project keeps its
 * name, assets and episodes and gains the episodes whose titles it lacks; its `output` becomes the
 * record. Null when there is no record or it yields no project id.
 */
export function receiveScriptOutput(
  projects: readonly StoryboardProject[],
  record: unknown,
  now: number,
): ReceivedHandOff | null {
  if (!isObject(record)) return null;
  const projectId = handOffProjectId(record);
  if (projectId === null) return null;
  const output = readScriptOutput(record);
  const episodes: StoryboardEpisode[] = splitEpisodes(output.content).map((content, i) => ({
    id: `${projectId}${EPISODE_ID_JOINER}${now}_${i}`,
    title: episodeTitleOf(content, i),
    content,
    duration: output.episodeDuration,
    shots: [],
    isGenerating: false,
    isPaused: false,
    progress: '',
    liveOutput: '',
  }));
  const episodeId = episodes.length > 0 ? episodes[episodes.length - 1].id : null;
  const existing = projects.find((project) => project.id === projectId);
  if (existing) {
    const known = new Set(existing.episodes.map((episode) => episode.title));
    const extended: StoryboardProject = {
      ...existing,
      output,
      expanded: true,
      episodes: [...existing.episodes, ...episodes.filter((episode) => !known.has(episode.title))],
    };
    return { projects: projects.map((project) => (project === existing ? extended : project)), projectId, episodeId };
  }
  const created: StoryboardProject = {
    id: projectId,
    name: output.projectName,
    output,
    episodes,
    expanded: true,
    assets: {},
  };
  return { projects: [...projects, created], projectId, episodeId };
}
