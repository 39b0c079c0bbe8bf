// The novel runs' prompts against golden files (exact bytes, no line feed at the end), and the
// chapter summary.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Chapter } from '../../../ui/novel/chapters';
import {
  BOOK_CHAPTER_SYSTEM_PROMPT,
  bookChapterPrompt,
  CHAPTER_SYSTEM_PROMPT,
  chapterPrompt,
  OUTLINE_SYSTEM_PROMPT,
  outlinePrompt,
  summarizeChapter,
} from '../../../ui/novel/prompts';
import { defaultNovelSettings } from '../../../ui/novel/settings';

const golden = (name: string) => readFileSync(join(import.meta.dirname, '../../fixtures/novel', name), 'utf8');

const settings = { title: '星海孤舟', genre: '科幻', style: '暗黑', chapterCount: 12 };
const chapters: Chapter[] = [
  { id: 'a', order: 1, title: '第1章', content: 'x', status: 'ai_generated', summary: '舰队在雨夜启航。' },
  { id: 'b', order: 2, title: '第2章', content: '', status: 'draft' },
  { id: 'c', order: 3, title: '第3章', content: 'y', status: 'reviewed', summary: '她回到了港口。' },
  { id: 'd', order: 4, title: '第4章', content: 'z', status: 'ai_generated', summary: '不应出现。' },
];

describe('prompts', () => {
  it('keep the system prompts with their ASCII quotation marks and punctuation', () => {
    expect(CHAPTER_SYSTEM_PROMPT).toBe(
      '你是一位顶级小说家。严格规则: 每章不少于3000字, 禁用"仿佛""宛如""如同"等AI词, 禁用"心中涌起一股""难以言喻"等空洞表达, 人物对话要有潜台词。',
    );
    expect(OUTLINE_SYSTEM_PROMPT).toBe('你是一位顶级小说家兼故事架构师。请生成结构严谨的小说大纲。');
    expect(BOOK_CHAPTER_SYSTEM_PROMPT).toBe('你是一位顶级小说家。严格规则: 每章不少于3000字, 禁用"仿佛""宛如""如同"等AI词。');
  });

  it('write a chapter with every context filled, the first three chapters as its lead-in', () => {
    const context = { outline: '第一幕：启航\n第二幕：风暴', characters: '林舟：船长，沉默寡言', world: '人类殖民星海的第三个世纪' };
    expect(chapterPrompt(chapters[3], settings, context, chapters)).toBe(golden('chapter-filled.txt'));
  });

  it('write a first chapter with nothing filled in', () => {
    const empty = { outline: '', characters: '', world: '' };
    expect(chapterPrompt({ order: 1, title: '第1章' }, defaultNovelSettings(), empty, [])).toBe(golden('chapter-empty.txt'));
  });

  it('write the outline and a chapter of a whole-book run', () => {
    expect(outlinePrompt(settings)).toBe(golden('book-outline.txt'));
    expect(bookChapterPrompt(3, settings, '一、启航\n二、风暴')).toBe(golden('book-chapter.txt'));
  });
});

describe('summarizeChapter', () => {
  it.each([
    ['four sentences, ！ ？ 。 。', '他来了！你是谁？我是风。风停了。', '他来了。你是谁。我是风。'],
    ['no sentence mark', '雨一直下', '雨一直下。'],
    ['empty parts dropped', '。。啊！！？好。', '啊。好。'],
    ['an unfinished last sentence counts', '一。二。三', '一。二。三。'],
  ])('%s', (_, text, summary) => {
    expect(summarizeChapter(text)).toBe(summary);
  });
});
