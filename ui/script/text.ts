// Cuts of text by length that never split a character: lengths count UTF-16 units, as `length`
// does, but a cut that would fall inside a surrogate pair moves to the pair's edge, so no lone
// surrogate reaches a request or the store.

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/** The first `n` units of `text`, one fewer when the last would be half a pair. */
export function headChars(text: string, n: number): string {
  if (n >= text.length) return text;
  if (n <= 0) return '';
  const end = isHighSurrogate(text.charCodeAt(n - 1)) && isLowSurrogate(text.charCodeAt(n)) ? n - 1 : n;
  return text.slice(0, end);
}

/** The last `n` units of `text`, one fewer when the first would be half a pair. */
export function tailChars(text: string, n: number): string {
  if (n >= text.length) return text;
  if (n <= 0) return '';
  const start = text.length - n;
  const begin = isLowSurrogate(text.charCodeAt(start)) && isHighSurrogate(text.charCodeAt(start - 1)) ? start + 1 : start;
  return text.slice(begin);
}

/** `text` cut to `n` units followed by "…" when it is longer. */
export function shortened(text: string, n: number): string {
  return text.length > n ? `${headChars(text, n)}…` : text;
}

/** Line ends of a text file as line feeds: CRLF and lone CR become LF. */
export function withLineFeeds(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}
