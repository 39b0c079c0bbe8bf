import { describe, expect, it } from 'vitest';
import {
  checkEpisodeCapacity,
  durationLabel,
  durationLabels,
  episodeDurations,
  getDurationProfile,
  readEpisodeDuration,
  sourceRatioFor,
} from '../../../ui/script/durations';

describe('getDurationProfile', () => {
  // seconds, words, dialogue, visual, beats, [hook, development, conflict, turn, suspense], dialogueMax
  it.each([
    [120, [500, 600], [350, 400], [150, 200], 8, [1, 3, 3, 0, 1], 12],
    [180, [750, 850], [500, 550], [250, 300], 12, [1, 4, 3, 3, 1], 15],
    [240, [1000, 1150], [650, 750], [350, 400], 16, [1, 4, 4, 4, 1], 20],
    [300, [1250, 1450], [800, 900], [450, 550], 20, [1, 5, 4, 5, 1], 25],
    // Off the table: 300 characters a minute, 0.85 to 1.05 of it.
    [60, [255, 315], [165, 205], [89, 110], 4, [1, 1, 1, 1, 1], 7],
    [100, [425, 525], [276, 341], [148, 183], 7, [1, 2, 2, 2, 1], 12],
    [120.5, [512, 633], [332, 411], [179, 221], 9, [1, 3, 3, 3, 1], 14],
    [600, [2550, 3150], [1657, 2048], [892, 1102], 40, [1, 10, 10, 10, 1], 70],
    [7, [29, 37], [18, 24], [10, 12], 1, [1, 1, 1, 1, 1], 1],
  ])('%s s', (seconds, words, dialogue, visual, beats, [hook, development, conflict, turn, suspense], dialogueMax) => {
    const profile = getDurationProfile(seconds, 3);
    expect(profile).toMatchObject({
      wordsPerEpisode: words,
      dialogueWords: dialogue,
      visualWords: visual,
      beats,
      dialogueMax,
      hookWords: 25,
      structure: { hook, development, conflict, turn, suspense },
    });
    expect(profile.rhythmNote).not.toBe('');
  });

  it('gives 180 s its fixed rhythm note, and every offered duration a note of its own', () => {
    expect(getDurationProfile(180).rhythmNote).toBe('快节奏，一个完整情节单元');
    const notes = [...episodeDurations, 90].map((seconds) => getDurationProfile(seconds).rhythmNote);
    expect(new Set(notes).size).toBe(5);
  });
});

describe('readEpisodeDuration', () => {
  it.each([
    [120, 120],
    [300, 300],
    [180, 180],
    [0, 180],
    [5, 180],
    [-120, 180],
    [200, 180],
    [Number.NaN, 180],
    [Number.POSITIVE_INFINITY, 180],
    ['240', 180],
    [null, 180],
    [undefined, 180],
    [{}, 180],
  ])('%s reads as %s', (stored, expected) => {
    expect(readEpisodeDuration(stored)).toBe(expected);
  });

  it('keeps every prompt number finite and every beat count positive', () => {
    for (const stored of [0, 1, Number.NaN, -5, 1e9, 'x']) {
      const profile = getDurationProfile(readEpisodeDuration(stored));
      const [low, high] = profile.wordsPerEpisode;
      const perBeat = Math.round((low + high) / 2 / profile.beats);
      expect(profile.beats).toBeGreaterThan(0);
      expect(Number.isFinite(perBeat)).toBe(true);
    }
  });
});

describe('labels and source ratio', () => {
  it('labels the offered durations and rounds any other to whole minutes', () => {
    expect(episodeDurations.map((seconds) => durationLabels[seconds])).toEqual(['2分钟', '3分钟', '4分钟', '5分钟']);
    expect([durationLabel(180), durationLabel(90), durationLabel(100), durationLabel(420)]).toEqual([
      '3分钟',
      '2分钟',
      '2分钟',
      '7分钟',
    ]);
    expect([sourceRatioFor(240), sourceRatioFor(77)]).toEqual([4, 4]);
  });
});

describe('checkEpisodeCapacity', () => {
  // duration, episodes, source characters, valid, recommended
  it.each([
    [180, 1, 3400, true, 1],
    [180, 5, 40000, false, 12],
    [120, 10, 2000, false, 1],
    [180, 12, 40000, true, 12],
    [180, 24, 40000, true, 12],
    [180, 25, 40000, false, 12],
    [120, 1, 0, true, 1],
    [120, 2, 0, true, 1],
    [120, 3, 0, false, 1],
    [300, 2, 5804, true, 2],
    [300, 1, 5804, false, 2],
    [300, 2, 5800, true, 1],
    // 4,800 characters need 1,200: more than one 180-second episode holds, so the count is 2.
    [180, 1, 4800, false, 2],
    [180, 2, 4800, true, 2],
    // Durations off the table have no profile.
    [200, 1, 1000, false, 1],
    [0, 1, 1000, false, 1],
    [Number.NaN, 1, 1000, false, 1],
  ])('%s s × %s episodes for %s characters: %s, recommends %s', (episodeDuration, episodeCount, sourceChars, valid, optimal) => {
    expect(checkEpisodeCapacity({ episodeDuration, episodeCount, sourceChars })).toEqual({
      valid,
      optimalEpisodeCount: optimal,
    });
  });

  it('always passes its own recommendation', () => {
    for (const episodeDuration of episodeDurations) {
      for (let sourceChars = 0; sourceChars <= 60000; sourceChars += 137) {
        const { optimalEpisodeCount } = checkEpisodeCapacity({ episodeDuration, episodeCount: 1, sourceChars });
        expect(checkEpisodeCapacity({ episodeDuration, episodeCount: optimalEpisodeCount, sourceChars }).valid).toBe(true);
      }
    }
  });
});
