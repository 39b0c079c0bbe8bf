// One episode's request made from a run's snapshot: the duration's budget, the style's texts, the
// format of the script type and the prompts built from them.
import { durationLabel, durationLabels, getDurationProfile, readEpisodeDuration, sourceRatioFor } from './durations';
import { buildScreenplayFormat } from './formats';
import type { StyleTexts } from './handoff';
import { buildEpisodePrompts, wordLimit, type EpisodeBudget } from './prompts';
import type { EpisodeRequest, RunSnapshot } from './run';
import {
  getStyleCharacter,
  getStyleName,
  getStyleNarrative,
  getStyleProp,
  getStylePrompt,
  getStyleScene,
} from './styles';

/** The budget of one episode of a stored duration (kept to the offered durations). */
export function episodeBudget(seconds: number, total: number): EpisodeBudget {
  const duration = readEpisodeDuration(seconds);
  return {
    ...getDurationProfile(duration, total),
    sourceRatio: sourceRatioFor(duration),
    label: durationLabels[duration] ?? '',
    minutesLabel: durationLabel(duration),
  };
}

/** The style registry's texts of a style id, as the prompts and the storyboard hand-off use them. */
export function styleTextsOf(styleId: string | null): StyleTexts {
  return {
    styleName: getStyleName(styleId),
    stylePrompt: getStylePrompt(styleId),
    characterStyle: getStyleCharacter(styleId),
    sceneStyle: getStyleScene(styleId),
    propStyle: getStyleProp(styleId),
    styleNarrative: getStyleNarrative(styleId),
  };
}

export function episodeRequest(
  snapshot: RunSnapshot,
  episode: number,
  lockedNames: readonly string[],
  previousText: string,
): EpisodeRequest {
  const { config } = snapshot;
  const budget = episodeBudget(config.episodeDuration, config.episodeCount);
  const style = styleTextsOf(config.selectedStyle);
  const prompts = buildEpisodePrompts({
    episode,
    total: config.episodeCount,
    source: snapshot.source,
    sourceMode: config.sourceMode,
    scriptType: config.scriptType,
    aspectRatio: config.aspectRatio,
    budget,
    styleName: style.styleName,
    styleNarrative: style.styleNarrative,
    formatText: buildScreenplayFormat(config.scriptType),
    lockedNames,
    previousText,
  });
  return { ...prompts, wordLimit: wordLimit(budget) };
}
