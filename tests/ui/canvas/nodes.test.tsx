// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { ReactFlow, ReactFlowProvider } from '@xyflow/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { CanvasNode, ImageNodeData, ShotNodeData, TableItem, TableNodeData, VideoGenNodeData } from '../../../ui/canvas/graph';
import { videoModelOptions } from '../../../ui/canvas/helpers';
import { nodeTypes } from '../../../ui/canvas/nodeTypes';
import { durationOptionsFor } from '../../../ui/canvas/options';

beforeAll(() => {
  // The graph view measures its nodes; jsdom has no layout, so the measurements come back empty.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(cleanup);

function show(node: CanvasNode) {
  const view = render(
    <ReactFlowProvider>
      <div style={{ width: 800, height: 600 }}>
        <ReactFlow nodes={[node]} nodeTypes={nodeTypes} />
      </div>
    </ReactFlowProvider>,
  );
  const element = view.container.querySelector(`[data-id="${node.id}"]`) as HTMLElement;
  return { ...view, element, rerenderNode: (next: CanvasNode) => view.rerender(
    <ReactFlowProvider>
      <div style={{ width: 800, height: 600 }}>
        <ReactFlow nodes={[next]} nodeTypes={nodeTypes} />
      </div>
    </ReactFlowProvider>,
  ) };
}

const item = (i: number, extra: Partial<TableItem> = {}): TableItem => ({ id: `e-char-${i}`, name: `角色${i}`, prompt: '', mediaStatus: 'idle', ...extra });
const table = (data: Partial<TableNodeData>): CanvasNode => ({
  id: 'table-characters',
  type: 'tableNode',
  position: { x: 0, y: 0 },
  data: { tableType: 'characters', items: [], expanded: false, ...data },
});

describe('the table node', () => {
  it('shows six rows and the count of the others when collapsed', () => {
    const { element } = show(table({ items: Array.from({ length: 9 }, (_, i) => item(i)) }));
    expect(element.textContent).toContain('人物资产');
    expect(element.textContent).toContain('(9)');
    for (let i = 0; i < 6; i += 1) expect(element.textContent).toContain(`角色${i}`);
    expect(element.textContent).not.toContain('角色6');
    expect(element.textContent).toMatch(/3 项$/);
  });

  it('shows the placeholder for an empty table in both forms', () => {
    for (const expanded of [false, true]) {
      const { element, unmount } = show(table({ expanded }));
      expect(element.textContent).toContain('暂无资产');
      unmount();
    }
  });

  it('lists prompts, statuses, generate buttons and thumbnails when expanded', () => {
    const onDelete = vi.fn();
    const items = [
      item(0, { prompt: '一'.repeat(29), mediaStatus: 'done', mediaUrl: 'data:image/png;base64,AA' }),
      item(1, { prompt: '二'.repeat(28), mediaStatus: 'failed', mediaError: 'HTTP 429' }),
      item(2, { mediaStatus: 'generating' }),
    ];
    const { element } = show(table({ items, expanded: true, onDelete }));
    const rows = element.querySelectorAll('tbody tr');
    expect(rows[0].textContent).toContain(`${'一'.repeat(28)}…`);
    expect(rows[1].textContent).toContain('二'.repeat(28));
    expect(rows[1].textContent).not.toContain('…');
    expect(rows[2].textContent).toContain('—');
    expect([...element.querySelectorAll('[data-gen-btn]')].map((b) => [b.getAttribute('data-gen-btn'), b.textContent])).toEqual([
      ['characters-e-char-0', '重'],
      ['characters-e-char-1', '生图'],
      ['characters-e-char-2', '生图'],
    ]);
    expect(within(rows[0] as HTMLElement).getByAltText('角色0')).toBeTruthy();
    expect(rows[0].querySelector('[data-handleid="characters:e-char-0"]')).not.toBeNull();
    expect(rows[1].querySelector('[title="HTTP 429"]')).not.toBeNull();
    fireEvent.click(screen.getByTitle('删除此资产表'));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });
});

const shot = (data: Partial<ShotNodeData>): CanvasNode => ({
  id: 'shot-s',
  type: 'shotNode',
  position: { x: 0, y: 0 },
  data: {
    shotId: 's', shotIndex: 0, shotNumber: 3, title: '归来', duration: 12, rawContent: '# 归来\n光影：冷\n场景：客厅\n人物：李明',
    referenceImages: ['data:a', 'data:b'], mediaStatus: 'idle', expanded: true, videoModel: 'k4-local', videoAspectRatio: '9:16',
    videoResolution: '0.5', videoModelOptions: videoModelOptions(() => [{ id: 'A', name: 'A' }, { id: 'B', name: 'B' }]),
    durationOptions: durationOptionsFor('k4-local'), ...data,
  },
});

// Nodes stay invisible until the view has measured them, so buttons are found by their text.
const button = (text: string) => screen.getByText(text, { selector: 'button' }) as HTMLButtonElement;

describe('the shot node', () => {
  it('switching the model sends the model and its default duration in one patch', () => {
    const onVideoConfigChange = vi.fn();
    show(shot({ onVideoConfigChange }));
    const model = screen.getByLabelText('视频模型') as HTMLSelectElement;
    expect([...model.options].map((o) => o.text)).toEqual(['本地 K4 (MiniMax-K4)', 'A（云端）', 'B（云端）']);
    expect((screen.getByLabelText('时长') as HTMLSelectElement).value).toBe('12');
    fireEvent.change(model, { target: { value: 'B' } });
    fireEvent.change(screen.getByLabelText('画面比例'), { target: { value: '21:9' } });
    fireEvent.change(screen.getByLabelText('像素规模'), { target: { value: '1.5' } });
    fireEvent.change(screen.getByLabelText('时长'), { target: { value: '7' } });
    expect(onVideoConfigChange.mock.calls).toEqual([
      [{ videoModel: 'B', duration: 5 }],
      [{ videoAspectRatio: '21:9' }],
      [{ videoResolution: '1.5' }],
      [{ duration: 7 }],
    ]);
  });

  it('shows the first offered duration for one the model lacks, and the generate states', () => {
    const onGenerateVideo = vi.fn();
    const { element, rerenderNode } = show(shot({ duration: 7, durationOptions: durationOptionsFor('seedance'), onGenerateVideo }));
    expect(element.textContent).toContain('5s');
    expect(element.textContent).toContain('图×2');
    fireEvent.click(button('🎬 生成视频'));
    expect(onGenerateVideo).toHaveBeenCalledTimes(1);
    rerenderNode(shot({ mediaStatus: 'generating', onGenerateVideo }));
    expect(button('⏳ 生成中...').disabled).toBe(true);
    rerenderNode(shot({ mediaStatus: 'done', mediaUrl: 'blob:v', mediaError: undefined, onGenerateVideo }));
    expect(button('🔄 重新生成视频')).toBeTruthy();
    expect(document.querySelector('video[src="blob:v"]')).not.toBeNull();
  });

  it('collapsed, shows the text or "无内容", and no controls the page did not give', () => {
    const { element } = show(shot({ expanded: false, rawContent: '' }));
    expect(element.textContent).toContain('无内容');
    expect(element.querySelector('button')).toBeNull();
  });
});

const task = (data: Partial<VideoGenNodeData>): CanvasNode => ({
  id: 'videogen-t',
  type: 'videoGenNode',
  position: { x: 0, y: 0 },
  data: { taskId: 't', taskIndex: 0, name: '归来 视频', shotTitle: '归来', prompt: '雨夜', referenceImages: [], mediaStatus: 'idle', expanded: false, ...data },
});

describe('the video task node', () => {
  it.each([
    [{ mediaStatus: 'generating', progress: 41.6 }, ['42%', '⏹ 取消生成'], ['🎬 生成视频']],
    [{ mediaStatus: 'generating' }, ['…'], []],
    [{ mediaStatus: 'idle' }, ['🎬 生成视频'], ['⏹ 取消生成']],
    [{ mediaStatus: 'done', mediaUrl: 'blob:v' }, ['🔄 重新生成视频'], []],
    [{ mediaStatus: 'failed', mediaError: '超时', expanded: true }, ['状态：❌ 生成失败', '超时', '🎬 生成视频'], []],
    [{ mediaStatus: 'generating', progress: 30, expanded: true }, ['生成进度', '30%', '⏹ 取消生成'], []],
  ] as const)('%j shows %j', (data, shown, hidden) => {
    const { element } = show(task({ ...data, onCancel: () => {}, onGenerate: () => {} }));
    for (const text of shown) expect(element.textContent).toContain(text);
    for (const text of hidden) expect(element.textContent).not.toContain(text);
  });

  it('fills the progress bar to the progress, and a little before there is one', () => {
    for (const [progress, width] of [[30, '30%'], [undefined, '4%']] as const) {
      const { element, unmount } = show(task({ mediaStatus: 'generating', progress, expanded: true }));
      expect((element.querySelector('.bg-purple-500') as HTMLElement).style.width).toBe(width);
      unmount();
    }
  });
});

describe('the image node', () => {
  const image = (data: Partial<ImageNodeData>): CanvasNode => ({
    id: 'image-i',
    type: 'imageNode',
    position: { x: 0, y: 0 },
    data: { imageNodeId: 'i', name: '门口', imageUrl: 'data:image/png;base64,AA', ...data },
  });

  it.each([
    ['a new name', '  后门 ', 'Enter', ['后门']],
    ['its own name', '门口', 'Enter', []],
    ['an empty text', '', 'Enter', []],
    ['spaces', '   ', 'Enter', []],
    ['a name then Escape', '后门', 'Escape', []],
  ])('renaming to %s (%j, then %s) renames to %j', async (_, typed, key, calls) => {
    const onRename = vi.fn();
    show(image({ onRename }));
    const name = screen.getByTitle('双击重命名（@ 引用时显示此名）');
    fireEvent.doubleClick(name);
    const field = screen.getByDisplayValue('门口');
    await act(async () => {
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.keyDown(field, { key });
    });
    expect(onRename.mock.calls.map((c) => c[0])).toEqual(calls);
    expect(screen.getByTitle('双击重命名（@ 引用时显示此名）').textContent).toBe('门口');
  });

  it('commits on leaving the field, and offers deletion only when the page does', () => {
    const onRename = vi.fn();
    const onDelete = vi.fn();
    show(image({ onRename, onDelete }));
    expect(screen.getByAltText('门口').getAttribute('draggable')).toBe('false');
    fireEvent.doubleClick(screen.getByTitle('双击重命名（@ 引用时显示此名）'));
    const field = screen.getByDisplayValue('门口');
    fireEvent.change(field, { target: { value: '窗' } });
    fireEvent.blur(field);
    expect(onRename).toHaveBeenCalledWith('窗');
    fireEvent.click(screen.getByTitle('删除此图片'));
    expect(onDelete).toHaveBeenCalledTimes(1);
    cleanup();
    show(image({}));
    expect(screen.queryByTitle('删除此图片')).toBeNull();
  });
});
