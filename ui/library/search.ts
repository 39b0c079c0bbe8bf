// The search rule both library pages share: a blank search keeps everything; otherwise an entry
// stays when one of its texts, in lower case, contains the search text in lower case.
import { trimWhitespace } from '../platform/text';

/** Whether `query` is blank (empty or only whitespace, the ideographic space included). */
export function isBlankSearch(query: string): boolean {
  return trimWhitespace(query) === '';
}

/** Whether an entry with these `texts` passes the search `query`. */
export function matchesSearch(texts: readonly string[], query: string): boolean {
  if (isBlankSearch(query)) return true;
  const needle = query.toLowerCase();
  return texts.some((text) => text.toLowerCase().includes(needle));
}
