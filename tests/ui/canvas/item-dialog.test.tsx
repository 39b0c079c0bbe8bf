// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useSyncExternalStore } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { addVideoTask, updateAsset, updateShot } from '../../../ui/canvas/board';
import { CanvasItemDialog, type CanvasItemDialogProps } from '../../../ui/canvas/CanvasItemDialog';
import { CanvasStore, type DialogState, type Selection } from '../../../ui/canvas/canvas-store';
import type { Board } from '../../../ui/canvas/types';
import { jsonStore } from '../../../ui/platform/storage';
import { memoryStorage } from '../support/memory-storage';
import { sampleBoard } from './samples';

afterEach(cleanup);

function board(): Board {
  let b = updateAsset(sampleBoard(), 'ep1', 'characters', 0, { mediaStatus: 'done', mediaUrl: 'data:li' });
  b = updateAsset(b, 'ep1', 'scenes', 0, { mediaStatus: 'done', mediaUrl: 'data:hall' });
  b = updateShot(b, 'ep1', 0, { referenceImages: ['data:door', 'data:li'], dialogue: '台词', sound: '雨' });
  b = addVideoTask(b, 'ep1', {
    id: 't1', name: '归来 视频', sourceShotId: 'ep1-shot-0', prompt: '推镜', referenceImages: ['data:door'], mediaStatus: 'idle',
  });
  b.episodes[0].imageNodes = [
    { id: 'door', name: '门口', imageUrl: 'data:door' },
    { id: 'hall', name: '门厅', imageUrl: 'data:hall2' },
  ];
  return b;
}

type Extra = Partial<Pick<CanvasItemDialogProps, 'onGenerateImage' | 'onGenerateVideo' | 'onCancelVideo' | 'onDeleteVideoGenTask' | 'readImage'>>;

/** The dialog over a canvas store, wired as the page wires it. */
async function open(dialog: (b: Board) => DialogState, extra: Extra = {}) {
  const store = new CanvasStore({
    persistence: {
      loadBoards: async () => ({ boards: [board()], status: 'loaded', skipped: 0, backedUp: false }),
      saveBoards: async () => ({ ok: true, flush: { flushed: 0, failed: 0, reasons: [] } }),
    },
    selection: jsonStore<Selection>('quillery-canvas-selection', () => ({ projectId: 'sb-7', episodeIndex: 0 }), () => true, memoryStorage()),
  });
  await store.start();
  store.openDialog(dialog(store.activeBoard()!));
  function Page() {
    const state = useSyncExternalStore(store.subscribe, store.getState);
    if (!state.dialog) return null;
    return (
      <CanvasItemDialog
        modal={state.dialog}
        activeEpisode={store.activeEpisode()!}
        activeProject={store.activeBoard()!}
        onClose={store.closeDialog}
        onUpdateAsset={(t, i, p) => store.onUpdateAsset(t, i, p)}
        onUpdateShot={(i, p) => store.onUpdateShot(i, p)}
        onUpdateVideoGenTask={(i, p) => store.onUpdateVideoGenTask(i, p)}
        genLog={state.genLog}
        setGenLog={store.setGenLog}
        {...extra}
      />
    );
  }
  const view = render(<Page />);
  return { store, view, episode: () => store.activeEpisode()! };
}

const assetDialog = (index = 0) => (b: Board): DialogState => ({
  mode: 'asset', episodeId: 'ep1', tableType: 'characters', assetIndex: index, data: b.episodes[0].assets.characters[index],
});
const shotDialog = (b: Board): DialogState => ({ mode: 'shot', episodeId: 'ep1', shotIndex: 0, data: b.episodes[0].shots[0] });
const taskDialog = (b: Board): DialogState => ({ mode: 'task', episodeId: 'ep1', taskIndex: 0, data: b.episodes[0].videoGenTasks[0] });

describe('the asset dialog', () => {
  it('edits the shown asset, switches tabs and shows each asset\'s own generate state', async () => {
    let finish!: () => void;
    const { store, episode } = await open(assetDialog(1), {
      onGenerateImage: (table, index) =>
        new Promise<void>((resolve) => {
          finish = () => {
            store.onUpdateAsset(table, index, { mediaStatus: 'done', mediaUrl: 'data:wang' });
            resolve();
          };
        }),
    });
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('人物编辑')).toBeTruthy();
    expect(screen.getAllByRole('tab').map((t) => [t.textContent, t.getAttribute('aria-selected')])).toEqual([['李明', 'false'], ['王芳', 'true']]);
    fireEvent.change(screen.getByLabelText('名称'), { target: { value: '王芳芳' } });
    fireEvent.change(screen.getByLabelText('生图 Prompt'), { target: { value: '长发' } });
    expect(episode().assets.characters[1]).toMatchObject({ name: '王芳芳', prompt: '长发' });
    expect(screen.getByText('待生成')).toBeTruthy();

    const button = () => screen.getByRole('button', { name: /生成|重新生成/ }) as HTMLButtonElement;
    expect(button().textContent).toBe('🖼 生成图片');
    fireEvent.click(button());
    expect([button().textContent, button().disabled]).toEqual(['⏳ 生成中...', true]);
    await act(async () => finish());
    expect([button().textContent, button().disabled]).toEqual(['🔄 重新生成', false]);
    expect(screen.getByText('✅ 已生成')).toBeTruthy();
    expect((dialog.querySelector('img') as HTMLImageElement).src).toBe('data:wang');

    act(() => store.setGenLog('✅ 王芳芳 已生成'));
    fireEvent.click(screen.getAllByRole('tab')[0]);
    expect(store.getState().genLog).toBe('');
    expect((screen.getByLabelText('名称') as HTMLInputElement).value).toBe('李明');
    expect(button().textContent).toBe('🔄 重新生成');
    act(() => store.onUpdateAsset('characters', 0, { mediaStatus: 'failed', mediaError: 'HTTP 429', mediaUrl: undefined }));
    expect(button().textContent).toBe('🖼 生成图片');
    expect(screen.getByText('❌ 失败')).toBeTruthy();
    expect(screen.getByText('HTTP 429')).toBeTruthy();
  });

  it('closes on the overlay and on "✕", not on a click inside; an empty table shows a notice', async () => {
    const { store } = await open(assetDialog());
    fireEvent.mouseDown(screen.getByLabelText('名称'));
    fireEvent.click(screen.getByRole('dialog'));
    const overlay = document.querySelector('[data-item-dialog-overlay]')!;
    // A press inside that ends on the overlay (a text selection) does not close either.
    fireEvent.click(overlay);
    expect(store.getState().dialog).not.toBeNull();
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(store.getState().dialog).toBeNull();

    store.openDialog({ mode: 'asset', episodeId: 'ep1', tableType: 'props', assetIndex: 0, data: store.activeEpisode()!.assets.props[0] });
    store.updateBoard('sb-7', (b) => ({ ...b, episodes: [{ ...b.episodes[0], assets: { ...b.episodes[0].assets, props: [] } }, b.episodes[1]] }));
    await act(async () => {});
    expect(screen.getByRole('dialog').textContent).toContain('这个资产表还没有资产');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(store.getState().dialog).toBeNull();
  });
});

describe('the shot dialog', () => {
  const area = () => screen.getByLabelText('分镜内容') as HTMLTextAreaElement;
  const type = (value: string) => fireEvent.change(area(), { target: { value } });

  it('applies the edited text when the text area is left, and on "✕" before closing', async () => {
    const { store, episode } = await open(shotDialog);
    expect(screen.getByRole('dialog').textContent).toContain('分镜 #1');
    expect(area().value.split('\n').slice(0, 4)).toEqual(['# 归来', '时间码：第1组｜归来', '功能：开场', '运镜：推镜']);
    type(area().value.replace('运镜：推镜', '运镜：').replace('# 归来', '# 回家'));
    expect(episode().shots[0].title).toBe('归来');
    fireEvent.blur(area());
    expect(episode().shots[0]).toMatchObject({ title: '回家', camera: '', lighting: '冷色雨夜', dialogue: '台词', sound: '雨' });
    expect(episode().shots[0].timeline).toHaveLength(2);

    type(area().value.replace('光影：冷色雨夜', '光影：暖光'));
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(store.getState().dialog).toBeNull();
    expect(episode().shots[0]).toMatchObject({ lighting: '暖光', title: '回家' });
  });

  it('offers the connected images for "@", inserts with Enter or a click, and closes with Escape', async () => {
    await open(shotDialog);
    const list = () => document.querySelector('[data-mention-list]');
    const start = area().value;
    type(`${start}\n人物：@门`);
    expect([...list()!.querySelectorAll('[role=option]')].map((o) => o.textContent)).toEqual(['门口']);
    fireEvent.keyDown(area(), { key: 'Enter' });
    expect(area().value).toBe(`${start}\n人物：@[门口]`);
    expect(list()).toBeNull();
    expect(document.activeElement).toBe(area());
    expect(area().selectionStart).toBe(area().value.length);
    fireEvent.select(area());
    expect(list()).toBeNull();

    type(`${start}\n人物：@`);
    const option = list()!.querySelector('[role=option]')!;
    // The press keeps the focus in the text area, so the click still finds the entry.
    expect(fireEvent.mouseDown(option)).toBe(false);
    fireEvent.click(option);
    expect(area().value).toBe(`${start}\n人物：@[门口]`);

    type(`${start}\n人物：@门厅`);
    expect(list()!.textContent).toBe('无匹配的已连线图片（先把图片节点拖线连到该分镜）');
    fireEvent.keyDown(area(), { key: 'Enter' });
    expect(area().value).toBe(`${start}\n人物：@门厅`);
    fireEvent.keyDown(area(), { key: 'Escape' });
    expect(list()).toBeNull();
    type(`${start}\n人物：@门厅x`);
    expect(list()).toBeNull();
    type(`${start}\n人物：@门 @`);
    expect(list()).not.toBeNull();
    fireEvent.blur(area());
    expect(list()).toBeNull();
  });

  it('removes, uploads and picks reference images of the shot', async () => {
    const { episode } = await open(shotDialog, { readImage: async (file) => `data:upload,${file.name}` });
    const section = () => document.querySelector('[data-reference-images]') as HTMLElement;
    expect(section().textContent).toContain('参考图（2）');
    fireEvent.click(within(section()).getAllByTitle('移除此参考图')[0]);
    expect(episode().shots[0].referenceImages).toEqual(['data:li']);

    const picks = document.querySelector('[data-asset-picks]')!;
    expect([...picks.querySelectorAll('button')].map((b) => [b.title, b.getAttribute('aria-pressed')])).toEqual([['李明', 'true'], ['客厅', 'false']]);
    fireEvent.click(within(picks as HTMLElement).getByTitle('客厅'));
    fireEvent.click(within(picks as HTMLElement).getByTitle('李明'));
    expect(episode().shots[0].referenceImages).toEqual(['data:li', 'data:hall']);

    const input = document.querySelector('[data-reference-upload]') as HTMLInputElement;
    expect(input.accept).toBe('image/*');
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File(['x'], 'a.png', { type: 'image/png' })] } });
    });
    expect(episode().shots[0].referenceImages).toEqual(['data:li', 'data:hall', 'data:upload,a.png']);
  });
});

describe('the video task dialog', () => {
  it('edits the task, generates, shows progress with cancel, and deletes', async () => {
    const generate = vi.fn();
    const cancel = vi.fn();
    const remove = vi.fn();
    const { store, episode } = await open(taskDialog, { onGenerateVideo: generate, onCancelVideo: cancel, onDeleteVideoGenTask: remove });
    const dialog = screen.getByRole('dialog');
    expect(dialog.textContent).toContain('🎬归来 视频');
    expect(dialog.textContent).toContain('参考图（1 张）');
    fireEvent.change(screen.getByLabelText('视频提示词'), { target: { value: '拉镜' } });
    expect(episode().videoGenTasks[0].prompt).toBe('拉镜');
    fireEvent.click(screen.getByRole('button', { name: '🎬 生成视频' }));
    expect(generate).toHaveBeenCalledWith(0);

    act(() => store.onUpdateVideoGenTask(0, { mediaStatus: 'generating' }));
    const progress = () => dialog.querySelector('[data-dialog-progress]') as HTMLElement;
    expect(progress().textContent).toBe('生成进度…');
    expect((progress().querySelector('[style]') as HTMLElement).style.width).toBe('4%');
    act(() => store.onUpdateVideoGenTask(0, { progress: 37.6 }));
    expect(progress().textContent).toBe('生成进度38%');
    expect((progress().querySelector('[style]') as HTMLElement).style.width).toBe('38%');
    expect(screen.queryByRole('button', { name: /生成视频/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '⏹ 取消' }));
    expect(cancel).toHaveBeenCalled();

    act(() => store.onUpdateVideoGenTask(0, { mediaStatus: 'done', mediaUrl: 'data:video/mp4;base64,AA', progress: 100 }));
    expect(screen.getByRole('button', { name: '🔄 重新生成视频' })).toBeTruthy();
    expect(dialog.querySelector('video')?.getAttribute('src')).toBe('data:video/mp4;base64,AA');
    expect(dialog.textContent).toContain('✅ 已生成');

    fireEvent.click(screen.getByRole('button', { name: '🗑 删除此视频任务' }));
    expect(remove).toHaveBeenCalledWith(0);
    expect(store.getState().dialog).toBeNull();
  });
});
