// Character-level helpers for texts that go to a model or a store. Lengths and cuts count code
// points, so a cut never leaves half of a surrogate pair behind.

/** The number of code points of `text`. */
export function charLength(text: string): number {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

/** The first `count` code points of `text` (all of it when it is shorter). */
export function firstChars(text: string, count: number): string {
  if (text.length <= count) return text;
  let end = 0;
  let taken = 0;
  for (const char of text) {
    if (taken === count) break;
    end += char.length;
    taken += 1;
  }
  return text.slice(0, end);
}

/** Unicode whitespace (the ideographic space U+3000 included), for building patterns. */
export const WHITESPACE = '\\p{White_Space}';

const EDGE_WHITESPACE = new RegExp(`^${WHITESPACE}+|${WHITESPACE}+$`, 'gu');

/** `text` without Unicode whitespace at either end. */
export function trimWhitespace(text: string): string {
  return text.replace(EDGE_WHITESPACE, '');
}

/** The last `count` code points of `text` (all of it when it is shorter). */
export function lastChars(text: string, count: number): string {
  if (text.length <= count) return text;
  const chars = Array.from(text);
  return chars.length <= count ? text : chars.slice(chars.length - count).join('');
}
