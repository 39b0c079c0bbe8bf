// Character-level helpers shared by the storyboard's prompt builders. Lengths and cuts count code
// points, so a cut never leaves half of a surrogate pair in a text that goes to a model.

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
