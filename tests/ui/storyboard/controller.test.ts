import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AdapterConfig } from '../../../ui/ai/types';
import {
  BLANK_EPISODE,
  createStoryboardController,
  shownEpisode,
  shownProject,
  STILL_RUNNING,
  type StoryboardDeps,
} from '../../../ui/storyboard/controller';
import { CONTINUATION, type StyleLookup } from '../../../ui/storyboard/generation';
import { STORYBOARD_PROJECTS_KEY, type GroupShot, type StoryboardProject, type TableShot } from '../../../ui/storyboard/records';
import { createStoryboardStore } from '../../../ui/storyboard/store';
import { fakeModel, HandFedStream, PIECE_GAP_MS, type Reply } from '../support/fake-model';
import { memoryStorage } from '../support/memory-storage';

const fixture = (name: string) => readFileSync(join(import.meta.dirname, '../../fixtures/storyboard', name), 'utf8');
const MODEL: AdapterConfig = { adapter: 'agnes', name: '测试', apiKey: 'k', endpoint: 'http://127.0.0.1:9/v1', model: 'test-model' };

const styles: StyleLookup = {
  getStyleName: (id) => (id ? '国漫二次元' : '无风格'),
  getStylePrompt: (id) => (id ? '国漫线条，明快配色' : ''),
  getStyleCharacter: () => '',
  getStyleScene: (id) => (id ? '水墨远山' : ''),
  getStyleProp: () => '',
  isStyle2D: (id) => id === '2d-国漫二次元',
};

/** A hand-off record as the script page makes it. */
function record(fields: Record<string, unknown> = {}) {
  return {
    content: '第1集\n雨夜，林舟走进客栈。\n\n--------\n\n第2集\n掌柜拦住了他。',
    scriptType: 'short',
    aspectRatio: '16:9',
    styleId: '2d-国漫二次元',
    styleName: '国漫二次元',
    stylePrompt: '',
    characterStyle: '',
    sceneStyle: '',
    propStyle: '',
    styleNarrative: '',
    episodeCount: 2,
    episodeDuration: 180,
    estimatedDuration: 360,
    projectName: '雨夜客栈',
    updatedAt: 5,
    scriptProjectId: 'proj_1',
    ...fields,
  };
}

/** Pieces of `text` of `size` characters. */
const piecesOf = (text: string, size: number) => Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));

function setup(replies: Reply[] = [], storage = memoryStorage()) {
  const refused = vi.fn();
  const store = createStoryboardStore({ storage, onRefusedWrite: refused });
  const model = fakeModel(replies);
  const deps = {
    store,
    readModel: vi.fn(async () => MODEL),
    createAdapter: vi.fn(() => model.adapter),
    styles,
    askConfirm: vi.fn(async (_question: string) => true),
    saveText: vi.fn(async (_text: string, _name: string) => 'saved'),
    now: vi.fn(() => 1000),
  } satisfies StoryboardDeps;
  const page = createStoryboardController(deps);
  const ids = () => {
    const view = page.getState();
    const project = shownProject(view)!;
    return { projectId: project.id, first: project.episodes[0].id, second: project.episodes[1]?.id };
  };
  const episode = (index = 0) => page.getState().projects[0].episodes[index];
  const stored = (): StoryboardProject[] => JSON.parse(storage.items.get(STORYBOARD_PROJECTS_KEY) ?? '[]');
  return { page, store, storage, model, deps, refused, ids, episode, stored };
}

/** Lets a run read `count` pieces of a scripted reply (10 ms apart). */
const pieces = (count: number) => vi.advanceTimersByTimeAsync(count * PIECE_GAP_MS);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the hand-off', () => {
  it('makes a project, selects it and its last new episode, and merges the same record again', () => {
    const { page, stored, deps } = setup();
    page.open(record());
    let view = page.getState();
    expect(view.projects).toHaveLength(1);
    expect(shownProject(view)).toMatchObject({ id: 'proj_1', name: '雨夜客栈', expanded: true });
    expect(shownEpisode(view)?.title).toBe('第2集');
    page.toggleProjectExpanded('proj_1');
    deps.now.mockReturnValue(2000);
    page.open(record({ updatedAt: 9, projectName: '改名' }));
    view = page.getState();
    expect(view.projects).toHaveLength(1);
    expect(view.projects[0]).toMatchObject({ name: '雨夜客栈', expanded: true, output: { updatedAt: 9 } });
    // The repeated record's episodes were not added: the selection names none of them.
    expect(shownEpisode(view)?.title).toBe('第1集');
    expect(stored()[0].episodes.map((e) => e.title)).toEqual(['第1集', '第2集']);
  });

  it('keeps two script projects of the same name apart, and ignores a record without an id', () => {
    const { page } = setup();
    page.open(record());
    page.open(record({ scriptProjectId: 'proj_2' }));
    page.open({ content: 'x' });
    page.open('not a record');
    expect(page.getState().projects.map((p) => [p.id, p.name])).toEqual([
      ['proj_1', '雨夜客栈'],
      ['proj_2', '雨夜客栈'],
    ]);
  });
});

describe('a table-form run', () => {
  it('sends the table prompts, parses while the answer streams in and finishes the episode and project', async () => {
    const answer = fixture('table-answer-office.txt');
    const { page, model, ids, episode, stored, storage } = setup([piecesOf(answer, 40)]);
    page.open(record());
    const { projectId, first } = ids();
    const run = page.startStoryboardGeneration(projectId, first);
    await pieces(1);
    expect(episode()).toMatchObject({ isGenerating: true, isPaused: false });
    await pieces(10);
    const midway = episode().shots.length;
    expect(midway).toBeGreaterThan(0);
    expect(midway).toBeLessThan(5);
    await pieces(40);
    await run;
    expect(model.requests[0]).toMatchObject({ model: 'test-model', temperature: 0.7, maxTokens: 6144 });
    expect(model.requests[0].systemPrompt).toContain('剧本类型: 短剧, 画面比例: 16:9, 视觉风格: 国漫二次元, 风格视觉: 国漫线条，明快配色。');
    expect(model.requests[0].userPrompt).toBe(`请将以下剧本转换为详细分镜脚本:\n\n${episode().content}\n\n格式: 镜头号 | 景别 | 角度 | 运镜 | 时长(s) | 画面描述 | 台词 | 备注`);
    expect(episode()).toMatchObject({ isGenerating: false, isPaused: false, progress: '生成完成：5组', liveOutput: answer });
    expect(episode().shots.map((s) => s.order)).toEqual([1, 2, 3, 4, 5]);
    expect(stored()[0]).toMatchObject({ isConverting: false, streamingEpisode: null, updatedAt: 1000 });
    // The whole list was written after every piece.
    expect(storage.writes.filter(([key]) => key === STORYBOARD_PROJECTS_KEY).length).toBeGreaterThan(answer.length / 40);
  });

  it.each([
    [120, 4096],
    [180, 6144],
    [240, 8192],
    [300, 10240],
  ])('asks for a %i-second episode with maxTokens %i', async (seconds, tokens) => {
    const { page, model, ids } = setup([['| 1 | 全景 | 平视 | 固定 | 3 | 画面 |']]);
    page.open(record({ episodeDuration: seconds }));
    const run = page.startStoryboardGeneration(ids().projectId, ids().first);
    await pieces(2);
    await run;
    expect(model.requests[0].maxTokens).toBe(tokens);
  });

  it('keeps the shots of the last piece when the stream fails, and says why', async () => {
    const { page, ids, episode } = setup([{ pieces: ['| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n', '| 2 | 近景'], error: '网络连接中断，生成失败' }]);
    page.open(record());
    const run = page.startStoryboardGeneration(ids().projectId, ids().first);
    await pieces(3);
    await run;
    expect(page.getState().banner).toBe('生成失败: 网络连接中断，生成失败');
    expect(episode()).toMatchObject({ isGenerating: false, isPaused: false, progress: '生成失败' });
    expect(episode().shots.map((s) => (s as TableShot).shotType)).toEqual(['全景', '近景']);
    expect(episode().liveOutput).toBe('| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n| 2 | 近景');
  });

  it('tells a missing model like a failed run, and a blank episode before any run', async () => {
    const { page, deps, ids, episode, model } = setup();
    deps.readModel.mockRejectedValueOnce(new Error('未找到已启用的模型，请在设置中启用一个模型后再使用。'));
    page.open(record({ content: '第1集\n有内容\n--------\n   ' }));
    await page.startStoryboardGeneration(ids().projectId, ids().first);
    expect(page.getState().banner).toBe('生成失败: 未找到已启用的模型，请在设置中启用一个模型后再使用。');
    expect(episode().progress).toBe('生成失败');
    page.open(record({ content: ' \u3000\n', scriptProjectId: 'proj_blank' }));
    await page.startStoryboardGeneration('proj_blank', shownEpisode(page.getState())!.id);
    expect(page.getState().banner).toBe(BLANK_EPISODE);
    expect(model.requests).toHaveLength(0);
  });
});

describe('the group form', () => {
  it('opens the video model dialog, refuses the card in development, and runs with the chosen model', async () => {
    const answer = fixture('group-answer-market.txt');
    const { page, model, ids, episode } = setup([piecesOf(answer, 50)]);
    page.open(record({ scriptType: 'comic', episodeDuration: 45 }));
    const { projectId, first } = ids();
    await page.startStoryboardGeneration(projectId, first);
    expect(page.getState().choosingModel).toEqual({ projectId, episodeId: first });
    await page.chooseVideoModel('ltx2');
    expect(page.getState().choosingModel).not.toBeNull();
    expect(model.requests).toHaveLength(0);
    const run = page.chooseVideoModel('seedance2');
    expect(page.getState().choosingModel).toBeNull();
    await pieces(60);
    await run;
    expect(episode().selectedModel).toBe('seedance2');
    expect(model.requests[0].maxTokens).toBe(8192);
    expect(model.requests[0].systemPrompt).toContain('本集 3 组');
    expect(model.requests[0].systemPrompt).toContain('2D 风格每组固定 4 个叙事分镜');
    expect(episode().shots.map((s) => (s as GroupShot).title)).toEqual(['霓虹街市', '交易', '追兵']);
    expect(episode().progress).toBe('生成完成：3组');
    const bundle = page.getState().bundle!;
    expect(bundle.projectName).toBe('雨夜客栈');
    expect(bundle.text.split('\n\n')).toHaveLength(3);
    expect(bundle.text).toMatch(/^镜头1 \(15s\):\n/);

    page.cancelVideoModel();
    await page.startStoryboardGeneration(projectId, first);
    page.cancelVideoModel();
    expect(model.requests).toHaveLength(1);
  });

  it('says so when the answer ends with fewer groups than planned, and builds no bundle without shots', async () => {
    const oneGroup = fixture('group-answer-market.txt').split('\n---\n')[0];
    const { page, ids, episode } = setup([[oneGroup], ['抱歉，无法生成。']]);
    page.open(record({ scriptType: 'comic', episodeDuration: 60 }));
    const { projectId, first, second } = ids();
    await page.startStoryboardGeneration(projectId, first);
    let run = page.chooseVideoModel('seedance2');
    await pieces(1);
    await run;
    expect(episode().progress).toBe('生成完成：1组（计划 4 组，回答可能不完整）');
    expect(page.getState().bundle).not.toBeNull();
    await page.startStoryboardGeneration(projectId, second!);
    run = page.chooseVideoModel('seedance2');
    await pieces(1);
    await run;
    expect(episode(1)).toMatchObject({ shots: [], progress: '生成完成：0组（计划 4 组，回答可能不完整）' });
    expect(page.getState().bundle).toBeNull();
  });
});

describe('pause and continue', () => {
  it('pauses at the next piece, keeps the answer so far, and continues from it', async () => {
    const stream = new HandFedStream();
    const rest = new HandFedStream();
    const { page, model, ids, episode } = setup([stream, rest]);
    page.open(record());
    const { projectId, first } = ids();
    const run = page.startStoryboardGeneration(projectId, first);
    await vi.advanceTimersByTimeAsync(0);
    stream.push('| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n');
    await vi.advanceTimersByTimeAsync(0);
    page.pauseStoryboardGeneration(projectId, first);
    expect(episode()).toMatchObject({ isGenerating: false, isPaused: true });
    // Until its next piece the run still reads: a continue now is refused.
    await page.continueEpisode(projectId, first);
    expect(page.getState().banner).toBe(STILL_RUNNING);
    stream.push('| 2 | 近景 | 平视 | 固定 | 2 | 被丢下的 |\n');
    await run;
    expect(episode()).toMatchObject({ isPaused: true, progress: '已暂停(1组)', liveOutput: '| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n' });
    expect(episode().shots).toHaveLength(1);

    const resumed = page.continueEpisode(projectId, first);
    await vi.advanceTimersByTimeAsync(0);
    expect(model.requests[1].userPrompt.endsWith(`\n\n| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n${CONTINUATION}`)).toBe(true);
    rest.push('| 2 | 中景 | 平视 | 推镜 | 4 | 门口 |');
    rest.end();
    await resumed;
    expect(episode().shots.map((s) => s.order)).toEqual([1, 2]);
    expect(episode()).toMatchObject({ isPaused: false, progress: '生成完成：2组' });
    expect(episode().liveOutput).toBe('| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n| 2 | 中景 | 平视 | 推镜 | 4 | 门口 |');
  });

  it('keeps a pause made while the answer was quiet when the answer then ends', async () => {
    const stream = new HandFedStream();
    const rest = new HandFedStream();
    const { page, model, ids, episode } = setup([stream, rest]);
    page.open(record());
    const { projectId, first } = ids();
    const run = page.startStoryboardGeneration(projectId, first);
    await vi.advanceTimersByTimeAsync(0);
    stream.push('| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n');
    await vi.advanceTimersByTimeAsync(0);
    page.pauseStoryboardGeneration(projectId, first);
    stream.end();
    await run;
    expect(episode()).toMatchObject({
      isGenerating: false,
      isPaused: true,
      progress: '已暂停(1组)',
      liveOutput: '| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n',
    });

    const resumed = page.continueEpisode(projectId, first);
    await vi.advanceTimersByTimeAsync(0);
    expect(model.requests[1].userPrompt.endsWith(`| 1 | 全景 | 平视 | 固定 | 3 | 远山 |\n${CONTINUATION}`)).toBe(true);
    rest.push('| 2 | 中景 | 平视 | 推镜 | 4 | 门口 |');
    rest.end();
    await resumed;
    expect(episode()).toMatchObject({ isPaused: false, progress: '生成完成：2组' });
  });

  it('pauses every run at its next piece, unless another run starts before either reads one', async () => {
    const [a, b, c, d, e] = [0, 1, 2, 3, 4].map(() => new HandFedStream());
    const { page, ids, episode } = setup([a, b, c, d, e]);
    page.open(record({ content: '第1集\n一\n--------\n第2集\n二\n--------\n第3集\n三' }));
    const { projectId, first, second } = ids();
    const third = page.getState().projects[0].episodes[2].id;
    const runs = [page.startStoryboardGeneration(projectId, first), page.startStoryboardGeneration(projectId, second!)];
    await vi.advanceTimersByTimeAsync(0);
    page.pauseStoryboardGeneration(projectId, first);
    a.push('| 1 | 甲 |\n');
    b.push('| 1 | 乙 |\n');
    await Promise.all(runs);
    // Each run dropped the piece that found the flag set.
    expect([0, 1].map((i) => [episode(i).isPaused, episode(i).liveOutput])).toEqual([
      [true, ''],
      [true, ''],
    ]);

    // A pause that no run has acted on is lost when another run starts.
    const again = [page.continueEpisode(projectId, first), page.continueEpisode(projectId, second!)];
    await vi.advanceTimersByTimeAsync(0);
    page.pauseProject(projectId);
    const third$ = page.startStoryboardGeneration(projectId, third);
    await vi.advanceTimersByTimeAsync(0);
    for (const stream of [c, d, e]) {
      stream.push('| 2 | 丙 |');
      stream.end();
    }
    await Promise.all([...again, third$]);
    expect([0, 1, 2].map((i) => [episode(i).isPaused, episode(i).isGenerating])).toEqual([
      [false, false],
      [false, false],
      [false, false],
    ]);
    expect(episode(0)).toMatchObject({ progress: '生成完成：1组', liveOutput: '| 2 | 丙 |' });
  });

  it('refuses a second start of an episode whose run still reads', async () => {
    const stream = new HandFedStream();
    const { page, model, ids } = setup([stream]);
    page.open(record());
    const run = page.startStoryboardGeneration(ids().projectId, ids().first);
    await vi.advanceTimersByTimeAsync(0);
    await page.startStoryboardGeneration(ids().projectId, ids().first);
    await page.regenerateEpisode(ids().projectId, ids().first);
    expect(page.getState().banner).toBe(STILL_RUNNING);
    expect(model.requests).toHaveLength(1);
    stream.end();
    await run;
  });

  it('regenerates after the question, with the episode emptied and its video model dropped', async () => {
    const { page, deps, ids, episode } = setup([[fixture('group-answer-market.txt')]]);
    page.open(record({ scriptType: 'comic' }));
    const { projectId, first } = ids();
    await page.startStoryboardGeneration(projectId, first);
    const run = page.chooseVideoModel('seedance2');
    await pieces(1);
    await run;
    deps.askConfirm.mockResolvedValueOnce(false);
    await page.regenerateEpisode(projectId, first);
    expect(episode().shots).toHaveLength(3);
    await page.regenerateEpisode(projectId, first);
    expect(deps.askConfirm).toHaveBeenLastCalledWith('确定重新生成 第1集 分镜？当前分镜将被清除。');
    expect(episode()).toMatchObject({ shots: [], liveOutput: '', progress: '', isPaused: false });
    expect(episode().selectedModel).toBeUndefined();
    expect(page.getState().choosingModel).toEqual({ projectId, episodeId: first });
  });

  it('lets a run whose project was deleted end without writing it back', async () => {
    const stream = new HandFedStream();
    const { page, ids, stored } = setup([stream]);
    page.open(record());
    const run = page.startStoryboardGeneration(ids().projectId, ids().first);
    await vi.advanceTimersByTimeAsync(0);
    await page.deleteProject(ids().projectId);
    stream.push('| 1 | 全景 |');
    stream.end();
    await run;
    expect(page.getState().projects).toEqual([]);
    expect(stored()).toEqual([]);
  });
});

describe('storage', () => {
  it('keeps going in memory when storage refuses a write, and tells the store owner', async () => {
    const storage = memoryStorage();
    const { page, refused, ids, episode } = setup([['| 1 | 全景 |\n', '| 2 | 近景 |']], storage);
    storage.failOn.add(STORYBOARD_PROJECTS_KEY);
    page.open(record());
    const run = page.startStoryboardGeneration(ids().projectId, ids().first);
    await pieces(3);
    await run;
    expect(episode().shots).toHaveLength(2);
    expect(refused).toHaveBeenCalled();
    expect(storage.items.has(STORYBOARD_PROJECTS_KEY)).toBe(false);
  });
});

describe('deleting', () => {
  it('asks twice, forgets the selection and records the id once', async () => {
    const { page, deps, storage } = setup();
    page.open(record());
    page.open(record({ scriptProjectId: 'proj_2' }));
    deps.askConfirm.mockResolvedValueOnce(true).mockResolvedValueOnce(false);
    await page.deleteProject('proj_2');
    expect(page.getState().projects).toHaveLength(2);
    await page.deleteProject('proj_2');
    expect(deps.askConfirm.mock.calls.slice(-2).map(([q]) => q)).toEqual(['删除项目「雨夜客栈」？', '删除此项目？']);
    expect(shownProject(page.getState())?.id).toBe('proj_1');
    page.open(record({ scriptProjectId: 'proj_2' }));
    await page.deleteProject('proj_2');
    expect(JSON.parse(storage.items.get('quillery-script-deleted')!)).toEqual(['proj_2']);
  });
});

describe('assets and exports', () => {
  async function generated() {
    const env = setup([[fixture('group-answer-rain.txt')]]);
    env.page.open(record({ scriptType: 'comic' }));
    const { projectId, first } = env.ids();
    await env.page.startStoryboardGeneration(projectId, first);
    const run = env.page.chooseVideoModel('seedance2');
    await pieces(1);
    await run;
    env.page.selectEpisode(projectId, first);
    return { ...env, projectId, first };
  }

  it('extracts an episode\'s assets into the project and says what it found', async () => {
    const { page, projectId, first } = await generated();
    page.extractEpisodeAssets(projectId, first);
    const view = page.getState();
    const assets = view.projects[0].assets[first];
    // A trailing phrase after a comma at the end reads as a person, as the rule says.
    expect(assets.characters.map((c) => c.name)).toEqual(['林舟', '掌柜老周', '神情慌张', '神秘客', '独坐角落']);
    expect(view.extraction).toBe(`第1集 提取完成：人物 5 个、场景 ${assets.scenes.length} 个、道具 ${assets.props.length} 个`);
    page.deleteAssetItem(projectId, first, 'characters', 1);
    expect(page.getState().projects[0].assets[first].characters.map((c) => c.name)).toEqual(['林舟', '神情慌张', '神秘客', '独坐角落']);
    await page.deleteEpisodeAssets(projectId, first);
    expect(page.getState().projects[0].assets).toEqual({});
  });

  it('saves the storyboard, the asset files and the bundle under their names', async () => {
    const { page, deps, projectId, first } = await generated();
    page.extractEpisodeAssets(projectId, first);
    await page.exportProject(projectId);
    await page.exportEpisodeAssets(projectId, first);
    const assets = page.getState().projects[0].assets[first];
    await page.exportAssetList('第1集', 'props', assets.props);
    // The bundle is named after the project it was built for, whichever project is shown.
    page.open(record({ scriptProjectId: 'proj_2', projectName: '另一个' }));
    await page.exportVideoPrompts();
    expect(deps.saveText.mock.calls.map(([, name]) => name)).toEqual([
      '雨夜客栈_第1集_分镜.txt',
      '第1集_资产.txt',
      '第1集_props.txt',
    ]);
    // Opening the page again dropped the bundle.
    expect(page.getState().bundle).toBeNull();
  });

  it('names the bundle after its own project when another is shown', async () => {
    const { page, deps } = await generated();
    page.receiveScriptOutput(record({ scriptProjectId: 'proj_2', projectName: '另一个' }));
    expect(shownProject(page.getState())?.name).toBe('另一个');
    await page.exportVideoPrompts();
    expect(deps.saveText).toHaveBeenLastCalledWith(expect.stringMatching(/^镜头1 \(15s\):/), '视频提示词_雨夜客栈.txt');
  });

  it('tells a failed save in the banner', async () => {
    const { page, deps, projectId, first } = await generated();
    deps.saveText.mockRejectedValueOnce(new Error('磁盘已满'));
    await page.exportEpisodeStoryboard(projectId, first);
    expect(page.getState().banner).toBe('磁盘已满');
  });
});
