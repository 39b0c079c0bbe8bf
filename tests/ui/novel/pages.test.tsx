// @vitest-environment jsdom
// The novel and outline pages in a DOM, with a scripted model and a plain text area standing in
// for the text editor (the real editor is tested in the browser).
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TextEditorProps } from '../../../ui/platform/editor/TextEditor';
import { installHost, removeHost } from '../support/fake-host';
import { FakeAdapter, type Script } from './support';

const model = vi.hoisted(() => ({ scripts: [] as Script[], adapter: null as FakeAdapter | null }));
const boxes: string[] = [];

vi.mock('../../../ui/settings/record', () => ({
  readEnabledModel: async () => ({ adapter: 'fake', name: 'Fake', apiKey: '', endpoint: 'http://x', model: 'm' }),
}));
vi.mock('../../../ui/ai/factory', () => ({
  createAdapter: () => (model.adapter = new FakeAdapter(model.scripts.splice(0))),
}));
vi.mock('../../../ui/platform/editor/TextEditor', () => ({
  TextEditor: ({ value, onChange, readOnly }: TextEditorProps) => (
    <textarea aria-label="章节正文" value={value} readOnly={readOnly} onChange={(e) => onChange?.(e.target.value)} />
  ),
}));

type NovelModule = typeof import('../../../ui/novel/NovelPage');

async function loadNovel(): Promise<NovelModule> {
  vi.resetModules();
  return import('../../../ui/novel/NovelPage');
}

const stored = () => JSON.parse(localStorage.getItem('quillery-chapters') ?? '[]') as Record<string, unknown>[];
const button = (name: RegExp | string) => screen.getByRole('button', { name });
const buttons = (name: RegExp | string) => screen.queryAllByRole('button', { name });

beforeEach(() => {
  localStorage.clear();
  boxes.length = 0;
  installHost({
    'plugin:dialog|message': ({ args }) => {
      boxes.push(String(args.message));
      return '确定';
    },
  });
});
afterEach(() => {
  cleanup();
  removeHost();
  vi.restoreAllMocks();
});

describe('the novel page', () => {
  it('shows a run that outlived the page again, with its stop, and never starts a second one', async () => {
    const { NovelPage } = await loadNovel();
    model.scripts = [{ pieces: ['雨夜。', '灯塔。', '潮声。', '终。'], gapMs: 60 }];
    const first = render(<NovelPage />);
    fireEvent.click(button('+ 新增'));
    fireEvent.click(button('生成当前章节'));
    await waitFor(() => expect(buttons('停止生成')).toHaveLength(2));
    first.unmount();

    await waitFor(() => expect(stored()[0]?.content).toBe('雨夜。'), { timeout: 2000 });
    render(<NovelPage />);
    expect(buttons('停止生成')).toHaveLength(2);
    await waitFor(() => expect(screen.getByLabelText<HTMLTextAreaElement>('章节正文').value).toContain('灯塔。'), {
      timeout: 2000,
    });
    expect(screen.getByLabelText('章节正文')).toHaveProperty('readOnly', true);
    fireEvent.click(buttons('停止生成')[1]);
    expect(buttons('停止生成')).toHaveLength(0);
    await waitFor(() => expect(stored()[0]).toMatchObject({ status: 'ai_generated' }));
    expect(model.adapter?.requests).toHaveLength(1);
    expect(screen.getByLabelText('章节正文')).toHaveProperty('readOnly', false);
    // The context texts are the page's own: empty again.
    expect(screen.getByPlaceholderText('输入主要人物设定')).toHaveProperty('value', '');
  });

  it('shows the model text as text only', async () => {
    const { NovelPage } = await loadNovel();
    const html = '<img src=x onerror="window.hit=1"><b>粗体</b>';
    model.scripts = [{ pieces: [html], gapMs: 1 }];
    render(<NovelPage />);
    fireEvent.click(button('+ 新增'));
    fireEvent.click(button('生成当前章节'));
    await waitFor(() => expect(stored()[0]).toMatchObject({ content: html, status: 'ai_generated' }));
    fireEvent.click(screen.getByRole('tab', { name: '预览' }));
    expect(screen.getByText(html)).toBeTruthy();
    expect(document.querySelector('img, b')).toBeNull();
  });

  it('enables each button only when it has something to work on', async () => {
    const { NovelPage } = await loadNovel();
    render(<NovelPage />);
    expect(button('一键生成全书')).toHaveProperty('disabled', true);
    expect(button('生成当前章节')).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByPlaceholderText('输入小说标题'), { target: { value: '雾港' } });
    expect(button('一键生成全书')).toHaveProperty('disabled', false);

    fireEvent.click(button('+ 新增'));
    fireEvent.click(button('+ 新增'));
    expect(button('生成当前章节')).toHaveProperty('disabled', false);
    // "×" on a row that is not active removes it without selecting it.
    fireEvent.click(button('删除第1章'));
    expect(screen.getByRole('listitem', { current: true }).textContent).toContain('第2章');
    fireEvent.click(button('删除第2章'));
    expect(button('生成当前章节')).toHaveProperty('disabled', true);
    expect(screen.getByText('暂无章节，点击"新增"或"AI生成"开始')).toBeTruthy();
  });

  it('stores what is typed in the editor, and nothing while no chapter is active', async () => {
    const { NovelPage } = await loadNovel();
    render(<NovelPage />);
    const editor = screen.getByLabelText('章节正文');
    expect(editor).toHaveProperty('readOnly', true);
    fireEvent.click(button('+ 新增'));
    fireEvent.change(screen.getByLabelText('章节正文'), { target: { value: '手写的开头' } });
    expect(stored()[0]).toMatchObject({ content: '手写的开头', status: 'reviewed' });
    expect(screen.getByText('共 1 章')).toBeTruthy();
    expect(within(document.querySelector('[data-counts]')!).getByText('5')).toBeTruthy();
  });

  it('keeps the typed chapter count while the field has focus and stores 20 for an empty one', async () => {
    const { NovelPage } = await loadNovel();
    render(<NovelPage />);
    const count = screen.getByLabelText<HTMLInputElement>('预计章节数');
    fireEvent.change(count, { target: { value: '' } });
    expect(count.value).toBe('');
    expect(JSON.parse(localStorage.getItem('quillery-novel-settings')!).chapterCount).toBe(20);
    fireEvent.change(count, { target: { value: '300' } });
    fireEvent.blur(count);
    expect(count.value).toBe('300');
    expect(JSON.parse(localStorage.getItem('quillery-novel-settings')!).chapterCount).toBe(300);
  });

  it('tells once that storage is full, and applies nothing it refused', async () => {
    const { NovelPage } = await loadNovel();
    render(<NovelPage />);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    fireEvent.click(button('+ 新增'));
    fireEvent.click(button('+ 新增'));
    await waitFor(() => expect(boxes).toHaveLength(1));
    expect(boxes[0]).toContain('本地存储空间已满');
    expect(screen.queryAllByRole('listitem')).toHaveLength(0);
  });
});

describe('the outline page', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('has input only for a non-blank outline or a chosen novel, and runs for 1.5 seconds', async () => {
    const { OutlinePage } = await import('../../../ui/novel/OutlinePage');
    render(<OutlinePage />);
    const generate = () => screen.getByRole('button', { name: /AI 生成小说|正在生成/ });
    expect(generate()).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByPlaceholderText('在此粘贴你的小说大纲...'), { target: { value: ' \n  ' } });
    expect(generate()).toHaveProperty('disabled', true);
    expect(generate().className).toContain('opacity-50');

    fireEvent.click(button('上传文件'));
    expect(generate()).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '2' } });
    expect(screen.getByRole('option', { name: '逆风者（悬疑）' })).toHaveProperty('selected', true);
    fireEvent.click(button('粘贴大纲'));
    expect(screen.getByPlaceholderText<HTMLTextAreaElement>('在此粘贴你的小说大纲...').value).toBe(' \n  ');
    fireEvent.click(button('上传文件'));
    expect(screen.getByRole<HTMLSelectElement>('combobox').value).toBe('2');

    fireEvent.click(generate());
    expect(generate().textContent).toBe('正在生成...');
    expect(generate()).toHaveProperty('disabled', true);
    await act(() => vi.advanceTimersByTimeAsync(1499));
    expect(generate().textContent).toBe('正在生成...');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(generate().textContent).toBe('✦ AI 生成小说');
    expect(screen.getByText('🪶')).toBeTruthy();
  });
});
