import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { capText, createRunController, EMPTY_REPLY, EMPTY_SOURCE, NO_MODEL_QUESTION, RUN_FAILED_LEAD, trimToLimit, TRUNCATION_NOTICE } from '../../../ui/script/run';
import { episode, fakeModel, HandFedStream, projectWith, runDeps, type Reply } from './run-fakes';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const flush = () => vi.advanceTimersByTimeAsync(0);

function setUp(replies: Reply[], projects = [projectWith('p', [episode(1), episode(2), episode(3)], { generationMode: 'full' })]) {
  const model = fakeModel(replies);
  const { deps, store } = runDeps(model, projects);
  const runs = createRunController(deps);
  const statuses = (id = 'p') => store.project(id)!.episodes.map((e) => e.status);
  const contents = (id = 'p') => store.project(id)!.episodes.map((e) => e.content);
  return { model, deps, store, runs, statuses, contents };
}

async function finish<T>(promise: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return promise;
}

describe('a full run', () => {
  it('writes every episode in turn, passing the names and the previous episode on', async () => {
    const { runs, model, deps, store, statuses, contents } = setUp([
      ['        陈默\n', '    走吧。'],
      ['**林晓**来了。'],
      ['结局。'],
    ]);
    await finish(runs.start('p', 3));
    expect(statuses()).toEqual(['done', 'done', 'done']);
    expect(contents()).toEqual(['        陈默\n    走吧。', '**林晓**来了。', '结局。']);
    expect(deps.episodeRequest.mock.calls.map((c) => c.slice(1))).toEqual([
      [1, [], ''],
      [2, ['陈默'], '        陈默\n    走吧。'],
      [3, ['陈默', '林晓'], '**林晓**来了。'],
    ]);
    expect(model.requests[0]).toEqual({ model: 'test-model', temperature: 0.7, maxTokens: 336, systemPrompt: '系统1', userPrompt: '第1集||' });
    expect(store.project('p')).toMatchObject({ isConverting: false, streamingEpisode: null, updatedAt: 100 });
    expect(store.project('p')!.episodes[1].charCount).toBe(9);
    expect(runs.getState().running.size).toBe(0);
  });

  it('streams into the project and the live text, tagged with its project and episode', async () => {
    const stream = new HandFedStream();
    const { runs, store } = setUp([['一'], stream]);
    const running = runs.start('p', 3);
    await vi.advanceTimersByTimeAsync(20);
    stream.push('雨');
    stream.push('夜');
    await flush();
    expect(runs.getState().live).toEqual({ projectId: 'p', episode: 2, text: '雨夜' });
    expect(store.project('p')).toMatchObject({ isConverting: true, streamingEpisode: 2 });
    expect(store.project('p')!.episodes[1]).toMatchObject({ status: 'generating', content: '雨夜', charCount: 2 });
    stream.end();
    await finish(running);
  });

  it('adds pending episodes up to the planned count and keeps finished ones beyond it', async () => {
    const { runs, store, statuses } = setUp([['二'], ['三']], [projectWith('p', [episode(1, 'done', '一'), episode(5, 'done', '五')], { generationMode: 'full' })]);
    await finish(runs.start('p', 3));
    expect(store.project('p')!.episodes.map((e) => e.episode)).toEqual([1, 2, 3, 5]);
    expect(statuses()).toEqual(['done', 'done', 'done', 'done']);
  });

  it('skips done episodes but learns their names', async () => {
    const { runs, deps, statuses } = setUp([['二'], ['三']], [projectWith('p', [episode(1, 'done', '**陈默**'), episode(2), episode(3)], { generationMode: 'full' })]);
    await finish(runs.start('p', 3));
    expect(statuses()).toEqual(['done', 'done', 'done']);
    expect(deps.episodeRequest.mock.calls[0].slice(1)).toEqual([2, ['陈默'], '**陈默**']);
  });

  it('changes no other project', async () => {
    const other = projectWith('q', [episode(1, 'done', '别的'), episode(2, 'pending')]);
    const { runs, store } = setUp([['一'], ['二'], ['三']], [projectWith('p', [episode(1), episode(2), episode(3)], { generationMode: 'full' }), other]);
    await finish(runs.start('p', 3));
    expect(store.project('q')).toEqual(other);
  });
});

describe('the length cap', () => {
  it.each([
    // text, g, cap (past g + 50), trim
    ['一二三。四五六！七八九？十一二', 6, '一二三。' + TRUNCATION_NOTICE, '一二三。'],
    ['一二三。四五六！七八九？十一二', 7, '一二三。四五六！' + TRUNCATION_NOTICE, '一二三。'],
    ['一二三四五六七八九十', 4, '一二三四五' + TRUNCATION_NOTICE, '一二三四'],
    ['。二三四五六七', 3, '。' + TRUNCATION_NOTICE, '。二三'],
    ['😀😀😀。😀😀😀😀', 4, '😀😀😀。' + TRUNCATION_NOTICE, '😀😀😀。'],
  ])('%j at %i', (text, limit, capped, trimmed) => {
    expect(capText(text, limit)).toBe(capped);
    expect(trimToLimit(text, limit)).toBe(trimmed);
  });

  it('stops reading past the bound and stores the text cut at a sentence mark', async () => {
    const stream = new HandFedStream();
    const { runs, contents } = setUp([stream], [projectWith('p', [episode(1)])]);
    const running = runs.start('p', 1);
    await flush();
    // g is 20 here: the stream is cut once it holds more than 70 characters.
    stream.push('一句话十个字符了呀。。');
    stream.push('再一句话十个字符。。'.repeat(6));
    stream.push('不再读');
    await finish(running);
    expect(stream.taken).toHaveLength(2);
    // The cap keeps up to the last mark at index 20 and the notice, which the final trim removes.
    expect(contents()).toEqual(['一句话十个字符了呀。。再一句话十个字符。。']);
  });

  it('trims a reply that ends just past the bound after its last 。', async () => {
    const { runs, contents } = setUp([['一二三四五六七八九。', '一二三四五六七八九十', '一二三四五']], [projectWith('p', [episode(1)])]);
    await finish(runs.start('p', 1));
    expect(contents()).toEqual(['一二三四五六七八九。']);
  });
});

describe('an episode-mode run', () => {
  it('writes one episode, leaves the next paused, and Continue writes the next', async () => {
    const { runs, store, statuses } = setUp([['一'], ['二']], [projectWith('p', [episode(1), episode(2), episode(3)])]);
    await finish(runs.start('p', 3));
    expect(statuses()).toEqual(['done', 'paused', 'pending']);
    expect(runs.getState().paused).toBe(true);
    expect(store.project('p')).toMatchObject({ isConverting: false, streamingEpisode: null });
    await finish(runs.continueRun('p'));
    expect(statuses()).toEqual(['done', 'done', 'paused']);
  });

  it('regenerating episode 2 of five done ones writes it and pauses episode 3', async () => {
    const done = [1, 2, 3, 4, 5].map((n) => episode(n, 'done', `旧${n}`));
    const { runs, statuses, contents, deps } = setUp([['新二']], [projectWith('p', done)]);
    await finish(runs.regenerate('p', 2));
    expect(deps.askConfirm).toHaveBeenCalledWith('确定重新生成第2集？当前内容将被清除。');
    expect(statuses()).toEqual(['done', 'done', 'paused', 'done', 'done']);
    expect(contents()).toEqual(['旧1', '新二', '旧3', '旧4', '旧5']);
  });

  it('regenerating episode 3 after an error in 2 writes 2 first and pauses 3', async () => {
    const { runs, statuses, contents } = setUp([['新二']], [projectWith('p', [episode(1, 'done', '一'), episode(2, 'error', '半'), episode(3, 'done', '三')])]);
    await finish(runs.regenerate('p', 3));
    expect(statuses()).toEqual(['done', 'done', 'paused']);
    expect(contents()).toEqual(['一', '新二', '']);
  });

  it('Generate the rest writes everything left and restores the mode', async () => {
    const { runs, store, statuses } = setUp([['二'], ['三']], [projectWith('p', [episode(1, 'done', '一'), episode(2), episode(3)])]);
    await finish(runs.generateRest('p'));
    expect(statuses()).toEqual(['done', 'done', 'done']);
    expect(store.project('p')!.config.generationMode).toBe('episode');
  });
});

describe('empty replies and failures', () => {
  it('marks an empty reply as an error and tells it once per run', async () => {
    const { runs, deps, statuses } = setUp([[' \n'], [''], ['三']]);
    await finish(runs.start('p', 3));
    expect(statuses()).toEqual(['error', 'error', 'done']);
    expect(deps.showError.mock.calls).toEqual([[`${RUN_FAILED_LEAD}${EMPTY_REPLY}`]]);
  });

  it('in episode mode pauses the next episode after an empty reply', async () => {
    const { runs, statuses } = setUp([['']], [projectWith('p', [episode(1), episode(2)])]);
    await finish(runs.start('p', 2));
    expect(statuses()).toEqual(['error', 'paused']);
  });

  it('ends the run on a failed request, keeping the text received', async () => {
    const { runs, deps, store, statuses, contents } = setUp([['一'], { pieces: ['半'], error: '网络连接中断，生成失败' }]);
    await finish(runs.start('p', 3));
    expect(statuses()).toEqual(['done', 'error', 'pending']);
    expect(contents()).toEqual(['一', '半', '']);
    expect(store.project('p')!.episodes[1].charCount).toBe(1);
    expect(deps.showError).toHaveBeenCalledWith(`${RUN_FAILED_LEAD}网络连接中断，生成失败`);
    expect(runs.getState().live).toEqual({ projectId: 'p', episode: 2, text: '【⚠ 网络连接中断，生成失败】' });
    expect(store.project('p')).toMatchObject({ isConverting: false, streamingEpisode: null });
  });

  it('treats an adapter that cannot be made as a failed request', async () => {
    const { runs, deps, statuses } = setUp([]);
    deps.createAdapter.mockImplementation(() => {
      throw new Error('不支持的模型提供商：x');
    });
    await finish(runs.start('p', 3));
    expect(statuses()).toEqual(['error', 'pending', 'pending']);
    expect(deps.showError).toHaveBeenCalledWith(`${RUN_FAILED_LEAD}不支持的模型提供商：x`);
  });

  it('asks to open the settings without an enabled model and changes nothing', async () => {
    const { runs, deps, store } = setUp([]);
    const before = store.getState();
    deps.readModel.mockRejectedValue(new Error('未找到已启用的模型'));
    await finish(runs.start('p', 3));
    expect(deps.askConfirm).toHaveBeenCalledWith(NO_MODEL_QUESTION);
    expect(deps.openSettings).toHaveBeenCalledOnce();
    expect(store.getState()).toBe(before);
  });

  it.each(['continueRun', 'regenerate'] as const)('%s with an empty source starts nothing and says so', async (action) => {
    const project = projectWith('p', [episode(1, 'done', '留着'), episode(2, 'paused', '半')], { ideaText: '  ' });
    const { runs, deps, store, model } = setUp([], [project]);
    await finish(action === 'regenerate' ? runs.regenerate('p', 1) : runs.continueRun('p'));
    expect(deps.showError).toHaveBeenCalledWith(EMPTY_SOURCE);
    expect(store.project('p')).toEqual(project);
    expect(model.requests).toHaveLength(0);
  });
});

describe('pause, stop and resume', () => {
  async function streamingEpisode3() {
    const stream = new HandFedStream();
    const setup = setUp([['一'], ['二'], stream, ['四']], [projectWith('p', [1, 2, 3, 4].map((n) => episode(n)), { generationMode: 'full' })]);
    const running = setup.runs.start('p', 4);
    await vi.advanceTimersByTimeAsync(50);
    stream.push('雨夜里');
    await flush();
    expect(setup.store.project('p')!.episodes[2]).toMatchObject({ status: 'generating', content: '雨夜里' });
    return { ...setup, stream, running };
  }

  it('Pause keeps the partial episode paused at once; Continue writes it again from the start', async () => {
    const { runs, store, statuses, contents, stream, running, model } = await streamingEpisode3();
    await runs.togglePause('p');
    await flush();
    expect(statuses()).toEqual(['done', 'done', 'paused', 'pending']);
    expect(contents()[2]).toBe('雨夜里');
    expect(store.project('p')).toMatchObject({ isConverting: false, streamingEpisode: null });
    expect(runs.getState().paused).toBe(true);
    await running;
    // The stream goes on unread.
    stream.push('不该出现');
    await flush();
    expect(contents()[2]).toBe('雨夜里');

    model.replies.splice(0, model.replies.length, ['新三'], ['新四']);
    await finish(runs.continueRun('p'));
    expect(contents()).toEqual(['一', '二', '新三', '新四']);
  });

  it('Stop turns the other paused episodes into errors, clears the live text and pauses the streamed one', async () => {
    const { runs, store, statuses, running, contents } = await streamingEpisode3();
    store.update('p', (p) => ({ ...p, episodes: p.episodes.map((e) => (e.episode === 4 ? { ...e, status: 'paused' as const, content: '旧' } : e)) }));
    runs.stop('p');
    expect(runs.getState().live).toBeNull();
    expect(statuses()).toEqual(['done', 'done', 'error', 'error']);
    await running;
    expect(statuses()).toEqual(['done', 'done', 'paused', 'error']);
    expect(contents()[2]).toBe('雨夜里');
    expect(store.project('p')!.episodes[3].charCount).toBe(1);
    expect(store.project('p')).toMatchObject({ isConverting: false, streamingEpisode: null });
  });

  it('Resume with no run continues at the paused episode', async () => {
    const { runs, statuses, contents, running, model } = await streamingEpisode3();
    await runs.togglePause('p');
    await running;
    model.replies.splice(0, model.replies.length, ['新三'], ['新四']);
    const resumed = runs.togglePause('p');
    await flush();
    expect(runs.getState().running.has('p')).toBe(true);
    await finish(resumed);
    expect(statuses()).toEqual(['done', 'done', 'done', 'done']);
    expect(contents()).toEqual(['一', '二', '新三', '新四']);
    expect(runs.getState().paused).toBe(false);
  });

  it('a project stored while converting can be paused and stopped without a run', () => {
    const { runs, store, statuses } = setUp([], [{ ...projectWith('p', [episode(1, 'done', '一'), episode(2, 'generating', '半'), episode(3, 'paused')]), isConverting: true, streamingEpisode: 2 }]);
    runs.togglePause('p');
    expect(statuses()).toEqual(['done', 'paused', 'paused']);
    expect(store.project('p')!.isConverting).toBe(false);
    runs.stop('p');
    expect(statuses()).toEqual(['done', 'error', 'error']);
  });

  it('starts no second run of a project while one is live', async () => {
    const stream = new HandFedStream();
    const { runs, model } = setUp([stream]);
    const first = runs.start('p', 3);
    await flush();
    await runs.start('p', 3);
    expect(model.requests).toHaveLength(1);
    runs.stop('p');
    await first;
  });
});
