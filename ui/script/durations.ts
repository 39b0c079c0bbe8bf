// Target screen time per episode for short dramas and AI comic dramas, and what it means for the
// episode prompt: word budgets, beat structure, dialogue limits and how much source an episode may
// read. The budgets rest on 300 characters per minute of screen time, 4 characters per second of
// Chinese voice, and a source 4 times as long as the script made from it.
//
//   const duration = readEpisodeDuration(project.config.episodeDuration);
//   const profile = getDurationProfile(duration, project.config.episodeCount);
//
// Roundings, decided here once for every caller:
// - the lower-bound rule rounds down (a lower word bound never promises more than the time holds);
// - the beat rule rounds up, so any positive duration has at least one beat, and the recommended
//   episode count always holds the whole source (a count rounded to the nearest could fall short
//   and fail the very check that recommended it);
// - "rounded to the nearest" rounds halves up.

export type EpisodeDuration = 120 | 180 | 240 | 300;

/** The durations the script page offers, in seconds, in this order. */
export const episodeDurations: readonly EpisodeDuration[] = [120, 180, 240, 300];

export const DEFAULT_EPISODE_DURATION: EpisodeDuration = 180;

export const durationLabels: Readonly<Record<EpisodeDuration, string>> = Object.freeze({
  120: '2分钟',
  180: '3分钟',
  240: '4分钟',
  300: '5分钟',
});

/** Low and high character count, both included. */
export type WordRange = readonly [low: number, high: number];

export interface BeatStructure {
  readonly hook: number;
  readonly development: number;
  readonly conflict: number;
  readonly turn: number;
  readonly suspense: number;
}

export interface DurationProfileRow {
  readonly scriptWords: WordRange;
  readonly dialogueWords: WordRange;
  readonly visualWords: WordRange;
  readonly beats: number;
  /** The stages need not add up to `beats` (240 s: 14 of 16, 300 s: 16 of 20); both are stated. */
  readonly structure: BeatStructure;
  readonly dialogueMax: number;
  readonly hookWords: number;
  /** Source characters per script character. */
  readonly sourceRatio: number;
  readonly rhythmNote: string;
}

export const durationProfiles: Readonly<Record<EpisodeDuration, DurationProfileRow>> = Object.freeze({
  120: {
    scriptWords: [500, 600],
    dialogueWords: [350, 400],
    visualWords: [150, 200],
    beats: 8,
    structure: { hook: 1, development: 3, conflict: 3, turn: 0, suspense: 1 },
    dialogueMax: 12,
    hookWords: 25,
    sourceRatio: 4,
    rhythmNote: '极快节奏，开场即冲突，一集只讲一件事',
  },
  180: {
    scriptWords: [750, 850],
    dialogueWords: [500, 550],
    visualWords: [250, 300],
    beats: 12,
    structure: { hook: 1, development: 4, conflict: 3, turn: 3, suspense: 1 },
    dialogueMax: 15,
    hookWords: 25,
    sourceRatio: 4,
    rhythmNote: '快节奏，一个完整情节单元',
  },
  240: {
    scriptWords: [1000, 1150],
    dialogueWords: [650, 750],
    visualWords: [350, 400],
    beats: 16,
    structure: { hook: 1, development: 4, conflict: 4, turn: 4, suspense: 1 },
    dialogueMax: 20,
    hookWords: 25,
    sourceRatio: 4,
    rhythmNote: '张弛有度，主线推进中安排一次明确反转',
  },
  300: {
    scriptWords: [1250, 1450],
    dialogueWords: [800, 900],
    visualWords: [450, 550],
    beats: 20,
    structure: { hook: 1, development: 5, conflict: 4, turn: 5, suspense: 1 },
    dialogueMax: 25,
    hookWords: 25,
    sourceRatio: 4,
    rhythmNote: '层层递进，可容纳主副两条线与多次反转',
  },
});

/** Source ratio of a duration without a profile. */
export const DEFAULT_SOURCE_RATIO = 4;

const FORMULA_RHYTHM_NOTE = '按时长均衡分配节奏，每段推进一个情节点';
const HOOK_WORDS = 25;

export interface DurationProfile {
  wordsPerEpisode: WordRange;
  dialogueWords: WordRange;
  visualWords: WordRange;
  rhythmNote: string;
  beats: number;
  dialogueMax: number;
  hookWords: number;
  structure: BeatStructure;
}

export function isEpisodeDuration(value: unknown): value is EpisodeDuration {
  return typeof value === 'number' && (episodeDurations as readonly number[]).includes(value);
}

/**
 * The one reader of a stored or handed-over episode duration: a value outside the offered set
 * (missing, damaged, or from another version) reads as the default. An off-table duration would
 * otherwise reach the prompts through the formula below, where a tiny or non-numeric one gives
 * zero beats and "NaN" or "Infinity" in the text.
 */
export function readEpisodeDuration(value: unknown): EpisodeDuration {
  return isEpisodeDuration(value) ? value : DEFAULT_EPISODE_DURATION;
}

/** "2分钟" for the offered durations; any other duration as its whole minutes, "7分钟". */
export function durationLabel(seconds: number): string {
  return isEpisodeDuration(seconds) ? durationLabels[seconds] : `${Math.round(seconds / 60)}分钟`;
}

export function sourceRatioFor(seconds: number): number {
  return isEpisodeDuration(seconds) ? durationProfiles[seconds].sourceRatio : DEFAULT_SOURCE_RATIO;
}

// The fractions below are applied in whole hundredths: 0.85 × 600 in floating point is just
// under 510, and rounding that down would lose a character.
const lowerBound = (value: number, percent: number): number => Math.floor((value * percent) / 100);
const nearest = (value: number, percent: number): number => Math.round((value * percent) / 100);
const beatRule = (value: number): number => Math.ceil(value);

/**
 * The budgets of one episode of `seconds`. The offered durations come from the table; any other
 * duration is scaled from 300 characters per minute. The episode count does not change the
 * budgets; it is taken so that callers pass what they have.
 */
export function getDurationProfile(seconds: number, _episodeCount?: number): DurationProfile {
  if (isEpisodeDuration(seconds)) {
    const row = durationProfiles[seconds];
    return {
      wordsPerEpisode: row.scriptWords,
      dialogueWords: row.dialogueWords,
      visualWords: row.visualWords,
      rhythmNote: row.rhythmNote,
      beats: row.beats,
      dialogueMax: row.dialogueMax,
      hookWords: row.hookWords,
      structure: row.structure,
    };
  }
  const words = Math.round(seconds * 5); // 300 × minutes
  const low = lowerBound(words, 85);
  const high = nearest(words, 105);
  const minutes = seconds / 60;
  return {
    wordsPerEpisode: [low, high],
    dialogueWords: [lowerBound(low, 65), nearest(high, 65)],
    visualWords: [lowerBound(low, 35), lowerBound(high, 35)],
    rhythmNote: FORMULA_RHYTHM_NOTE,
    beats: beatRule(seconds / 15),
    dialogueMax: Math.round((seconds * 7) / 60),
    hookWords: HOOK_WORDS,
    structure: {
      hook: 1,
      development: Math.ceil(minutes),
      conflict: beatRule(minutes),
      turn: Math.ceil(minutes),
      suspense: 1,
    },
  };
}

export interface CapacityInput {
  episodeDuration: number;
  episodeCount: number;
  /** Length of the whole source text in characters. */
  sourceChars: number;
}

export interface CapacityResult {
  valid: boolean;
  optimalEpisodeCount: number;
}

/**
 * Whether `episodeCount` episodes of the duration can hold the source, and the count that fits it
 * best. Too many episodes for a short source fail as well as too few for a long one.
 */
export function checkEpisodeCapacity({ episodeDuration, episodeCount, sourceChars }: CapacityInput): CapacityResult {
  if (!isEpisodeDuration(episodeDuration)) return { valid: false, optimalEpisodeCount: 1 };
  const profile = durationProfiles[episodeDuration];
  const needed = Math.ceil(sourceChars / profile.sourceRatio);
  const high = profile.scriptWords[1];
  const optimalEpisodeCount = Math.max(1, beatRule(needed / high));
  const overfull = needed > high * episodeCount;
  const oversplit = episodeCount > 1 && episodeCount > 2 * optimalEpisodeCount;
  return { valid: !overfull && !oversplit, optimalEpisodeCount };
}
