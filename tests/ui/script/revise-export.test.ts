import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { allEpisodesFile, episodeFile, saveTextFile, type SaveDeps } from '../../../ui/script/export';
import { revisionPrompts, startRevision, type ReviseDeps } from '../../../ui/script/revise';
import { episode, fakeModel, HandFedStream, MODEL_CONFIG, projectWith, runDeps, type Reply } from './run-fakes';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function reviseSetUp(replies: Reply[]) {
  const model = fakeModel(replies);
  const { store } = runDeps(model, [projectWith('p', [episode(1, 'done', '原文一'), episode(2, 'done', '原文二')], { scriptType: 'comic', selectedStyle: 'real-悬疑电影' })]);
  const deps: ReviseDeps = {
    store,
    readModel: vi.fn(async () => MODEL_CONFIG),
    createAdapter: () => model.adapter,
    formatOf: (type) => `〔${type}格式〕`,
    styleNameOf: (id) => (id ? '悬疑电影' : '默认风格'),
    now: () => 500,
  };
  const views: string[] = [];
  const revise = (request = '加强冲突', viewText = '原文二') =>
    startRevision({ projectId: 'p', episode: 2, viewText, request }, deps, (text) => views.push(text));
  return { model, store, deps, views, revise };
}

describe('revising an episode', () => {
  it('sends the format, the style and the request, streams the view and stores the result', async () => {
    const { model, store, views, revise } = reviseSetUp([['改', '好了']]);
    const revision = revise();
    await vi.runAllTimersAsync();
    expect(await revision.outcome).toEqual({ kind: 'revised', text: '改好了' });
    expect(views).toEqual(['改', '改好了']);
    expect(model.requests[0]).toEqual({
      model: 'test-model',
      temperature: 0.7,
      maxTokens: 16384,
      ...revisionPrompts('comic', 'real-悬疑电影', { projectId: 'p', episode: 2, viewText: '原文二', request: '加强冲突' }, { formatOf: (t) => `〔${t}格式〕`, styleNameOf: () => '悬疑电影' }),
    });
    expect(model.requests[0].systemPrompt).toMatch(/〔comic格式〕\n\n保持风格: 悬疑电影$/);
    expect(model.requests[0].userPrompt).toMatch(/^当前剧本:\n原文二\n\n修改要求:\n加强冲突\n\n/);
    expect(store.project('p')!.episodes[1]).toMatchObject({ content: '改好了', charCount: 3 });
    expect(store.project('p')!.updatedAt).toBe(500);
  });

  it('writes nothing when the dialog is closed before the end', async () => {
    const stream = new HandFedStream();
    const { store, revise } = reviseSetUp([stream]);
    const revision = revise();
    stream.push('半截');
    await vi.advanceTimersByTimeAsync(0);
    revision.cancel();
    expect(await revision.outcome).toEqual({ kind: 'dropped' });
    stream.push('更多');
    stream.end();
    await vi.runAllTimersAsync();
    expect(store.project('p')!.episodes[1].content).toBe('原文二');
  });

  it('drops the result when its project is gone, and never writes to another project', async () => {
    const stream = new HandFedStream();
    const { store, revise } = reviseSetUp([stream]);
    store.add(projectWith('q', [episode(2, 'done', '别的')]));
    const revision = revise();
    await vi.advanceTimersByTimeAsync(0);
    store.remove('p');
    stream.push('结果');
    stream.end();
    expect(await revision.outcome).toEqual({ kind: 'dropped' });
    expect(store.project('q')!.episodes[0].content).toBe('别的');
  });

  it.each([
    ['an empty answer', [[' ']] as Reply[], { kind: 'empty' }],
    ['a failed stream', [{ pieces: ['半'], error: '网络连接中断，生成失败' }] as Reply[], { kind: 'failed', message: '网络连接中断，生成失败' }],
  ])('leaves the episode unchanged after %s', async (_, replies, outcome) => {
    const { store, revise } = reviseSetUp(replies);
    const revision = revise();
    await vi.runAllTimersAsync();
    expect(await revision.outcome).toEqual(outcome);
    expect(store.project('p')!.episodes[1].content).toBe('原文二');
  });

  it('shows the missing model in the view and sends nothing', async () => {
    const { deps, model, views, revise } = reviseSetUp([]);
    vi.mocked(deps.readModel).mockRejectedValue(new Error('未找到已启用的模型，请在设置中启用一个模型后再使用。'));
    expect(await revise().outcome).toEqual({ kind: 'no-model', message: '未找到已启用的模型，请在设置中启用一个模型后再使用。' });
    expect(views).toEqual(['❌ 未找到已启用的模型，请在设置中启用一个模型后再使用。']);
    expect(model.requests).toHaveLength(0);
  });
});

describe('text exports', () => {
  const project = { ...projectWith('p', [episode(2, 'done', '二'), episode(1, 'done', '一'), episode(3, 'paused', '半'), episode(4, 'done', '')]), name: 'a/b:c' };

  it('names and frames the export of every done episode', () => {
    expect(allEpisodesFile(project)).toEqual({
      name: 'a_b_c_全2集.txt',
      text: '══════ 第1集 ══════\n\n一\n\n\n\n══════ 第2集 ══════\n\n二\n',
    });
    expect(allEpisodesFile({ ...project, episodes: [episode(1, 'error', 'x')] })).toBeNull();
  });

  it('exports one done episode with text', () => {
    expect(episodeFile({ ...project, name: '雨*夜?' }, 2)).toEqual({ name: '雨_夜__第2集.txt', text: '二' });
    expect(episodeFile(project, 3)).toBeNull();
    expect(episodeFile(project, 4)).toBeNull();
  });

  function saveDeps(overrides: Partial<SaveDeps> = {}) {
    return {
      saveDialog: vi.fn(async () => '/home/writer/剧本.txt'),
      writeTextFile: vi.fn(async () => {}),
      download: vi.fn(),
      tell: vi.fn(async () => {}),
      ...overrides,
    } satisfies SaveDeps;
  }

  it('writes the chosen path, and nothing when the dialog is cancelled', async () => {
    const deps = saveDeps();
    expect(await saveTextFile('正文', '雨夜_全2集.txt', deps)).toBe('saved');
    expect(deps.saveDialog).toHaveBeenCalledWith({ defaultPath: '雨夜_全2集.txt', filters: [{ name: '文本文件', extensions: ['txt'] }] });
    expect(deps.writeTextFile).toHaveBeenCalledWith('/home/writer/剧本.txt', '正文');
    const cancelled = saveDeps({ saveDialog: vi.fn(async () => null) });
    expect(await saveTextFile('正文', 'x.txt', cancelled)).toBe('cancelled');
    expect(cancelled.writeTextFile).not.toHaveBeenCalled();
    expect(cancelled.download).not.toHaveBeenCalled();
  });

  it('tells a failed write and downloads the text instead', async () => {
    const deps = saveDeps({ writeTextFile: vi.fn(async () => Promise.reject(new Error('磁盘已满'))) });
    expect(await saveTextFile('正文', 'x.txt', deps)).toBe('downloaded');
    expect(deps.download).toHaveBeenCalledWith('x.txt', '正文');
    expect(deps.tell).toHaveBeenCalledWith('导出失败：磁盘已满\n\n已改为由浏览器下载该文件。');
  });
});
