// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AdapterConfig, ModelAdapter } from '../../../ui/ai/types';
import { StyleSelector, type StyleSelectorProps } from '../../../ui/script/StyleSelector';
import {
  NO_IMAGE_ANALYSIS,
  analyzeStyleImage,
  enabledModelReadsImages,
  styleAnalysisInstruction,
} from '../../../ui/script/style-analysis';
import { CUSTOM_STYLES_KEY, loadCustomStyles } from '../../../ui/script/styles';

function connection(model: string): AdapterConfig {
  return { adapter: 'qwen', name: 'Qwen', apiKey: 'sk-test', endpoint: 'https://example.invalid/v1', model };
}

interface Deferred {
  resolve(text: string): void;
  reject(error: unknown): void;
}

// An adapter whose image analyses wait until the test answers them, in order.
function fakeAdapter() {
  const calls: { image: string; question: string; answer: Deferred }[] = [];
  const adapter: Partial<ModelAdapter> = {
    analyzeImage: (image, question) =>
      new Promise<string>((resolve, reject) => calls.push({ image, question, answer: { resolve, reject } })),
  };
  return { adapter, calls };
}

// The selector wired as the script page wires it, over a fake enabled model.
async function mount(model: string, adapter: Partial<ModelAdapter>, props: Partial<StyleSelectorProps> = {}) {
  const deps = { readEnabledModel: async () => connection(model), createAdapter: () => adapter };
  const onSelect = vi.fn();
  const base: StyleSelectorProps = {
    selectedStyle: null,
    onSelect,
    modelSupportsVision: await enabledModelReadsImages(deps),
    onAnalyzeImage: (image, instruction) => analyzeStyleImage(image, instruction, deps),
    ...props,
  };
  const view = render(<StyleSelector {...base} />);
  return { ...view, onSelect, rerenderWith: (more: Partial<StyleSelectorProps>) => view.rerender(<StyleSelector {...base} {...more} />) };
}

const dialog = () => screen.getByRole('dialog');
// The style buttons of the grid, without the delete buttons of custom styles.
const gridTiles = () =>
  within(screen.getByTestId('style-grid'))
    .getAllByRole('button')
    .filter((button) => button.title !== '删除此风格');
const tabNames = () => screen.getAllByRole('tab').map((tab) => tab.textContent);

function openAddDialogAtStepTwo(category: { base: string } | { custom: string }) {
  fireEvent.click(screen.getByRole('button', { name: /新建风格/ }));
  if ('base' in category) {
    fireEvent.click(within(dialog()).getByRole('button', { name: new RegExp(`^${category.base}`) }));
    fireEvent.click(within(dialog()).getByRole('button', { name: '下一步' }));
  } else {
    fireEvent.click(within(dialog()).getByRole('button', { name: /自定义分类/ }));
    const field = within(dialog()).getByLabelText('输入分类名称');
    fireEvent.change(field, { target: { value: `  ${category.custom}  ` } });
    fireEvent.keyDown(field, { key: 'Enter' });
  }
}

function fillStyle(name: string, prompt = '暖色调，柔光。', narrative = '对白温和。') {
  const scope = within(dialog());
  fireEvent.change(scope.getByLabelText(/风格名称/), { target: { value: name } });
  fireEvent.change(scope.getByLabelText(/视觉提示词/), { target: { value: prompt } });
  fireEvent.change(scope.getByLabelText(/叙事指引/), { target: { value: narrative } });
}

function imageFile(name = 'ref.png', bytes = 16, type = 'image/png'): File {
  return new File([new Uint8Array(bytes)], name, { type });
}

function chooseImage(file: File) {
  fireEvent.change(screen.getByTestId('style-image-input'), { target: { files: [file] } });
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(window, 'confirm').mockReturnValue(true);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('choosing a style', () => {
  it('filters by tab and reports the chosen id, or null for 无风格', async () => {
    const { onSelect } = await mount('qwen-max', fakeAdapter().adapter);
    expect(tabNames()).toEqual(['全部', '真人', '2D', '3D']);
    fireEvent.click(screen.getByRole('tab', { name: '2D' }));
    const tiles = gridTiles();
    expect(tiles[0].textContent).toBe('无风格');
    expect(tiles).toHaveLength(19);
    fireEvent.click(screen.getByRole('button', { name: '中国神话' }));
    fireEvent.click(screen.getByRole('button', { name: '无风格' }));
    expect(onSelect.mock.calls).toEqual([['2d-中国神话'], [null]]);
  });

  it('shows the chosen style with its category, and no edit button for a built-in one', async () => {
    await mount('qwen-max', fakeAdapter().adapter, { selectedStyle: 'real-悬疑电影' });
    expect(screen.getByRole('button', { name: '无风格', pressed: false })).toBeTruthy();
    const details = within(screen.getByTestId('style-details'));
    expect(details.getByText('悬疑电影')).toBeTruthy();
    expect(details.getByText('真人')).toBeTruthy();
    expect(details.getByText(/^低调照明、大面积阴影、冷色调。人物面部特写/)).toBeTruthy();
    expect(details.queryByRole('button', { name: '修改' })).toBeNull();
  });
});

describe('custom styles', () => {
  it('adds a style in a category of its own, which brings a tab that goes with its last style', async () => {
    const { onSelect, rerenderWith } = await mount('qwen-max', fakeAdapter().adapter);
    openAddDialogAtStepTwo({ custom: '水墨动画' });
    expect(within(dialog()).getByText('分类：水墨动画')).toBeTruthy();
    const add = within(dialog()).getByRole('button', { name: '添加风格' }) as HTMLButtonElement;
    fillStyle('墨韵', '  淡墨晕染。  ', '   ');
    expect(add.disabled).toBe(true);
    fillStyle('  墨韵  ', '  淡墨晕染。  ', ' 对白古雅。 ');
    expect(add.disabled).toBe(false);
    fireEvent.click(add);

    expect(screen.queryByRole('dialog')).toBeNull();
    expect(JSON.parse(localStorage.getItem(CUSTOM_STYLES_KEY)!)).toEqual([
      { id: 'custom-水墨动画-墨韵', name: '墨韵', category: '水墨动画', prompt: '淡墨晕染。', narrative: '对白古雅。' },
    ]);
    expect(tabNames()).toEqual(['全部', '真人', '2D', '3D', '水墨动画']);
    fireEvent.click(screen.getByRole('tab', { name: '水墨动画' }));
    fireEvent.click(screen.getByRole('button', { name: '墨韵' }));
    expect(onSelect).toHaveBeenLastCalledWith('custom-水墨动画-墨韵');

    rerenderWith({ selectedStyle: 'custom-水墨动画-墨韵' });
    expect(within(screen.getByTestId('style-details')).getByText('自定义')).toBeTruthy();
    fireEvent.click(screen.getByTitle('删除此风格'));
    expect(window.confirm).toHaveBeenCalledWith('确定删除自定义风格「墨韵」？');
    expect(loadCustomStyles()).toEqual([]);
    expect(tabNames()).toEqual(['全部', '真人', '2D', '3D']);
    expect(gridTiles()).toHaveLength(74);
    expect(onSelect).toHaveBeenLastCalledWith(null);
  });

  it('keeps the style when the deletion is not confirmed', async () => {
    localStorage.setItem(
      CUSTOM_STYLES_KEY,
      JSON.stringify([{ id: 'custom-real-甲', name: '甲', category: 'real', prompt: 'p', narrative: 'n' }]),
    );
    const { onSelect } = await mount('qwen-max', fakeAdapter().adapter, { selectedStyle: 'custom-real-甲' });
    vi.mocked(window.confirm).mockReturnValue(false);
    fireEvent.click(screen.getByTitle('删除此风格'));
    expect(loadCustomStyles().map((style) => style.id)).toEqual(['custom-real-甲']);
    expect(onSelect).not.toHaveBeenCalled();
  });

  it('refuses a second style of the same category and name, and leaves the dialog open', async () => {
    await mount('qwen-max', fakeAdapter().adapter);
    openAddDialogAtStepTwo({ base: '3D' });
    fillStyle('玻璃');
    fireEvent.click(within(dialog()).getByRole('button', { name: '添加风格' }));
    openAddDialogAtStepTwo({ base: '3D' });
    fillStyle('玻璃');
    fireEvent.click(within(dialog()).getByRole('button', { name: '添加风格' }));
    expect(window.alert).toHaveBeenCalledWith('风格 "玻璃" 已存在，请换一个名称');
    expect(within(dialog()).getByText('分类：3D')).toBeTruthy();
    expect(loadCustomStyles()).toHaveLength(1);
  });

  it('goes on from step one only with a category, and forgets everything when closed', async () => {
    await mount('qwen-max', fakeAdapter().adapter);
    fireEvent.click(screen.getByRole('button', { name: /新建风格/ }));
    const next = within(dialog()).getByRole('button', { name: '下一步' }) as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    fireEvent.click(within(dialog()).getByRole('button', { name: /自定义分类/ }));
    fireEvent.change(within(dialog()).getByLabelText('输入分类名称'), { target: { value: '   ' } });
    expect(next.disabled).toBe(true);
    fireEvent.click(within(dialog()).getByRole('button', { name: /^真人/ }));
    fireEvent.click(next);
    fillStyle('写实');
    // A click outside the dialog closes it (a press that starts on the overlay).
    const overlay = dialog().parentElement!;
    fireEvent.mouseDown(overlay);
    fireEvent.click(overlay);
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /新建风格/ }));
    expect(within(dialog()).getByText('选择风格分类')).toBeTruthy();
    expect((within(dialog()).getByRole('button', { name: '下一步' }) as HTMLButtonElement).disabled).toBe(true);
    expect(loadCustomStyles()).toEqual([]);
  });

  it('edits a style under the same id, so the selection stays', async () => {
    localStorage.setItem(
      CUSTOM_STYLES_KEY,
      JSON.stringify([
        { id: 'custom-2d-甲', name: '甲', category: '2d', prompt: '旧', narrative: '旧叙事' },
        { id: 'custom-2d-乙', name: '乙', category: '2d', prompt: 'p', narrative: 'n' },
      ]),
    );
    const { onSelect } = await mount('qwen-max', fakeAdapter().adapter, { selectedStyle: 'custom-2d-甲' });
    fireEvent.click(within(screen.getByTestId('style-details')).getByRole('button', { name: '修改' }));
    expect(within(dialog()).getByText('分类：2D')).toBeTruthy();
    const scope = within(dialog());
    const save = scope.getByRole('button', { name: '保存修改' }) as HTMLButtonElement;
    fireEvent.change(scope.getByLabelText(/视觉提示词/), { target: { value: '  ' } });
    expect(save.disabled).toBe(true);
    fireEvent.change(scope.getByLabelText(/风格名称/), { target: { value: ' 丙 ' } });
    fireEvent.change(scope.getByLabelText(/视觉提示词/), { target: { value: ' 新提示 ' } });
    fireEvent.change(scope.getByLabelText(/叙事指引/), { target: { value: '' } });
    fireEvent.click(save);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(JSON.parse(localStorage.getItem(CUSTOM_STYLES_KEY)!)).toEqual([
      { id: 'custom-2d-甲', name: '丙', category: '2d', prompt: '新提示', narrative: '' },
      { id: 'custom-2d-乙', name: '乙', category: '2d', prompt: 'p', narrative: 'n' },
    ]);
    expect(within(screen.getByTestId('style-details')).getByText('丙')).toBeTruthy();
    expect(onSelect).not.toHaveBeenCalled();
  });

  it('says so when the edited style was deleted meanwhile', async () => {
    localStorage.setItem(
      CUSTOM_STYLES_KEY,
      JSON.stringify([{ id: 'custom-2d-甲', name: '甲', category: '2d', prompt: 'p', narrative: 'n' }]),
    );
    await mount('qwen-max', fakeAdapter().adapter, { selectedStyle: 'custom-2d-甲' });
    fireEvent.click(screen.getByRole('button', { name: '修改' }));
    localStorage.setItem(CUSTOM_STYLES_KEY, '[]');
    fireEvent.click(within(dialog()).getByRole('button', { name: '保存修改' }));
    expect(window.alert).toHaveBeenCalledWith('该自定义风格已不存在，可能已在别处删除');
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(localStorage.getItem(CUSTOM_STYLES_KEY)).toBe('[]');
  });
});

describe('reference image analysis', () => {
  it('is locked for a model that cannot read images', async () => {
    const { adapter, calls } = fakeAdapter();
    await mount('deepseek-v4-flash', adapter);
    openAddDialogAtStepTwo({ base: '2D' });
    expect(within(dialog()).getByText('不支持图片识别')).toBeTruthy();
    expect(screen.queryByTestId('style-image-input')).toBeNull();
    expect(screen.queryByTestId('style-image-zone')).toBeNull();
    expect(calls).toEqual([]);
  });

  it('sends the image with the instruction and shows the reply as text', async () => {
    const { adapter, calls } = fakeAdapter();
    await mount('qwen-vl-max', adapter);
    openAddDialogAtStepTwo({ base: '真人' });
    chooseImage(imageFile());
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].image).toMatch(/^data:image\/png;base64,/);
    expect(calls[0].question).toBe(styleAnalysisInstruction);
    expect(screen.getByAltText('预览')).toBeTruthy();
    expect(screen.getByText('AI 正在分析图片风格...')).toBeTruthy();
    expect(screen.getByText('AI 分析中...')).toBeTruthy();

    await act(async () => calls[0].answer.resolve('<b>暖色调</b>\n逆光'));
    const box = screen.getByTestId('style-analysis');
    expect(box.querySelector('pre')?.textContent).toBe('<b>暖色调</b>\n逆光');
    expect(box.querySelector('b')).toBeNull();
    expect(screen.queryByText('AI 正在分析图片风格...')).toBeNull();
    // The reply is only shown; the fields stay as the user left them.
    expect((within(dialog()).getByLabelText(/视觉提示词/) as HTMLTextAreaElement).value).toBe('');
  });

  it.each([
    ['an image over 10 MB', imageFile('big.png', 11 * 1024 * 1024), '图片不能超过 10MB'],
    ['a file that is not an image', imageFile('notes.txt', 10, 'text/plain'), '请选择图片文件（JPG、PNG、WebP 等）'],
  ])('refuses %s without asking the model', async (_case, file, message) => {
    const { adapter, calls } = fakeAdapter();
    await mount('gpt-4o', adapter);
    openAddDialogAtStepTwo({ base: '3D' });
    chooseImage(file);
    expect(await screen.findByText(message)).toBeTruthy();
    expect(screen.queryByAltText('预览')).toBeNull();
    expect(calls).toEqual([]);
  });

  it('takes a dropped image', async () => {
    const { adapter, calls } = fakeAdapter();
    await mount('gemini-2.5-pro', adapter);
    openAddDialogAtStepTwo({ base: '2D' });
    fireEvent.drop(screen.getByTestId('style-image-zone'), { dataTransfer: { files: [imageFile('drop.webp', 8, 'image/webp')] } });
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].image).toMatch(/^data:image\/webp;base64,/);
  });

  it('drops a reply that arrives after its image was removed', async () => {
    const { adapter, calls } = fakeAdapter();
    await mount('qwen-vl-max', adapter);
    openAddDialogAtStepTwo({ base: '真人' });
    chooseImage(imageFile());
    await waitFor(() => expect(calls).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: '移除图片' }));
    expect(screen.queryByAltText('预览')).toBeNull();
    expect(screen.queryByTestId('style-analysis')).toBeNull();
    await act(async () => calls[0].answer.resolve('迟到的分析'));
    expect(screen.queryByText('迟到的分析')).toBeNull();
    expect(screen.queryByTestId('style-analysis')).toBeNull();
  });

  it('shows only the reply of the newest image when an earlier one answers last', async () => {
    const { adapter, calls } = fakeAdapter();
    await mount('qwen-vl-max', adapter);
    openAddDialogAtStepTwo({ base: '真人' });
    chooseImage(imageFile('first.png'));
    await waitFor(() => expect(calls).toHaveLength(1));
    chooseImage(imageFile('second.png'));
    await waitFor(() => expect(calls).toHaveLength(2));
    await act(async () => calls[1].answer.resolve('第二张'));
    await act(async () => calls[0].answer.reject(new Error('第一张失败')));
    await act(async () => calls[0].answer.resolve('第一张'));
    expect(screen.getByText('第二张')).toBeTruthy();
    expect(screen.queryByText('第一张失败')).toBeNull();
    expect(screen.queryByText('AI 正在分析图片风格...')).toBeNull();
  });

  it('shows a failure in the zone and keeps the dialog usable', async () => {
    const { adapter, calls } = fakeAdapter();
    await mount('qwen-vl-max', adapter);
    openAddDialogAtStepTwo({ base: '2D' });
    chooseImage(imageFile());
    await waitFor(() => expect(calls).toHaveLength(1));
    await act(async () => calls[0].answer.reject(new Error('请求超时')));
    expect(screen.getByText('请求超时')).toBeTruthy();
    expect(screen.queryByText('AI 正在分析图片风格...')).toBeNull();
    chooseImage(imageFile('again.png'));
    await waitFor(() => expect(calls).toHaveLength(2));
    await act(async () => calls[1].answer.reject(new Error('')));
    expect(screen.getByText('图片分析失败，请稍后重试')).toBeTruthy();
    fillStyle('可用');
    fireEvent.click(within(dialog()).getByRole('button', { name: '添加风格' }));
    expect(loadCustomStyles().map((style) => style.name)).toEqual(['可用']);
  });

  it('says the model cannot analyse images when its adapter has no image analysis', async () => {
    await mount('some-vision-model', {});
    openAddDialogAtStepTwo({ base: '2D' });
    chooseImage(imageFile());
    expect(await screen.findByText(NO_IMAGE_ANALYSIS)).toBeTruthy();
  });
});

describe('enabledModelReadsImages', () => {
  it('is false when no model is enabled', async () => {
    const noModel = async (): Promise<AdapterConfig> => {
      throw new Error('未找到已启用的模型，请在设置中启用一个模型后再使用。');
    };
    expect(await enabledModelReadsImages({ readEnabledModel: noModel })).toBe(false);
  });
});
