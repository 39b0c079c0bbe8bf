// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { HistoryPage } from '../../../ui/library/HistoryPage';
import { SCRIPT_PROJECTS_KEY } from '../../../ui/script/records';
import { STORYBOARD_PROJECTS_KEY } from '../../../ui/storyboard/records';

const day = (d: number) => new Date(2026, 6, d, 12).getTime();
const content = (n: number) => '字'.repeat(n);

const scriptProjects = [
  {
    id: 'proj_1',
    name: 'Night Train',
    updatedAt: day(10),
    episodes: [
      { status: 'done', content: content(1200) },
      { status: 'done', content: content(800) },
      { status: 'pending', content: '' },
    ],
  },
];
const storyboardProjects = [
  { id: 'sb_1', name: '雾港', updatedAt: day(12), episodes: [{ content: content(300), shots: [{}, {}, {}, {}] }] },
  { id: 'sb_2', name: '空白分镜', output: { updatedAt: day(8) }, episodes: [] },
];

afterEach(cleanup);
beforeEach(() => {
  localStorage.clear();
});

function seed() {
  localStorage.setItem(SCRIPT_PROJECTS_KEY, JSON.stringify(scriptProjects));
  localStorage.setItem(STORYBOARD_PROJECTS_KEY, JSON.stringify(storyboardProjects));
}

const cards = () =>
  Array.from(document.querySelectorAll('li[data-work]')).map((li) => ({
    title: li.querySelector('h3')!.textContent,
    line: li.querySelector('p')!.textContent,
    counts: Array.from(li.querySelectorAll('div:last-child > span')).map((s) => s.textContent),
  }));
const figures = () =>
  Array.from(document.querySelectorAll('.grid > div')).map((card) => card.textContent);

describe('the history page', () => {
  it('shows zero totals and the empty state without stored projects', () => {
    render(<HistoryPage />);
    expect(figures()).toEqual(['0总作品', '0剧本', '0.0千字总字数', '0分镜']);
    expect(screen.getByText('没有找到匹配的作品')).toBeTruthy();
  });

  it('shows the totals and one card per work, newest first, with counts only above zero', () => {
    seed();
    render(<HistoryPage />);
    expect(figures()).toEqual(['3总作品', '1剧本', '2.3千字总字数', '2分镜']);
    expect(cards()).toEqual([
      { title: '雾港', line: '分镜脚本 · 2026-07-12', counts: ['0.3 千字', '4 镜头'] },
      { title: 'Night Train', line: '剧本 · 2026-07-10', counts: ['2.0 千字', '3 集'] },
      { title: '空白分镜', line: '分镜脚本 · 2026-07-08', counts: [] },
    ]);
  });

  it('filters by category and searches titles, keeping the totals', () => {
    seed();
    render(<HistoryPage />);
    const titles = () => cards().map((c) => c.title);
    fireEvent.click(screen.getByRole('button', { name: '剧本' }));
    expect(titles()).toEqual(['Night Train']);
    fireEvent.click(screen.getByRole('button', { name: '小说' }));
    expect(titles()).toEqual([]);
    expect(screen.getByText('没有找到匹配的作品')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '全部' }));
    fireEvent.change(screen.getByPlaceholderText('搜索作品标题...'), { target: { value: 'night' } });
    expect(titles()).toEqual(['Night Train']);
    fireEvent.change(screen.getByPlaceholderText('搜索作品标题...'), { target: { value: '  ' } });
    expect(titles()).toHaveLength(3);
    expect(screen.getByRole('button', { name: '全部' }).getAttribute('aria-pressed')).toBe('true');
    expect(figures()[0]).toBe('3总作品');
  });

  it('reads the stores when it opens: a project stored while it is open shows the next time', () => {
    seed();
    const first = render(<HistoryPage />);
    localStorage.setItem(
      SCRIPT_PROJECTS_KEY,
      JSON.stringify([...scriptProjects, { id: 'proj_2', name: '新作', updatedAt: day(13), episodes: [] }]),
    );
    expect(cards().map((c) => c.title)).not.toContain('新作');
    first.unmount();
    render(<HistoryPage />);
    expect(cards()[0].title).toBe('新作');
  });
});
