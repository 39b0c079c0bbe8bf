// What a project adapts: the novel written on the novel page, a typed idea, or an uploaded text
// file. The novel list is made anew from the chapter store every time the page draws.
import type { ScriptConfig } from './records';
import { AUTO_NAME_LIMIT } from './projects';
import { shortened, withLineFeeds } from './text';

export interface NovelEntry {
  id: string;
  title: string;
  /** The type word shown beside the title. */
  kind: string;
  content: string;
}

export const NOVEL_ENTRY_ID = 'novel-chapters';
export const NOVEL_ENTRY_KIND = '小说';

/** The chapter fields the novel entry is made from. */
export interface ChapterText {
  title: string;
  content: string;
}

/**
 * The novel list: one entry for a non-empty chapter list, titled after its first chapter without
 * 第 and 章, holding every chapter's text in stored order, separated by blank lines.
 */
export function novelEntries(chapters: readonly ChapterText[]): NovelEntry[] {
  if (chapters.length === 0) return [];
  return [
    {
      id: NOVEL_ENTRY_ID,
      title: chapters[0].title.replace(/[第章]/g, ''),
      kind: NOVEL_ENTRY_KIND,
      content: chapters.map((c) => c.content).join('\n\n'),
    },
  ];
}

/** An uploaded text file, held by the page while it is loaded. */
export interface Upload {
  name: string;
  text: string;
}

/** The source text of a configuration: the chosen novel's, else the upload's or the idea text. */
export function sourceTextOf(config: ScriptConfig, novels: readonly NovelEntry[], upload: Upload | null): string {
  if (config.sourceMode === 'novel') return novels.find((n) => n.id === config.selectedNovelId)?.content ?? '';
  return upload ? upload.text : config.ideaText;
}

/** A file's text as the page uses it: line ends as line feeds, so its paragraphs are found. */
export async function readUpload(file: Pick<File, 'name' | 'text'>): Promise<Upload> {
  return { name: file.name, text: withLineFeeds(await file.text()) };
}

/** The name a project made from the file would get: the file name without its last extension. */
export function nameFromFileName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return shortened(dot >= 0 ? fileName.slice(0, dot) : fileName, AUTO_NAME_LIMIT);
}

type WithAutoName = { __autoProjectName?: string | null };

/** The name waiting for the next new project; kept on the window so it survives leaving the page. */
export function pendingAutoName(): string | null {
  if (typeof window === 'undefined') return null;
  return (window as WithAutoName).__autoProjectName ?? null;
}

export function setPendingAutoName(name: string | null): void {
  if (typeof window === 'undefined') return;
  (window as WithAutoName).__autoProjectName = name;
}
