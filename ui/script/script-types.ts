// The four script types a project can be written as, and how many episodes each may have.
import type { ScriptType } from './records';

export interface ScriptTypeInfo {
  key: ScriptType;
  label: string;
  desc: string;
  /** Episodes at most, unless the settings give another number. */
  max: number;
  /**
   * Whether the duration buttons apply, each episode adapts its own slice of the source, and the
   * episode prompt takes the slicing form.
   */
  supportsDuration: boolean;
}

export const scriptTypes: readonly ScriptTypeInfo[] = [
  { key: 'movie', label: '电影', desc: '90-120分钟', max: 1, supportsDuration: false },
  { key: 'tv', label: '电视剧', desc: '多集连续剧', max: 60, supportsDuration: false },
  { key: 'short', label: '短剧', desc: '竖屏快节奏', max: 100, supportsDuration: true },
  { key: 'comic', label: 'AI漫剧', desc: '动态漫画分集', max: 50, supportsDuration: true },
];

export function scriptTypeInfo(type: ScriptType): ScriptTypeInfo {
  return scriptTypes.find((t) => t.key === type) ?? scriptTypes[0];
}

/** Stored episode limits by type, as the settings record gives them (missing when none). */
export type EpisodePresets = Partial<Record<ScriptType, { maxEpisodes: number }>> | null;

/**
 * The most episodes a project of `type` may have: a stored non-zero limit of the settings, else
 * the table's, and never less than 1.
 */
export function maxEpisodesFor(type: ScriptType, presets: EpisodePresets): number {
  const stored = presets?.[type]?.maxEpisodes;
  const max = typeof stored === 'number' && Number.isFinite(stored) && stored !== 0 ? stored : scriptTypeInfo(type).max;
  return Math.max(1, Math.floor(max));
}
