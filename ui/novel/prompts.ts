// The prompts of the novel page's two runs and the chapter summary. Pure functions: the runs pass
// in what they read from the page and the stores.

import type { Chapter } from './chapters';
import type { NovelSettings } from './settings';

export const CHAPTER_SYSTEM_PROMPT =
  '你是一位顶级小说家。严格规则: 每章不少于3000字, 禁用"仿佛""宛如""如同"等AI词, 禁用"心中涌起一股""难以言喻"等空洞表达, 人物对话要有潜台词。';
export const OUTLINE_SYSTEM_PROMPT = '你是一位顶级小说家兼故事架构师。请生成结构严谨的小说大纲。';
export const BOOK_CHAPTER_SYSTEM_PROMPT =
  '你是一位顶级小说家。严格规则: 每章不少于3000字, 禁用"仿佛""宛如""如同"等AI词。';

export const TEMPERATURE = 0.7;
export const CHAPTER_MAX_TOKENS = 16384;
export const OUTLINE_MAX_TOKENS = 4096;

// Pieces of the user prompts. The separator, the genre label and the style label are shared.
const NUMBER_SEPARATOR = '章: ';
const TITLE_LABEL = '小说标题: ';
const GENRE_LABEL = '\n题材: ';
const STYLE_LABEL = ', 风格: ';
const WORLD_LABEL = '世界观设定:\n';
const CONTEXT_LEAD_IN = '前文概要(';
const CLOSING_INSTRUCTION = '请直接输出本章正文，不要重复章节标题，也不要附加任何说明。';
const OUTLINE_LEAD_IN = '请为这部小说生成完整的故事大纲，包含主线、主要人物与分章梗概。\n小说标题: ';
const CHAPTER_COUNT_LABEL = '\n预计章节数: ';
const BOOK_CHAPTER_LEAD_IN = '请撰写第';
const OUTLINE_LABEL = '\n大纲:\n';

/** The three texts of context the user types beside the chapters. */
export interface NovelContext {
  outline: string;
  characters: string;
  world: string;
}

/** The user prompt of a single-chapter run for `chapter`, with the first three chapters as context. */
export function chapterPrompt(
  chapter: Pick<Chapter, 'order' | 'title'>,
  settings: NovelSettings,
  context: NovelContext,
  chapters: readonly Chapter[],
): string {
  let prompt = `请生成第${chapter.order}${NUMBER_SEPARATOR}${chapter.title}\n\n`;
  if (settings.title) prompt += `${TITLE_LABEL}${settings.title}\n`;
  prompt += `${GENRE_LABEL}${settings.genre}${STYLE_LABEL}${settings.style}\n\n`;
  if (context.outline) prompt += `大纲:\n${context.outline}\n`;
  prompt += '\n';
  if (context.characters) prompt += `人物设定:\n${context.characters}\n`;
  prompt += '\n';
  if (context.world) prompt += `${WORLD_LABEL}${context.world}\n`;
  prompt += '\n\n';
  for (const earlier of chapters.slice(0, 3)) {
    prompt += `${CONTEXT_LEAD_IN}${earlier.title}): ${earlier.summary ?? ''}\n`;
  }
  return prompt + CLOSING_INSTRUCTION;
}

/** The user prompt of a whole-book run's outline. */
export function outlinePrompt(settings: NovelSettings): string {
  return (
    `${OUTLINE_LEAD_IN}${settings.title}\n题材: ${settings.genre}${STYLE_LABEL}${settings.style}` +
    `${CHAPTER_COUNT_LABEL}${settings.chapterCount}`
  );
}

/** The user prompt of chapter `n` of a whole-book run, over the outline that run wrote. */
export function bookChapterPrompt(n: number, settings: NovelSettings, outline: string): string {
  return (
    `${BOOK_CHAPTER_LEAD_IN}${n}${NUMBER_SEPARATOR}${settings.title}` +
    `${GENRE_LABEL}${settings.genre}${STYLE_LABEL}${settings.style}${OUTLINE_LABEL}${outline}`
  );
}

/** The first three sentences of `text`, each ended by "。". */
export function summarizeChapter(text: string): string {
  const sentences = text.split(/[。！？]/).filter((part) => part !== '');
  return `${sentences.slice(0, 3).join('。')}。`;
}
