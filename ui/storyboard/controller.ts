// The storyboard page's state and everything its controls do, owned at module level (runtime.ts
// makes the one instance): selection, the error banner, the shot editor, the video model choice,
// generation runs that stream into the projects store, asset extraction and the text exports. A
// run outlives the page that started it and keeps writing to the same store; the page subscribes.
//
//   const page = createStoryboardController(deps);
//   page.open(location.state?.scriptOutput);        // each time the page is shown
//   page.startStoryboardGeneration(projectId, episodeId);
//   page.pauseStoryboardGeneration(projectId, episodeId);
//
// One stop flag serves every run: a pause marks its episode paused at once and every run ends at
// its next piece, marking its own episode paused; an answer that ends before another piece comes
// ends paused too. An episode has at most one run: a start or a continue of an episode whose run
// is still reading is refused.
import type { AdapterConfig, ModelAdapter } from '../ai/types';
import { errorText } from '../platform/bridge';
import { assetStyles, extractAssets } from './assets';
import {
  FAILED,
  finishedProgress,
  formOf,
  maxTokensFor,
  pausedProgress,
  runPrompts,
  runStyle,
  STARTING,
  streamingProgress,
  TEMPERATURE,
  type StyleLookup,
} from './generation';
import { assetListFile, episodeAssetsFile, episodeStoryboardFile, videoPromptsFileName } from './exports';
import { receiveScriptOutput } from './handoff';
import type { AssetItem, AssetKind, StoryboardEpisode, StoryboardProject, StoryboardShot } from './records';
import {
  findEpisode,
  findProject,
  toggleExpanded,
  withEpisode,
  withEpisodeAssets,
  withoutAssetItem,
  withoutEpisodeAssets,
  withoutProject,
  withProject,
  withShotText,
  type ProjectId,
  type StoryboardStore,
} from './store';
import { createStreamParser } from './stream-parse';
import { buildVideoPromptBundle, videoModels, type VideoModelKey } from './video-prompts';

export const BLANK_EPISODE = '该集剧本内容为空，无法生成分镜';
export const STILL_RUNNING = '该集的上一次生成仍在读取回答，请等它结束后再开始。';
export const RUN_FAILED_LEAD = '生成失败: ';
export const UNKNOWN_ERROR = '未知错误';
export const EXTRACTION_FAILED_LEAD = '提取失败: ';
export const EXTRACTION_BANNER_LEAD = '资产提取失败: ';
export const EXTRACTION_UNKNOWN = '未知';
/** The video model that cannot be chosen yet. */
export const UNAVAILABLE_VIDEO_MODEL: VideoModelKey = 'ltx2';

export const deleteProjectQuestion = (name: string) => `删除项目「${name}」？`;
export const DELETE_PROJECT_AGAIN = '删除此项目？';
export const regenerateQuestion = (title: string) => `确定重新生成 ${title} 分镜？当前分镜将被清除。`;
export const deleteAssetsQuestion = (title: string) => `删除「${title}」的全部人物、场景和道具？`;
export const extractingStatus = (title: string) => `正在提取 ${title} 的人物、场景和道具...`;
export const extractedStatus = (title: string, characters: number, scenes: number, props: number) =>
  `${title} 提取完成：人物 ${characters} 个、场景 ${scenes} 个、道具 ${props} 个`;

export interface StoryboardDeps {
  store: StoryboardStore;
  /** The enabled text model; rejects when none is enabled. */
  readModel(): Promise<AdapterConfig>;
  createAdapter(config: AdapterConfig): ModelAdapter;
  styles: StyleLookup;
  /** A yes-or-no question; true when the user answered yes. */
  askConfirm(message: string): Promise<boolean>;
  /** Saves a text where the user chooses (the save dialog); tells a failure itself. */
  saveText(text: string, defaultName: string): Promise<unknown>;
  now(): number;
}

/** The shot the editor is open on, with the two texts it edits. */
export interface ShotEdit {
  projectId: ProjectId;
  episodeId: string;
  shotId: string;
  order: number;
  description: string;
  dialogue: string;
}

export interface EpisodeRef {
  projectId: ProjectId;
  episodeId: string;
}

/** The video prompt bundle of the last group-form run, with the project it was built for. */
export interface VideoBundle {
  projectId: ProjectId;
  projectName: string;
  text: string;
}

export interface StoryboardView {
  projects: readonly StoryboardProject[];
  selectedProjectId: ProjectId | null;
  selectedEpisodeId: string | null;
  banner: string;
  editing: ShotEdit | null;
  choosingModel: EpisodeRef | null;
  bundle: VideoBundle | null;
  extraction: string;
  /** Episode ids whose asset card is open. */
  openAssets: readonly string[];
  /** Episodes whose run is still reading its answer, as `runKey`s. */
  reading: readonly string[];
}

/** The project shown: the selected one, else the first. */
export function shownProject(view: StoryboardView): StoryboardProject | undefined {
  return findProject(view.projects, view.selectedProjectId) ?? view.projects[0];
}

/** The episode shown: the selected one of the shown project, else its first. */
export function shownEpisode(view: StoryboardView): StoryboardEpisode | undefined {
  const project = shownProject(view);
  return findEpisode(project, view.selectedEpisodeId) ?? project?.episodes[0];
}

export function runKey(projectId: ProjectId, episodeId: string): string {
  return JSON.stringify([projectId, episodeId]);
}

/** The episode a project row's "继续" takes: the first paused one, else the first without shots. */
export function projectContinueTarget(project: StoryboardProject): StoryboardEpisode | undefined {
  return project.episodes.find((e) => e.isPaused) ?? project.episodes.find((e) => e.shots.length === 0);
}

const PAGE_STATE = {
  selectedProjectId: null,
  selectedEpisodeId: null,
  banner: '',
  editing: null,
  choosingModel: null,
  bundle: null,
  extraction: '',
  openAssets: [],
} as const satisfies Partial<StoryboardView>;

export type StoryboardController = ReturnType<typeof createStoryboardController>;

export function createStoryboardController(deps: StoryboardDeps) {
  const { store } = deps;
  const listeners = new Set<() => void>();
  let page: Omit<StoryboardView, 'projects' | 'reading'> = { ...PAGE_STATE };
  const reading = new Set<string>();
  let view: StoryboardView | null = null;
  let stop = false;

  function getState(): StoryboardView {
    const projects = store.getProjects();
    if (!view || view.projects !== projects) view = { ...page, projects, reading: [...reading] };
    return view;
  }

  function changed(): void {
    view = null;
    for (const listener of [...listeners]) listener();
  }

  store.subscribe(changed);

  function setPage(next: Partial<typeof page>): void {
    page = { ...page, ...next };
    changed();
  }

  const project = (id: ProjectId) => findProject(store.getProjects(), id);

  function updateEpisode(projectId: ProjectId, episodeId: string, fields: Partial<StoryboardEpisode>): void {
    store.update((list) => withEpisode(list, projectId, episodeId, (episode) => ({ ...episode, ...fields })));
  }

  // ---- Receiving, selection, editing ----------------------------------------------------------

  function receive(record: unknown): void {
    const received = receiveScriptOutput(store.getProjects(), record, deps.now());
    if (!received) return;
    store.update(() => received.projects);
    setPage({ selectedProjectId: received.projectId, selectedEpisodeId: received.episodeId });
  }

  /** The page is shown: its own state starts afresh (runs go on); a hand-off record is received. */
  function open(record?: unknown): void {
    page = { ...PAGE_STATE };
    changed();
    if (record !== undefined && record !== null) receive(record);
  }

  function selectProject(projectId: ProjectId): void {
    setPage({ selectedProjectId: projectId, selectedEpisodeId: project(projectId)?.episodes[0]?.id ?? null });
  }

  function selectEpisode(projectId: ProjectId, episodeId: string): void {
    setPage({ selectedProjectId: projectId, selectedEpisodeId: episodeId });
  }

  async function deleteProject(projectId: ProjectId): Promise<void> {
    const target = project(projectId);
    if (!target) return;
    if (!(await deps.askConfirm(deleteProjectQuestion(target.name)))) return;
    if (!(await deps.askConfirm(DELETE_PROJECT_AGAIN))) return;
    store.update((list) => withoutProject(list, projectId));
    if (page.selectedProjectId === projectId) setPage({ selectedProjectId: null, selectedEpisodeId: null });
    store.recordDeleted(projectId);
  }

  function openShotEditor(projectId: ProjectId, episodeId: string, shot: StoryboardShot): void {
    setPage({
      editing: { projectId, episodeId, shotId: shot.id, order: shot.order, description: shot.description ?? '', dialogue: shot.dialogue ?? '' },
    });
  }

  function updateShotText(edit: ShotEdit): void {
    store.update((list) => withShotText(list, edit.projectId, edit.episodeId, edit.shotId, edit.description, edit.dialogue));
    setPage({ editing: null });
  }

  async function deleteEpisodeAssets(projectId: ProjectId, episodeId: string): Promise<void> {
    const episode = findEpisode(project(projectId), episodeId);
    if (!(await deps.askConfirm(deleteAssetsQuestion(episode?.title ?? '')))) return;
    store.update((list) => withoutEpisodeAssets(list, projectId, episodeId));
  }

  function toggleAssetGroup(episodeId: string): void {
    const open = page.openAssets.includes(episodeId);
    setPage({ openAssets: open ? page.openAssets.filter((id) => id !== episodeId) : [...page.openAssets, episodeId] });
  }

  // ---- Generation -----------------------------------------------------------------------------

  /** Every "generate" control: the table form's run at once, or the video model dialog first. */
  async function startStoryboardGeneration(projectId: ProjectId, episodeId: string): Promise<void> {
    const target = project(projectId);
    const episode = findEpisode(target, episodeId);
    if (!target || !episode) return;
    if (reading.has(runKey(projectId, episodeId))) {
      setPage({ banner: STILL_RUNNING });
      return;
    }
    if (episode.content.trim() === '') {
      setPage({ banner: BLANK_EPISODE });
      return;
    }
    if (formOf(target.output) === 'group') setPage({ choosingModel: { projectId, episodeId } });
    else await runStoryboardGeneration(projectId, episodeId, null);
  }

  /** A card of the video model dialog: the group form's run with that model. */
  async function chooseVideoModel(model: VideoModelKey): Promise<void> {
    const choice = page.choosingModel;
    if (!choice || model === UNAVAILABLE_VIDEO_MODEL || !Object.hasOwn(videoModels, model)) return;
    setPage({ choosingModel: null });
    updateEpisode(choice.projectId, choice.episodeId, { selectedModel: model });
    await runStoryboardGeneration(choice.projectId, choice.episodeId, model);
  }

  function cancelVideoModel(): void {
    setPage({ choosingModel: null });
  }

  /** One run: the group form with a video model key, the table form without. */
  async function runStoryboardGeneration(projectId: ProjectId, episodeId: string, model: string | null): Promise<void> {
    const key = runKey(projectId, episodeId);
    const before = findEpisode(project(projectId), episodeId);
    if (!before) return;
    if (reading.has(key)) {
      setPage({ banner: STILL_RUNNING });
      return;
    }
    reading.add(key);
    stop = false;
    const previous = before.isPaused ? before.liveOutput : '';
    setPage({ banner: '', bundle: null });
    updateEpisode(projectId, episodeId, { isGenerating: true, isPaused: false, progress: STARTING });
    const form = model === null ? 'table' : 'group';
    try {
      const config = await deps.readModel();
      const adapter = deps.createAdapter(config);
      const current = project(projectId);
      const episode = findEpisode(current, episodeId);
      if (!current || !episode) return;
      const style = runStyle(current.output.styleId, deps.styles);
      const { systemPrompt, userPrompt, plan } = runPrompts(current, episode, form, style, previous);
      const parser = createStreamParser(form);
      let answer = previous;
      let shots: StoryboardShot[] = previous ? parser.push(previous) : [];
      let paused = false;
      const pieces = adapter.generate({
        model: config.model,
        temperature: TEMPERATURE,
        maxTokens: maxTokensFor(form, episode.duration),
        systemPrompt,
        userPrompt,
      });
      const markPaused = () => {
        updateEpisode(projectId, episodeId, {
          isGenerating: false,
          isPaused: true,
          progress: pausedProgress(shots.length),
          liveOutput: answer,
        });
        paused = true;
      };
      for await (const piece of pieces) {
        if (stop) {
          markPaused();
          break;
        }
        answer += piece;
        shots = parser.push(piece);
        updateEpisode(projectId, episodeId, { shots, progress: streamingProgress(shots.length, plan), liveOutput: answer });
      }
      // A pause while the answer was quiet: it ended with no piece left to drop.
      if (!paused && stop) markPaused();
      if (!paused) {
        updateEpisode(projectId, episodeId, {
          isGenerating: false,
          isPaused: false,
          progress: finishedProgress(shots.length, plan),
          liveOutput: answer,
        });
        if (form === 'group' && model !== null && shots.length > 0) buildEpisodeVideoPrompts(projectId, episodeId, model);
      }
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : UNKNOWN_ERROR;
      setPage({ banner: `${RUN_FAILED_LEAD}${message}` });
      updateEpisode(projectId, episodeId, { isGenerating: false, progress: FAILED });
    } finally {
      store.update((list) =>
        withProject(list, projectId, (p) => ({ ...p, isConverting: false, streamingEpisode: null, updatedAt: deps.now() })),
      );
      reading.delete(key);
      changed();
    }
  }

  function pauseStoryboardGeneration(projectId: ProjectId, episodeId: string): void {
    stop = true;
    updateEpisode(projectId, episodeId, { isGenerating: false, isPaused: true });
  }

  /** The middle panel's "继续": the paused episode's run, with its video model when it has one. */
  async function continueEpisode(projectId: ProjectId, episodeId: string): Promise<void> {
    const episode = findEpisode(project(projectId), episodeId);
    if (episode) await runStoryboardGeneration(projectId, episodeId, episode.selectedModel ?? null);
  }

  async function regenerateEpisode(projectId: ProjectId, episodeId: string): Promise<void> {
    const episode = findEpisode(project(projectId), episodeId);
    if (!episode) return;
    if (reading.has(runKey(projectId, episodeId))) {
      setPage({ banner: STILL_RUNNING });
      return;
    }
    if (!(await deps.askConfirm(regenerateQuestion(episode.title)))) return;
    store.update((list) =>
      withEpisode(list, projectId, episodeId, ({ selectedModel: _dropped, ...rest }) => ({
        ...rest,
        shots: [],
        liveOutput: '',
        progress: '',
        isPaused: false,
      })),
    );
    await startStoryboardGeneration(projectId, episodeId);
  }

  function pauseProject(projectId: ProjectId): void {
    for (const episode of project(projectId)?.episodes ?? []) {
      if (episode.isGenerating) pauseStoryboardGeneration(projectId, episode.id);
    }
  }

  async function continueProject(projectId: ProjectId): Promise<void> {
    const target = project(projectId);
    const episode = target && projectContinueTarget(target);
    if (!episode) return;
    selectEpisode(projectId, episode.id);
    if (episode.isPaused) await continueEpisode(projectId, episode.id);
    else await startStoryboardGeneration(projectId, episode.id);
  }

  function buildEpisodeVideoPrompts(projectId: ProjectId, episodeId: string, model: string): void {
    const target = project(projectId);
    const episode = findEpisode(target, episodeId);
    if (!target || !episode) return;
    const styleId = target.output.styleId;
    const bundle = buildVideoPromptBundle({
      model,
      shots: episode.shots,
      sceneStyle: deps.styles.getStyleScene(styleId) || assetStyles(styleId, deps.styles).scene,
      aspectRatio: target.output.aspectRatio,
    });
    setPage({ bundle: { projectId, projectName: target.name, text: bundle.fullPrompt } });
  }

  // ---- Assets ---------------------------------------------------------------------------------

  function extractEpisodeAssets(projectId: ProjectId, episodeId: string): void {
    const target = project(projectId);
    const episode = findEpisode(target, episodeId);
    if (!target || !episode || episode.shots.length === 0) return;
    setPage({ banner: '', extraction: extractingStatus(episode.title) });
    try {
      const assets = extractAssets(episode.shots, assetStyles(target.output.styleId, deps.styles));
      setPage({
        extraction: extractedStatus(episode.title, assets.characters.length, assets.scenes.length, assets.props.length),
      });
      store.update((list) => withEpisodeAssets(list, projectId, episodeId, assets));
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : EXTRACTION_UNKNOWN;
      setPage({ extraction: `${EXTRACTION_FAILED_LEAD}${message}`, banner: `${EXTRACTION_BANNER_LEAD}${message}` });
    }
  }

  function deleteAssetItem(projectId: ProjectId, episodeId: string, kind: AssetKind, index: number): void {
    store.update((list) => withoutAssetItem(list, projectId, episodeId, kind, index));
  }

  // ---- Exports --------------------------------------------------------------------------------

  async function save(file: { text: string; name: string } | null): Promise<void> {
    if (!file) return;
    try {
      await deps.saveText(file.text, file.name);
    } catch (error) {
      setPage({ banner: errorText(error) });
    }
  }

  function exportEpisodeStoryboard(projectId: ProjectId, episodeId: string): Promise<void> {
    const target = project(projectId);
    const episode = findEpisode(target, episodeId);
    if (!target || !episode) return Promise.resolve();
    return save(episodeStoryboardFile(target, episode, deps.styles.getStyleName(target.output.styleId)));
  }

  /** A project row's "下载": the selected episode when it is this project's, else its first. */
  function exportProject(projectId: ProjectId): Promise<void> {
    const target = project(projectId);
    const episode = (page.selectedProjectId === projectId && findEpisode(target, page.selectedEpisodeId)) || target?.episodes[0];
    return episode ? exportEpisodeStoryboard(projectId, episode.id) : Promise.resolve();
  }

  function exportAssetList(episodeTitle: string, kind: AssetKind, items: readonly AssetItem[]): Promise<void> {
    return save(assetListFile(episodeTitle, kind, items));
  }

  function exportEpisodeAssets(projectId: ProjectId, episodeId: string): Promise<void> {
    const target = project(projectId);
    const episode = findEpisode(target, episodeId);
    if (!target || !episode || !Object.hasOwn(target.assets, episodeId)) return Promise.resolve();
    return save(episodeAssetsFile(episode.title, target.assets[episodeId]));
  }

  /** The bundle, named after the project it was built for. */
  function exportVideoPrompts(): Promise<void> {
    const bundle = page.bundle;
    if (!bundle || bundle.text === '') return Promise.resolve();
    return save({ text: bundle.text, name: videoPromptsFileName(bundle.projectName) });
  }

  return {
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getState,
    open,
    receiveScriptOutput: receive,
    selectProject,
    selectEpisode,
    toggleProjectExpanded: (projectId: ProjectId) => store.update((list) => toggleExpanded(list, projectId)),
    deleteProject,
    openShotEditor,
    closeShotEditor: () => setPage({ editing: null }),
    updateShotText,
    deleteAssetItem,
    deleteEpisodeAssets,
    toggleAssetGroup,
    dismissBanner: () => setPage({ banner: '' }),
    startStoryboardGeneration,
    chooseVideoModel,
    cancelVideoModel,
    runStoryboardGeneration,
    pauseStoryboardGeneration,
    continueEpisode,
    regenerateEpisode,
    pauseProject,
    continueProject,
    extractEpisodeAssets,
    exportEpisodeStoryboard,
    exportProject,
    exportAssetList,
    exportEpisodeAssets,
    exportVideoPrompts,
  };
}
