// The chapter list's and the novel settings' rules, and their stores over local storage.
import { describe, expect, it } from 'vitest';
import { asideKey } from '../../../ui/platform/storage';
import {
  addChapter,
  CHAPTERS_KEY,
  createChapterStore,
  editContent,
  removeChapter,
} from '../../../ui/novel/chapters';
import {
  chapterCountOf,
  createNovelSettingsStore,
  defaultNovelSettings,
  NOVEL_SETTINGS_KEY,
  readNovelSettings,
} from '../../../ui/novel/settings';
import { memoryStorage } from '../support/memory-storage';
import { handChapter } from './support';

const chapter = handChapter;
const three = [chapter('a', 1), chapter('b', 2, { content: '乙' }), chapter('c', 3)];

describe('the rules of the novel page', () => {
  it.each<[string, () => unknown, unknown]>([
    ['a chapter added to an empty list is 第1章, by hand, without summary', () => addChapter([], 'n'), [chapter('n', 1)]],
    [
      'after the first of three is removed the next added is 第3章 with order 3',
      () => addChapter(removeChapter(three, 'a'), 'n').at(-1),
      chapter('n', 3),
    ],
    ['removing one chapter leaves the others in order', () => removeChapter(three, 'b').map((c) => c.id), ['a', 'c']],
    ['removing an unknown id changes nothing', () => removeChapter(three, 'zz') === three, true],
    [
      'an edit sets the text and marks the chapter reviewed',
      () => editContent(three, 'b', '新的'),
      [three[0], chapter('b', 2, { content: '新的', status: 'reviewed' }), three[2]],
    ],
    ['an edit of no chapter changes nothing', () => editContent(three, 'zz', 'x') === three, true],
    ['an empty chapter count field stores 20', () => chapterCountOf(''), 20],
    ['a count of 0 stores 20', () => chapterCountOf('0'), 20],
    ['300 stores 300', () => chapterCountOf('300'), 300],
    ['a count is read as an integer', () => chapterCountOf('12.7'), 12],
    ['no stored settings read as the defaults', () => readNovelSettings(null), defaultNovelSettings()],
    [
      'stored fields of the wrong kind read as their defaults',
      () => readNovelSettings({ title: '雾', genre: 3, style: '暗黑', chapterCount: '9' }),
      { title: '雾', genre: '玄幻', style: '暗黑', chapterCount: 20 },
    ],
  ])('%s', (_, act, expected) => {
    expect(act()).toEqual(expected);
  });
});

describe('the chapter store', () => {
  it('writes the whole list before telling its listeners, and a refused write changes nothing', () => {
    const storage = memoryStorage();
    const store = createChapterStore(storage);
    const seen: string[] = [];
    store.subscribe(() => seen.push(storage.items.get(CHAPTERS_KEY) ?? ''));
    expect(store.update((list) => addChapter(list, 'a'))).toBe(true);
    expect(seen).toEqual([JSON.stringify([chapter('a', 1)])]);

    storage.failOn.add(CHAPTERS_KEY);
    const before = store.list();
    expect(store.update((list) => addChapter(list, 'b'))).toBe(false);
    expect(store.list()).toBe(before);
    expect(seen).toHaveLength(1);
    expect(createChapterStore(storage).list()).toEqual([chapter('a', 1)]);
  });

  it.each([
    ['not JSON', '[{"id":'],
    ['not a list', '{"id":"a"}'],
    ['a list with something else than chapters in it', '[{"id":"a"},null]'],
  ])('reads a stored value that is %s as no chapters and keeps it aside when it writes', (_, text) => {
    const storage = memoryStorage({ [CHAPTERS_KEY]: text });
    const store = createChapterStore(storage);
    expect(store.list()).toEqual([]);
    store.update((list) => addChapter(list, 'n'));
    expect(storage.items.get(asideKey(CHAPTERS_KEY))).toBe(text);
  });

  it('reads fields of the wrong kind as defaults and keeps fields it does not know', () => {
    const storage = memoryStorage({
      [CHAPTERS_KEY]: JSON.stringify([{ id: 'a', title: 7, content: '正文', note: '留着' }, { order: 5, summary: 3 }]),
    });
    const [first, second] = createChapterStore(storage).list();
    expect(first).toEqual({ id: 'a', order: 1, title: '', content: '正文', status: 'draft', note: '留着' });
    expect(second).toMatchObject({ order: 5, title: '', content: '', status: 'draft' });
    expect(second.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(second).not.toHaveProperty('summary');
  });
});

describe('the novel settings store', () => {
  it('stores one field at once and keeps the others; a refused write keeps the old value', () => {
    const storage = memoryStorage({ [NOVEL_SETTINGS_KEY]: JSON.stringify({ title: '雾港', chapterCount: 8 }) });
    const store = createNovelSettingsStore(storage);
    expect(store.set('genre', '悬疑')).toBe(true);
    expect(JSON.parse(storage.items.get(NOVEL_SETTINGS_KEY)!)).toEqual({ title: '雾港', genre: '悬疑', style: '写实', chapterCount: 8 });
    storage.failOn.add(NOVEL_SETTINGS_KEY);
    expect(store.set('title', '别的')).toBe(false);
    expect(store.read().title).toBe('雾港');
  });
});
