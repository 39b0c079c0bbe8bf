// The novel page's runs against a scripted adapter on a fake clock: what reaches the chapter
// store and when, stops, failures, and runs that overlap a stop.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AdapterConfig } from '../../../ui/ai/types';
import { CHAPTERS_KEY, createChapterStore, type Chapter } from '../../../ui/novel/chapters';
import {
  BOOK_CHAPTER_SYSTEM_PROMPT,
  CHAPTER_SYSTEM_PROMPT,
  OUTLINE_SYSTEM_PROMPT,
} from '../../../ui/novel/prompts';
import { CHAPTER_PAUSE_MS, createNovelRun, STORAGE_FULL_MESSAGE, type NovelRun } from '../../../ui/novel/run';
import { createNovelSettingsStore, NOVEL_SETTINGS_KEY } from '../../../ui/novel/settings';
import { NO_ENABLED_MODEL } from '../../../ui/settings/record';
import { memoryStorage, type MemoryStorage } from '../support/memory-storage';
import { FakeAdapter, handChapter, PIECE_MS, type Script } from './support';

const FRAME_MS = 16;
const CONFIG: AdapterConfig = { adapter: 'deepseek', name: 'DeepSeek', apiKey: 'k', endpoint: 'http://x', model: 'deepseek-v4-flash' };
const CONTEXT = { outline: '大纲', characters: '', world: '' };

interface Rig {
  run: NovelRun;
  adapter: FakeAdapter;
  storage: MemoryStorage;
  alerts: string[];
  outlines: string[];
  started: string[];
  chapters(): Chapter[];
}

function rig(
  scripts: Script[],
  { chapters = [] as Chapter[], settings = {} as Record<string, unknown>, readModel = async () => CONFIG } = {},
): Rig {
  const storage = memoryStorage({
    [CHAPTERS_KEY]: JSON.stringify(chapters),
    [NOVEL_SETTINGS_KEY]: JSON.stringify({ title: '星海', chapterCount: 2, ...settings }),
  });
  const adapter = new FakeAdapter(scripts);
  const alerts: string[] = [];
  const run = createNovelRun({
    chapters: createChapterStore(storage),
    settings: createNovelSettingsStore(storage),
    readModel,
    createAdapter: () => adapter,
    alert: (message) => alerts.push(message),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    nextFrame: (callback) => {
      const timer = setTimeout(callback, FRAME_MS);
      return () => clearTimeout(timer);
    },
  });
  const outlines: string[] = [];
  const started: string[] = [];
  run.listen({ outline: (text) => outlines.push(text), chapterStarted: (id) => started.push(id) });
  return {
    run,
    adapter,
    storage,
    alerts,
    outlines,
    started,
    chapters: () => JSON.parse(storage.items.get(CHAPTERS_KEY) ?? '[]') as Chapter[],
  };
}

const manual = handChapter;

const later = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('a single-chapter run', () => {
  it('stopped after two pieces keeps their text with a summary, marked as written by the model', async () => {
    const r = rig([{ pieces: ['风起了。', '他走进雨里！', '不该出现'] }], { chapters: [manual('a', 1)] });
    const done = r.run.generateCurrentChapter('a', CONTEXT);
    expect(r.run.state()).toEqual({ running: true, chapterId: null });
    await later(2 * PIECE_MS + 1);
    expect(r.run.state()).toEqual({ running: true, chapterId: 'a' });
    r.run.stopGeneration();
    expect(r.run.state().running).toBe(false);
    await done;
    expect(r.chapters()).toEqual([
      { ...manual('a', 1), content: '风起了。他走进雨里！', summary: '风起了。他走进雨里。', status: 'ai_generated' },
    ]);
    expect(r.alerts).toEqual([]);
    await later(100);
    expect(r.adapter.released).toBe(1);
    expect(r.adapter.requests).toEqual([
      {
        model: 'deepseek-v4-flash',
        temperature: 0.7,
        maxTokens: 16384,
        systemPrompt: CHAPTER_SYSTEM_PROMPT,
        userPrompt: expect.stringContaining('请生成第1章: 第1章'),
      },
    ]);
  });

  it('shows the streamed text in the store while it arrives', async () => {
    const r = rig([{ pieces: ['一', '二', '三'] }], { chapters: [manual('a', 1)] });
    const done = r.run.generateCurrentChapter('a', CONTEXT);
    // The first piece at 10 ms asks for a frame at 26 ms, by when the second piece came too.
    await later(PIECE_MS + FRAME_MS - 1);
    expect(r.chapters()[0].content).toBe('');
    await later(2);
    expect(r.chapters()[0]).toMatchObject({ content: '一二', status: 'generating' });
    await later(1000);
    await done;
    expect(r.chapters()[0]).toMatchObject({ content: '一二三', status: 'ai_generated', summary: '一二三。' });
  });

  it.each([
    ['with a message', new Error('网络连接中断，生成失败'), '生成失败：网络连接中断，生成失败'],
    ['without one', new Error(''), '生成失败：模型没有给出原因，请检查模型设置后重试'],
  ])('failing after one piece keeps that piece as streaming text and tells why (%s)', async (_, fail, alert) => {
    const r = rig([{ pieces: ['残篇'], fail }], { chapters: [manual('a', 1)] });
    const done = r.run.generateCurrentChapter('a', CONTEXT);
    await later(1000);
    await done;
    expect(r.chapters()).toEqual([{ ...manual('a', 1), content: '残篇', status: 'generating' }]);
    expect(r.alerts).toEqual([alert]);
    expect(r.run.state().running).toBe(false);
  });

  it('without an enabled model tells so and writes nothing', async () => {
    const r = rig([], {
      chapters: [manual('a', 1)],
      readModel: () => Promise.reject(new Error(NO_ENABLED_MODEL)),
    });
    await r.run.generateCurrentChapter('a', CONTEXT);
    await r.run.generateWholeBook();
    expect(r.alerts).toEqual([`生成失败：${NO_ENABLED_MODEL}`, `生成失败：${NO_ENABLED_MODEL}`]);
    expect(r.storage.writes).toEqual([]);
    expect(r.adapter.requests).toEqual([]);
  });

  it('stores a fast stream at most once a frame, and the whole text at its end', async () => {
    const pieces = Array.from({ length: 200 }, (_, i) => `${i},`);
    const r = rig([{ pieces, gapMs: 1 }], { chapters: [manual('a', 1)] });
    const done = r.run.generateCurrentChapter('a', CONTEXT);
    await later(1000);
    await done;
    expect(r.chapters()[0].content).toBe(pieces.join(''));
    expect(r.storage.writes.length).toBeLessThanOrEqual(200 / FRAME_MS + 2);
  });

  it('ends with a clear message when storage refuses the text, keeping what was stored', async () => {
    const r = rig([{ pieces: ['一', '二', '三', '四'] }], { chapters: [manual('a', 1)] });
    const done = r.run.generateCurrentChapter('a', CONTEXT);
    await later(PIECE_MS + FRAME_MS + 1);
    r.storage.failOn.add(CHAPTERS_KEY);
    await later(1000);
    await done;
    expect(r.alerts).toEqual([`生成失败：${STORAGE_FULL_MESSAGE}`]);
    expect(r.chapters()[0]).toMatchObject({ content: '一二', status: 'generating' });
    expect(r.run.state().running).toBe(false);
  });
});

describe('a whole-book run', () => {
  it('writes an outline, then appends every chapter after the existing ones, pausing before each', async () => {
    const r = rig(
      [{ pieces: ['一、', '启航'] }, { pieces: ['第一章正文。', '还有。'] }, { pieces: ['第二章。'] }],
      { chapters: [manual('x', 1, { content: '旧' }), manual('y', 2)], settings: { genre: '科幻', style: '暗黑' } },
    );
    const done = r.run.generateWholeBook();
    await later(3 * PIECE_MS + 1);
    expect(r.outlines).toEqual(['一、启航']);
    const first = r.chapters()[2];
    expect(first).toMatchObject({ order: 1, title: '第1章', content: '', status: 'generating' });
    expect(r.run.state()).toEqual({ running: true, chapterId: first.id });
    await later(CHAPTER_PAUSE_MS - 2);
    expect(r.adapter.requests).toHaveLength(1);
    await later(1000);
    await done;

    const list = r.chapters();
    expect(list.map((c) => [c.title, c.order, c.content, c.status])).toEqual([
      ['第1章', 1, '旧', 'draft'],
      ['第2章', 2, '', 'draft'],
      ['第1章', 1, '第一章正文。还有。', 'generating'],
      ['第2章', 2, '第二章。', 'generating'],
    ]);
    expect(list[2].summary).toBe('第一章正文。还有。');
    expect(r.started).toEqual([list[2].id, list[3].id]);
    expect(r.adapter.requests.map((q) => [q.systemPrompt, q.maxTokens, q.temperature])).toEqual([
      [OUTLINE_SYSTEM_PROMPT, 4096, 0.7],
      [BOOK_CHAPTER_SYSTEM_PROMPT, 16384, 0.7],
      [BOOK_CHAPTER_SYSTEM_PROMPT, 16384, 0.7],
    ]);
    expect(r.adapter.requests[2].userPrompt).toBe('请撰写第2章: 星海\n题材: 科幻, 风格: 暗黑\n大纲:\n一、启航');
    expect(r.run.state()).toEqual({ running: false, chapterId: null });
  });

  it('stopped during chapter 3 keeps chapters 1 and 2 whole and 3 as far as it came', async () => {
    const r = rig(
      [{ pieces: ['纲'] }, { pieces: ['甲。'] }, { pieces: ['乙。'] }, { pieces: ['丙一', '丙二', '丙三'] }],
      { settings: { chapterCount: 5 } },
    );
    const done = r.run.generateWholeBook();
    // outline: 2 gaps; each chapter: pause + (pieces + 1) gaps
    await later(2 * PIECE_MS + 2 * (CHAPTER_PAUSE_MS + 2 * PIECE_MS) + CHAPTER_PAUSE_MS + PIECE_MS + 1);
    r.run.stopGeneration();
    await done;
    expect(r.chapters().map((c) => [c.title, c.content, c.status])).toEqual([
      ['第1章', '甲。', 'generating'],
      ['第2章', '乙。', 'generating'],
      ['第3章', '丙一', 'generating'],
    ]);
    expect(r.alerts).toEqual([]);
  });

  it('stopped during the outline leaves that much outline and no chapter', async () => {
    const r = rig([{ pieces: ['第一部', '第二部'] }]);
    const done = r.run.generateWholeBook();
    await later(PIECE_MS + 1);
    r.run.stopGeneration();
    await done;
    expect(r.outlines).toEqual(['第一部']);
    expect(r.chapters()).toEqual([]);
  });

  it('failing in chapter 2 keeps chapters 1 and 2 and writes no further one', async () => {
    const r = rig([{ pieces: ['纲'] }, { pieces: ['甲。'] }, { pieces: ['乙'], fail: new Error('HTTP 500：busy') }], {
      settings: { chapterCount: 4 },
    });
    const done = r.run.generateWholeBook();
    await later(5000);
    await done;
    expect(r.chapters().map((c) => [c.title, c.content, c.summary])).toEqual([
      ['第1章', '甲。', '甲。'],
      ['第2章', '乙', '乙。'],
    ]);
    expect(r.alerts).toEqual(['生成失败：HTTP 500：busy']);
  });

  it('failing in the outline creates no chapter; an error without message reads 未知错误', async () => {
    const r = rig([{ pieces: [], fail: new Error('') }]);
    await Promise.all([r.run.generateWholeBook(), later(1000)]);
    expect(r.chapters()).toEqual([]);
    expect(r.outlines).toEqual([]);
    expect(r.alerts).toEqual(['生成失败：未知错误']);
  });

  it('does not start without a title', async () => {
    const r = rig([], { settings: { title: '' } });
    await r.run.generateWholeBook();
    expect(r.run.state().running).toBe(false);
    expect(r.adapter.requests).toEqual([]);
  });
});

describe('runs and stops', () => {
  it('never run twice, and a run started after a stop is not ended by the stopped one', async () => {
    const r = rig([{ pieces: ['旧一', '旧二'], gapMs: 50 }, { pieces: ['新一', '新二'] }], {
      chapters: [manual('a', 1), manual('b', 2)],
    });
    const first = r.run.generateCurrentChapter('a', CONTEXT);
    await later(51);
    await r.run.generateCurrentChapter('b', CONTEXT); // ignored: a run goes on
    expect(r.adapter.requests).toHaveLength(1);

    r.run.stopGeneration();
    const second = r.run.generateCurrentChapter('b', CONTEXT);
    await first;
    await later(PIECE_MS + 1);
    expect(r.run.state()).toEqual({ running: true, chapterId: 'b' });
    await later(1000);
    await second;
    expect(r.chapters().map((c) => [c.id, c.content, c.status])).toEqual([
      ['a', '旧一', 'ai_generated'],
      ['b', '新一新二', 'ai_generated'],
    ]);
    expect(r.run.state().running).toBe(false);
  });

  it.each([
    ['is found', true],
    ['is missing', false],
  ])('a stop while the model is being read ends the run quietly before any request (the model %s)', async (_, found) => {
    let answer!: () => void;
    const r = rig([{ pieces: ['x'] }], {
      chapters: [manual('a', 1)],
      readModel: () =>
        new Promise<AdapterConfig>((resolve, reject) => {
          answer = () => (found ? resolve(CONFIG) : reject(new Error(NO_ENABLED_MODEL)));
        }),
    });
    const done = r.run.generateCurrentChapter('a', CONTEXT);
    r.run.stopGeneration();
    answer();
    await done;
    expect(r.adapter.requests).toEqual([]);
    expect(r.storage.writes).toEqual([]);
    expect(r.alerts).toEqual([]);
  });
});
