// Text helpers of the script tool: cuts by length never split a character (platform/text counts
// code points).
import { charLength, firstChars } from '../platform/text';

/** `text` cut to `n` characters followed by "…" when it is longer. */
export function shortened(text: string, n: number): string {
  return charLength(text) > n ? `${firstChars(text, n)}…` : text;
}

/** Line ends of a text file as line feeds: CRLF and lone CR become LF. */
export function withLineFeeds(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}
