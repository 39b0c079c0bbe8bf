// The outline-to-novel page's rules. The page generates nothing: its button only shows a running
// state for a moment.

export type SourceMode = 'paste' | 'upload';
export type LengthKind = 'long' | 'short' | 'micro';

export interface ListedNovel {
  id: string;
  title: string;
  type: string;
  updatedAt: string;
}

export const LISTED_NOVELS: readonly ListedNovel[] = [
  { id: '1', title: '星河尽头的守灯人', type: '玄幻', updatedAt: '2026-06-28' },
  { id: '2', title: '逆风者', type: '悬疑', updatedAt: '2026-06-15' },
];

export const LENGTH_KINDS: readonly { kind: LengthKind; label: string }[] = [
  { kind: 'long', label: '长篇小说' },
  { kind: 'short', label: '短篇小说' },
  { kind: 'micro', label: '微小说' },
];

/** How long the button shows its running state. */
export const RUNNING_MS = 1500;

/** The text of a listed novel in the select. */
export function novelOptionText(novel: ListedNovel): string {
  return `${novel.title}（${novel.type}）`;
}

/** Whether the page has something to start from: a pasted outline that is not blank, or a chosen novel. */
export function hasInput(mode: SourceMode, outline: string, chosenNovel: string): boolean {
  return mode === 'paste' ? outline.trim() !== '' : chosenNovel !== '';
}
