import { describe, expect, it } from 'vitest';
import { SCRIPT_PROJECTS_KEY } from '../../../ui/script/records';
import { STORYBOARD_PROJECTS_KEY } from '../../../ui/storyboard/records';
import {
  collectHistoryWorks,
  filterHistoryWorks,
  historyTotals,
  thousands,
  workDate,
  type HistoryCategoryId,
  type HistoryWork,
} from '../../../ui/library/history';
import { memoryStorage } from '../support/memory-storage';

const at = (year: number, month: number, day: number, hour = 12) => new Date(year, month - 1, day, hour).getTime();

const episode = (status: string, length: number) => ({ status, content: '字'.repeat(length) });

function stores(script: unknown, storyboard: unknown) {
  const initial: Record<string, string> = {};
  if (script !== undefined) initial[SCRIPT_PROJECTS_KEY] = typeof script === 'string' ? script : JSON.stringify(script);
  if (storyboard !== undefined) {
    initial[STORYBOARD_PROJECTS_KEY] = typeof storyboard === 'string' ? storyboard : JSON.stringify(storyboard);
  }
  return memoryStorage(initial);
}

describe('collecting the works', () => {
  it('finds nothing in empty or missing stores', () => {
    for (const storage of [stores(undefined, undefined), stores([], []), null]) {
      const works = collectHistoryWorks(storage);
      expect(works).toEqual([]);
      expect(historyTotals(works)).toEqual({ all: 0, script: 0, storyboard: 0, words: 0 });
    }
  });

  it('counts the done episodes of a script project and every episode of it', () => {
    const works = collectHistoryWorks(
      stores(
        [
          {
            id: 'proj_a',
            name: '长夜',
            updatedAt: at(2026, 7, 10),
            episodes: [episode('done', 1200), episode('pending', 500), episode('done', 800), episode('done', 0)],
          },
        ],
        undefined,
      ),
    );
    expect(works).toEqual([
      { id: 'proj_a', title: '长夜', category: 'script', updatedAt: '2026-07-10', wordCount: 2000, episodeCount: 4 },
    ]);
    expect(thousands(works[0].wordCount)).toBe('2.0');
  });

  it('counts every episode text and shot of a storyboard project, and takes its date or the hand-off date', () => {
    const works = collectHistoryWorks(
      stores(undefined, [
        {
          id: 7,
          name: '雾港',
          updatedAt: at(2026, 7, 9),
          output: { updatedAt: at(2026, 7, 1) },
          episodes: [
            { content: 'ab𠀀', shots: [{ id: 's1' }, { id: 's2' }] },
            { shots: [{ id: 's3' }] },
            { content: 'cd', shots: 'not a list' },
          ],
        },
        { id: 'sb-2', name: '空', output: { updatedAt: at(2026, 7, 2) }, episodes: [] },
        { id: 'sb-3', name: '无日期', episodes: [{ content: 'x', shots: [] }] },
      ]),
    );
    expect(works).toEqual([
      // Characters are counted as code points: "𠀀" is one.
      { id: '7', title: '雾港', category: 'storyboard', updatedAt: '2026-07-09', wordCount: 5, shotCount: 3 },
      { id: 'sb-2', title: '空', category: 'storyboard', updatedAt: '2026-07-02', wordCount: 0, shotCount: 0 },
      { id: 'sb-3', title: '无日期', category: 'storyboard', updatedAt: '', wordCount: 1, shotCount: 0 },
    ]);
  });

  it('passes over malformed entries and keeps the projects after them', () => {
    const script = [
      { id: 'proj_1', name: 'First', updatedAt: at(2026, 7, 3), episodes: [episode('done', 10)] },
      null,
      'not a project',
      { name: 'no id', updatedAt: at(2026, 7, 3), episodes: [] },
      { id: 'proj_2', name: 'Episodes damaged', updatedAt: at(2026, 7, 3), episodes: 'oops' },
      { id: 'proj_3', name: 'Last', updatedAt: at(2026, 7, 3), episodes: [7, episode('done', 4)] },
    ];
    const storyboard = [
      { id: 'sb-1', name: 'Board one', updatedAt: at(2026, 7, 2), episodes: [] },
      { id: 'sb-bad', name: 5, episodes: [] },
      [],
      { id: 'sb-null-output', name: 'Board', output: null, episodes: [] },
      { id: 'sb-2', name: 'Board two', updatedAt: 'yesterday', episodes: [{ content: 42, shots: null }] },
    ];
    const works = collectHistoryWorks(stores(script, storyboard));
    expect(works.map((w) => [w.id, w.wordCount])).toEqual([
      ['proj_1', 10],
      ['proj_2', 0],
      ['proj_3', 4],
      ['sb-1', 0],
      ['sb-2', 0],
    ]);
    expect(works.find((w) => w.id === 'sb-2')?.updatedAt).toBe('');
  });

  it('reads one store when the other cannot be parsed', () => {
    const script = [{ id: 'proj_1', name: 'Kept', updatedAt: at(2026, 7, 3), episodes: [] }];
    expect(collectHistoryWorks(stores(script, '[{"id": "sb"')).map((w) => w.id)).toEqual(['proj_1']);
    expect(collectHistoryWorks(stores('{broken', [{ id: 'sb', name: 'B', episodes: [] }])).map((w) => w.id)).toEqual([
      'sb',
    ]);
  });

  it('lists newest dates first, keeps script before storyboard within a date and undated works last', () => {
    const works = collectHistoryWorks(
      stores(
        [
          { id: 'undated', name: 'u', episodes: [] },
          { id: 'old', name: 'o', updatedAt: at(2026, 6, 30, 23), episodes: [] },
          { id: 'script-10', name: 's', updatedAt: at(2026, 7, 10, 8), episodes: [] },
        ],
        [
          { id: 'board-10', name: 'b', updatedAt: at(2026, 7, 10, 22), episodes: [] },
          { id: 'board-undated', name: 'bu', episodes: [] },
          { id: 'board-11', name: 'n', updatedAt: at(2026, 7, 11, 0), episodes: [] },
        ],
      ),
    );
    expect(works.map((w) => w.id)).toEqual(['board-11', 'script-10', 'board-10', 'old', 'undated', 'board-undated']);
  });
});

describe('the date of a work', () => {
  it.each([
    [at(2026, 7, 10, 0), '2026-07-10'],
    [at(2026, 7, 10, 23), '2026-07-10'],
    [at(2026, 1, 5), '2026-01-05'],
    [0, ''],
    [-1, ''],
    [Number.NaN, ''],
    [Number.POSITIVE_INFINITY, ''],
    [1e20, ''],
    ['1752105600000', ''],
    [null, ''],
    [undefined, ''],
  ])('of %j is %j', (stamp, date) => {
    expect(workDate(stamp)).toBe(date);
  });
});

describe('filtering and searching the works', () => {
  const work = (id: string, title: string, category: 'script' | 'storyboard'): HistoryWork =>
    category === 'script'
      ? { id, title, category, updatedAt: '', wordCount: 0, episodeCount: 0 }
      : { id, title, category, updatedAt: '', wordCount: 0, shotCount: 0 };
  const works = [
    work('1', 'DARK CITY', 'script'),
    work('2', '长安夜雨', 'storyboard'),
    work('3', 'Dark Harbour', 'storyboard'),
    work('4', '长安十二时辰', 'script'),
  ];

  // category, search → ids shown.
  const cases: [HistoryCategoryId | 'all', string, string[]][] = [
    ['all', '', ['1', '2', '3', '4']],
    ['all', '   ', ['1', '2', '3', '4']],
    ['script', '', ['1', '4']],
    ['storyboard', '', ['2', '3']],
    ['novel', '', []],
    ['all', 'dark', ['1', '3']],
    ['all', 'DaRk', ['1', '3']],
    ['all', '长安', ['2', '4']],
    ['storyboard', 'dark', ['3']],
    ['script', '夜雨', []],
    ['all', 'light', []],
  ];
  it.each(cases)('category %s with search %j shows %j', (category, query, ids) => {
    expect(filterHistoryWorks(works, category, query).map((w) => w.id)).toEqual(ids);
  });

  it('totals all works, each category and the summed word count', () => {
    const counted = works.map((w, i) => ({ ...w, wordCount: (i + 1) * 100 }));
    expect(historyTotals(counted)).toEqual({ all: 4, script: 2, storyboard: 2, words: 1000 });
  });
});

describe('word counts in thousands', () => {
  it.each([
    [0, '0.0'],
    [49, '0.0'],
    [1950, '2.0'],
    [12345, '12.3'],
  ])('%i reads %s', (count, text) => {
    expect(thousands(count)).toBe(text);
  });
});
