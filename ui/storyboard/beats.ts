// The shot plan and the beats of one episode, computed locally before a model is asked for the
// episode's 15-second groups. Both feed the storyboard prompts; neither keeps state or fails on
// text input.
//
//   const plan = planShots(episode.duration, is2D);   // 180 s, 2D -> 12 groups x 4 = 48 shots
//   const beats = segmentBeats(episode.content);      // [{ id: 1, type: 'core', ... }, ...]

import { WHITESPACE, firstChars, trimWhitespace } from '../platform/text';

export interface ShotPlan {
  episodeDuration: number;
  /** Number of 15-second groups. */
  groupCount: number;
  /** Narrative shots per group: 4 for a 2D style, 3 otherwise. */
  shotsPerGroup: number;
  totalShots: number;
}

export type BeatType = 'core' | 'atmosphere' | 'transition';

export interface Beat {
  /** Position in the final list, from 1. */
  id: number;
  type: BeatType;
  /** Trimmed screenplay text; merged pieces are joined with line feeds. */
  text: string;
  /** Whole seconds given to the beat. */
  allocatedDuration: number;
  /** The text with whitespace runs folded to one space, cut to SUMMARY_LENGTH characters. */
  summary: string;
}

export const GROUP_SECONDS = 15;
export const SUMMARY_LENGTH = 80;

/** Seconds above which a beat is split into 15-second parts. */
const LONG_BEAT_SECONDS = 15;

/** Round x = num / den to the nearest whole number, halves upward, without floating error. */
function roundHalfUp(num: number, den: number): number {
  return Math.floor((2 * num + den) / (2 * den));
}

/**
 * The rounding of the surprise-core and transition rows of the seconds table. Pinned to the same
 * rounding as the other rows (nearest, halves upward), so a beat's seconds never depend on which
 * row it fell in for a fraction of a second.
 */
const roundOpenRow = roundHalfUp;

/**
 * Transition beats are capped at this many seconds (a minimum, not a floor): a transition is
 * connective tissue, and a long cut-to shouldn't outweigh the plot around it. With the cap no
 * transition beat exceeds LONG_BEAT_SECONDS, so only `splitLongBeat` callers outside
 * `segmentBeats` ever see one split.
 */
export const TRANSITION_MAX_SECONDS = 8;

export function planShots(episodeDuration: number, is2D: boolean): ShotPlan {
  // A duration that is not a positive number (a damaged stored episode) plans no groups.
  const groupCount =
    Number.isFinite(episodeDuration) && episodeDuration > 0 ? Math.floor(episodeDuration / GROUP_SECONDS + 0.5) : 0;
  const shotsPerGroup = is2D ? 4 : 3;
  return { episodeDuration, groupCount, shotsPerGroup, totalShots: groupCount * shotsPerGroup };
}

/** Counts the code points in U+4E00..U+9FA5 and the ASCII letters and digits of `text`. */
export function countContentChars(text: string): number {
  let count = 0;
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    if (
      (code >= 0x4e00 && code <= 0x9fa5) ||
      (code >= 0x30 && code <= 0x39) ||
      (code >= 0x41 && code <= 0x5a) ||
      (code >= 0x61 && code <= 0x7a)
    ) {
      count += 1;
    }
  }
  return count;
}

const TRANSITION_WORDS = ['切至', '淡入', '淡出', '叠化', '闪回', '转场', '片刻之后', '与此同时', '不多时'];
const SPEECH_WORDS = ['对话', '台词', '说', '道', '问', '答'];
const ATMOSPHERE_WORDS = ['环境', '光', '影', '气氛', '氛围', '声', '音', '风', '雨', '雪', '雾'];
const SURPRISE_WORDS = ['突然', '猛地', '赫然', '一惊', '愣住', '呆住', '回头', '转身', '扭头'];
const ACTION_WORDS = ['出手', '拔', '举', '砸', '扑', '跪', '站起', '坐下', '推门', '进来', '离开', '走'];

/** An atmosphere beat has fewer counted characters than this. */
const ATMOSPHERE_MAX_CHARS = 40;

const containsAny = (text: string, words: readonly string[]) => words.some((word) => text.includes(word));

export function classifyBeat(text: string): BeatType {
  if (containsAny(text, TRANSITION_WORDS)) return 'transition';
  if (
    countContentChars(text) < ATMOSPHERE_MAX_CHARS &&
    !containsAny(text, SPEECH_WORDS) &&
    containsAny(text, ATMOSPHERE_WORDS)
  ) {
    return 'atmosphere';
  }
  return 'core';
}

/** Whole seconds for a beat of `text` and `type`; an unknown type is timed as atmosphere. */
export function beatSeconds(text: string, type: string): number {
  const n = countContentChars(text);
  if (type === 'core') {
    const seconds = containsAny(text, SURPRISE_WORDS) ? 12 + roundOpenRow(2 * n, 100) : 8 + roundHalfUp(2 * n, 100);
    return Math.min(seconds, 15);
  }
  if (type === 'transition') return Math.min(5 + roundOpenRow(15 * n, 1000), TRANSITION_MAX_SECONDS);
  return Math.min(5 + roundHalfUp(n, 100), 8);
}

const WHITESPACE_RUN = new RegExp(`${WHITESPACE}+`, 'gu');

function makeBeat(id: number, text: string): Beat {
  const type = classifyBeat(text);
  return {
    id,
    type,
    text,
    allocatedDuration: beatSeconds(text, type),
    summary: firstChars(text.replace(WHITESPACE_RUN, ' '), SUMMARY_LENGTH),
  };
}

const SENTENCE_END = /[。！？]/;
const LINE_END_SENTENCE = new RegExp(`[。！？]${WHITESPACE}*$`, 'u');

/**
 * Splits a beat longer than 15 seconds into about 15-second parts at line feeds, preferring a line
 * that ends a sentence or holds an action within three lines before the even cut. Each part is a
 * new beat typed and timed from its own text; the parts carry the beat's id (`segmentBeats`
 * renumbers them) and are not split again.
 */
export function splitLongBeat(beat: Beat): Beat[] {
  if (beat.allocatedDuration <= LONG_BEAT_SECONDS) return [beat];
  const parts = Math.ceil(beat.allocatedDuration / LONG_BEAT_SECONDS);
  const lines = beat.text.split('\n');
  const total = countContentChars(beat.text);
  const qualifies = (line: string) => containsAny(line, ACTION_WORDS) || LINE_END_SENTENCE.test(line);

  const cuts: number[] = [];
  let running = 0;
  lines.forEach((line, v) => {
    running += countContentChars(line);
    // running >= total / parts * (cuts + 1), in whole numbers.
    if (running * parts < total * (cuts.length + 1)) return;
    let cut = v;
    for (let back = v; back >= Math.max(0, v - 3); back -= 1) {
      if (qualifies(lines[back])) {
        cut = back;
        break;
      }
    }
    if (!cuts.includes(cut) && cut !== lines.length - 1) cuts.push(cut);
  });

  const texts: string[] = [];
  let from = 0;
  for (const cut of cuts) {
    texts.push(trimWhitespace(lines.slice(from, cut + 1).join('\n')));
    from = cut + 1;
  }
  texts.push(trimWhitespace(lines.slice(from).join('\n')));
  const pieces = texts.filter((text) => text !== '');
  return pieces.length === 0 ? [beat] : pieces.map((text) => makeBeat(beat.id, text));
}

const SCENE_HEADING = /场\d+[：:]/g;
const NUMBERED_HEADING_HINT = new RegExp(`【场景\\d|场\\d|\\d+\\.${WHITESPACE}*【`, 'u');
const NUMBERED_HEADING_CUT = new RegExp(`\\n(?=\\d+\\.${WHITESPACE}*【)`, 'u');
const BLANK_LINE = new RegExp(`\\n${WHITESPACE}*\\n`, 'u');

function nonEmptyTrimmed(parts: string[]): string[] {
  return parts.map(trimWhitespace).filter((part) => part !== '');
}

function sceneSegments(text: string): string[] {
  const headings = [...text.matchAll(SCENE_HEADING)].map((match) => match.index);
  if (headings.length >= 2) {
    // Text before the first heading belongs to no scene.
    return headings.map((start, i) => trimWhitespace(text.slice(start, headings[i + 1])));
  }
  if (NUMBERED_HEADING_HINT.test(text)) return nonEmptyTrimmed(text.split(NUMBERED_HEADING_CUT));
  return nonEmptyTrimmed(text.split(BLANK_LINE));
}

/** Sentences end after 。！？; in very long segments a line feed after the mark stands alone. */
function sentences(segment: string, lineFeedsApart: boolean): string[] {
  const result: string[] = [];
  let current = '';
  for (let i = 0; i < segment.length; i += 1) {
    current += segment[i];
    if (!SENTENCE_END.test(segment[i])) continue;
    result.push(current);
    current = '';
    if (lineFeedsApart && segment[i + 1] === '\n') {
      result.push('\n');
      i += 1;
    }
  }
  if (current !== '') result.push(current);
  return result;
}

const SHORT_SEGMENT_CHARS = 60;
const VERY_LONG_SEGMENT_CHARS = 200;
const PIECE_CHARS = 80;
const MERGE_BELOW_CHARS = 20;

function segmentPieces(segment: string): string[] {
  const size = countContentChars(segment);
  if (size <= SHORT_SEGMENT_CHARS) return [segment];
  const pieces: string[] = [];
  // A running piece can trim to nothing (a lone line feed); it is dropped rather than becoming an
  // empty beat or a stray line feed on the previous one.
  const emit = (piece: string) => {
    const trimmed = trimWhitespace(piece);
    if (trimmed !== '') pieces.push(trimmed);
  };
  let running = '';
  for (const sentence of sentences(segment, size > VERY_LONG_SEGMENT_CHARS)) {
    if (running !== '' && countContentChars(running) + countContentChars(sentence) > PIECE_CHARS) {
      emit(running);
      running = sentence;
    } else {
      running += sentence;
    }
  }
  emit(running);
  return pieces;
}

export function segmentBeats(text: string): Beat[] {
  const trimmed = trimWhitespace(text);
  if (trimmed === '') return [];
  const merged: string[] = [];
  for (const piece of sceneSegments(trimmed).flatMap(segmentPieces)) {
    if (merged.length > 0 && countContentChars(piece) < MERGE_BELOW_CHARS) {
      merged[merged.length - 1] += `\n${piece}`;
    } else {
      merged.push(piece);
    }
  }
  return merged
    .flatMap((piece) => splitLongBeat(makeBeat(0, piece)))
    .map((beat, i) => ({ ...beat, id: i + 1 }));
}
