// "@" mentions in the shot text: typing "@" and part of a name offers the image nodes connected to
// the shot; choosing one writes "@[name]", which tells the video prompt which reference image a
// field speaks of.
//
//   const query = mentionQuery(text, caret);            // "门" after "…@门", else null
//   const { text, caret } = insertMention(text, caret, '门口');

import type { ImageNode } from './types';

// "@" and what follows it up to the caret: no white space, no "@", and no brackets, so a finished
// "@[name]" right before the caret opens nothing.
const OPEN_MENTION = /@([^\s@[\]]*)$/u;

/** The typed part of the mention the caret stands in, or null when it stands in none. */
export function mentionQuery(text: string, caret: number): string | null {
  const match = OPEN_MENTION.exec(text.slice(0, caret));
  return match ? match[1] : null;
}

/** The image nodes connected to the shot (their image among its references) whose name holds `query`. */
export function mentionCandidates(
  imageNodes: readonly ImageNode[],
  referenceImages: readonly string[],
  query: string,
): ImageNode[] {
  const wanted = query.toLowerCase();
  const connected = new Set(referenceImages);
  return imageNodes.filter((node) => connected.has(node.imageUrl) && node.name.toLowerCase().includes(wanted));
}

export const mentionMark = (name: string) => `@[${name}]`;

/** The text with the open mention before the caret replaced by "@[name]", and the caret after it. */
export function insertMention(text: string, caret: number, name: string): { text: string; caret: number } {
  const at = text.slice(0, caret).lastIndexOf('@');
  if (at < 0) return { text, caret };
  const mark = mentionMark(name);
  return { text: text.slice(0, at) + mark + text.slice(caret), caret: at + mark.length };
}
