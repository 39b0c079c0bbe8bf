// The record the script page hands to the storyboard page: finished episodes with the project's
// type, picture shape, style texts and timing. The script page navigates to "/storyboard" with the
// router state { scriptOutput: record }.
//
//   const record = buildScriptOutput(project, styleTexts, Date.now(), 3); // episode 3 only
//   navigate('/storyboard', { state: { [SCRIPT_OUTPUT_STATE]: record } });
//
// `content` holds one block per episode ("第N集", a line feed, the text), blocks joined by
// `EPISODE_SEPARATOR`, a line of eight hyphens, at which the storyboard page cuts first.
import { episodeTitle, type ScriptProject, type ScriptType } from './records';

/** The router state key of the hand-off. */
export const SCRIPT_OUTPUT_STATE = 'scriptOutput';

/** Between two episode blocks of `content`: the storyboard splitter cuts at the eight hyphens. */
export const EPISODE_SEPARATOR = '\n\n--------\n\n';

export interface ScriptOutput {
  content: string;
  scriptType: ScriptType;
  aspectRatio: string;
  /** null when no style is chosen. */
  styleId: string | null;
  styleName: string;
  stylePrompt: string;
  characterStyle: string;
  sceneStyle: string;
  propStyle: string;
  styleNarrative: string;
  /** The project's planned count, also when fewer episodes are handed over. */
  episodeCount: number;
  /** Seconds. */
  episodeDuration: number;
  /** `episodeCount` × `episodeDuration`, seconds. */
  estimatedDuration: number;
  projectName: string;
  /** Time of the hand-off, milliseconds since the epoch. */
  updatedAt: number;
  /**
   * The script project's id, so that two script projects of the same name stay apart in the
   * storyboard. Readers that do not know the field ignore it.
   */
  scriptProjectId: string;
}

/** The style registry's texts for a project's style ("" each, and the no-style name, for none). */
export type StyleTexts = Pick<
  ScriptOutput,
  'styleName' | 'stylePrompt' | 'characterStyle' | 'sceneStyle' | 'propStyle' | 'styleNarrative'
>;

/**
 * One episode's block. A text that already begins with its own heading line keeps it as the only
 * one, so that the storyboard's heading splitter does not cut it into a heading and a body.
 */
export function episodeBlock(episode: number, content: string): string {
  const heading = episodeTitle(episode);
  const firstLine = content.split('\n', 1)[0].trim();
  return firstLine === heading ? content : `${heading}\n${content}`;
}

/** The episodes of `project` that can be handed over: done, with text, in episode order. */
export function handOverEpisodes(project: ScriptProject, only?: number) {
  return project.episodes
    .filter((e) => e.status === 'done' && e.content !== '' && (only === undefined || e.episode === only))
    .sort((a, b) => a.episode - b.episode);
}

/**
 * The hand-off record of `project` for its done episodes with text (only episode `only` when
 * given), or null when there is none to hand over.
 */
export function buildScriptOutput(
  project: ScriptProject,
  style: StyleTexts,
  now: number,
  only?: number,
): ScriptOutput | null {
  const episodes = handOverEpisodes(project, only);
  if (episodes.length === 0) return null;
  const { config } = project;
  return {
    content: episodes.map((e) => episodeBlock(e.episode, e.content)).join(EPISODE_SEPARATOR),
    scriptType: config.scriptType,
    aspectRatio: config.aspectRatio,
    styleId: config.selectedStyle,
    styleName: style.styleName,
    stylePrompt: style.stylePrompt,
    characterStyle: style.characterStyle,
    sceneStyle: style.sceneStyle,
    propStyle: style.propStyle,
    styleNarrative: style.styleNarrative,
    episodeCount: config.episodeCount,
    episodeDuration: config.episodeDuration,
    estimatedDuration: config.episodeCount * config.episodeDuration,
    projectName: project.name,
    updatedAt: now,
    scriptProjectId: project.id,
  };
}
