// Episode generation runs of script projects, owned at module level so that a run outlives the
// page that started it. A run walks a project's episodes in order and has the model write each one
// that is not done, streaming its text into the project and into the live text the viewer shows.
// In "episode" mode a run writes one episode and leaves the next one paused; in "full" mode it
// writes every remaining episode.
//
//   const runs = createRunController(deps);
//   runs.subscribe(redraw);                      // paused flag, live text, running projects
//   await runs.start(project.id, project.config.episodeCount);
//   runs.togglePause(project.id);                // pause, or resume at the paused episode
//
// Pause and Stop end the project's run at once: the stream is left unread (the provider's answer
// runs on to its end, unseen), and the episode being written keeps the text received so far.
import type { AdapterConfig, ModelAdapter } from '../ai/types';
import { charLength } from '../platform/text';
import { createCancel, untilCancelled, type Cancel } from './cancel';
import { collectCharacterNames, lockedNames } from './names';
import { withPlannedEpisodes, type ScriptProjectStore } from './projects';
import { EPISODE_TEMPERATURE, episodeMaxTokens } from './prompts';
import type { EpisodeStatus, ScriptConfig, ScriptEpisode, ScriptProject } from './records';

export const NO_MODEL_QUESTION = '未配置大模型，请先在设置中配置并启用模型。\n\n是否立即前往设置页面？';
export const EMPTY_REPLY = 'AI 返回了空内容（0 字），未生成任何剧本';
export const EMPTY_SOURCE = '源内容为空，无法生成剧本。请先选择小说、输入创意或上传文本文件。';
export const RUN_FAILED_LEAD = '剧本生成失败：';
export const UNKNOWN_ERROR = '未知错误';
export const LIVE_ERROR_OPEN = '【⚠ ';
export const LIVE_ERROR_CLOSE = '】';
export const TRUNCATION_NOTICE = '\n\n【字数触顶，自动截断】';
/** Characters past the upper word bound at which a stream is cut off. */
export const CAP_MARGIN = 50;
/** Wait between a regenerate's clearing and its run. */
export const RESTART_DELAY_MS = 100;

const SENTENCE_MARKS = ['。', '！', '？'];

/** What a run fixes when it starts: the project's configuration and its source text. */
export interface RunSnapshot {
  projectId: string;
  config: ScriptConfig;
  source: string;
}

/** The prompts and the upper word bound of one episode. */
export interface EpisodeRequest {
  systemPrompt: string;
  userPrompt: string;
  /** The upper word bound g of the episode. */
  wordLimit: number;
}

export interface RunDeps {
  store: ScriptProjectStore;
  /** The enabled text model; rejects when none is enabled. */
  readModel(): Promise<AdapterConfig>;
  createAdapter(config: AdapterConfig): ModelAdapter;
  /** The source text a project's configuration names now (the novel's or the idea text). */
  sourceOf(config: ScriptConfig): string;
  /** The request of episode `episode`, with the names it must keep and the previous episode's text. */
  episodeRequest(snapshot: RunSnapshot, episode: number, lockedNames: readonly string[], previousText: string): EpisodeRequest;
  askConfirm(message: string): Promise<boolean>;
  showError(message: string): void;
  openSettings(): void;
  now(): number;
}

/** The text of the episode being streamed, tagged with where it belongs. */
export interface LiveText {
  projectId: string;
  episode: number;
  text: string;
}

export interface RunState {
  /** The page-wide pause flag: set by Pause and at the end of an "episode" mode step. */
  readonly paused: boolean;
  readonly live: LiveText | null;
  /** Projects with a run in progress. */
  readonly running: ReadonlySet<string>;
}

export interface RunController {
  subscribe(listener: () => void): () => void;
  getState(): RunState;
  /** Runs the project's episodes 1 to `total`; resolves when the run has ended. */
  start(projectId: string, total: number): Promise<void>;
  /** Starts a run when the project has a pending or paused episode. */
  continueRun(projectId: string): Promise<void>;
  /** A run of every remaining episode; the project's generation mode is restored when it ends. */
  generateRest(projectId: string): Promise<void>;
  /** Asks, clears episode `episode` and starts a run from the first episode not done. */
  regenerate(projectId: string, episode: number): Promise<void>;
  /**
   * Pauses the project's run (or a project stored while converting); while the pause flag is set
   * and the project has no run, resumes it at its paused episode instead.
   */
  togglePause(projectId: string): Promise<void>;
  stop(projectId: string): void;
  /** Resolves when the project's run (if any) has ended. */
  settled(projectId: string): Promise<void>;
}

interface Run extends Cancel {
  /** Resolves when the run has ended. */
  readonly done: Promise<void>;
  finish(): void;
}

function lastMarkAtOrBefore(chars: readonly string[], index: number, marks: readonly string[]): number {
  for (let i = Math.min(index, chars.length - 1); i >= 0; i -= 1) if (marks.includes(chars[i])) return i;
  return -1;
}

/** A stream cut off past the bound: up to the last sentence mark at or before index g, and the notice. */
export function capText(text: string, limit: number): string {
  const chars = Array.from(text);
  const mark = lastMarkAtOrBefore(chars, limit, SENTENCE_MARKS);
  const kept = mark >= 0 ? chars.slice(0, mark + 1) : chars.slice(0, limit + 1);
  return kept.join('') + TRUNCATION_NOTICE;
}

/** A finished text longer than the bound: cut after its last "。" at or before index g, else to g characters. */
export function trimToLimit(text: string, limit: number): string {
  const chars = Array.from(text);
  if (chars.length <= limit) return text;
  const mark = lastMarkAtOrBefore(chars, limit, ['。']);
  return (mark > 0 ? chars.slice(0, mark + 1) : chars.slice(0, limit)).join('');
}

function hasOpenEpisode(project: ScriptProject): boolean {
  return project.episodes.some((e) => e.status === 'pending' || e.status === 'paused');
}

function errorMessage(error: unknown): string {
  return error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : UNKNOWN_ERROR;
}

export function createRunController(deps: RunDeps): RunController {
  const { store } = deps;
  const runs = new Map<string, Run>();
  const listeners = new Set<() => void>();
  let state: RunState = { paused: false, live: null, running: new Set() };

  function publish(change: Partial<RunState>): void {
    state = { ...state, ...change };
    for (const listener of [...listeners]) listener();
  }

  function updateProject(id: string, change: (p: ScriptProject) => Partial<ScriptProject>): void {
    store.update(id, (p) => ({ ...p, ...change(p) }));
  }

  function updateEpisode(id: string, episode: number, change: (e: ScriptEpisode) => Partial<ScriptEpisode>): void {
    updateProject(id, (p) => ({ episodes: p.episodes.map((e) => (e.episode === episode ? { ...e, ...change(e) } : e)) }));
  }

  function setStatus(from: readonly EpisodeStatus[], to: EpisodeStatus) {
    return (p: ScriptProject): Partial<ScriptProject> => ({
      episodes: p.episodes.map((e) => (from.includes(e.status) ? { ...e, status: to, charCount: e.content.length } : e)),
    });
  }

  function newRun(projectId: string): Run {
    let finished = () => {};
    const run: Run = Object.assign(createCancel(), {
      done: new Promise<void>((resolve) => (finished = resolve)),
      finish() {
        runs.delete(projectId);
        publish({ running: new Set(runs.keys()) });
        finished();
      },
    });
    runs.set(projectId, run);
    publish({ running: new Set(runs.keys()) });
    return run;
  }

  /** Whether a model is enabled; asks to open the settings when none is. */
  async function modelReady(): Promise<boolean> {
    try {
      await deps.readModel();
      return true;
    } catch {
      if (await deps.askConfirm(NO_MODEL_QUESTION)) deps.openSettings();
      return false;
    }
  }

  /** Whether the project's source has text; says so when it has none. */
  function sourceReady(project: ScriptProject): boolean {
    if (deps.sourceOf(project.config).trim() !== '') return true;
    deps.showError(EMPTY_SOURCE);
    return false;
  }

  async function generateEpisode(run: Run, snapshot: RunSnapshot, episode: number, request: EpisodeRequest): Promise<string> {
    const model = await deps.readModel();
    const adapter = deps.createAdapter(model);
    const limit = request.wordLimit;
    const pieces = adapter.generate({
      model: model.model,
      temperature: EPISODE_TEMPERATURE,
      maxTokens: episodeMaxTokens(limit),
      systemPrompt: request.systemPrompt,
      userPrompt: request.userPrompt,
    });
    let text = '';
    for await (const piece of untilCancelled(pieces, run)) {
      text += piece;
      if (charLength(text) > limit + CAP_MARGIN) {
        text = capText(text, limit);
        break;
      }
      publish({ live: { projectId: snapshot.projectId, episode, text } });
      updateEpisode(snapshot.projectId, episode, () => ({ content: text, charCount: text.length }));
    }
    return trimToLimit(text, limit);
  }

  /** The end of an "episode" mode step: the next episode waits, paused. */
  function pauseAfter(projectId: string, episode: number): void {
    publish({ paused: true });
    updateProject(projectId, (p) => ({
      isConverting: false,
      streamingEpisode: null,
      episodes: p.episodes.map((e) => (e.episode === episode + 1 ? { ...e, status: 'paused' } : e)),
    }));
  }

  async function runEpisodes(projectId: string, total: number): Promise<void> {
    if (runs.has(projectId)) return;
    if (!(await modelReady())) return;
    const project = store.project(projectId);
    if (!project || runs.has(projectId) || !sourceReady(project)) return;
    const snapshot: RunSnapshot = { projectId, config: { ...project.config }, source: deps.sourceOf(project.config) };
    const episodeMode = snapshot.config.generationMode === 'episode';
    const run = newRun(projectId);
    const names = new Set<string>();
    let toldEmpty = false;
    updateProject(projectId, (p) => ({
      isConverting: true,
      streamingEpisode: null,
      episodes: withPlannedEpisodes(p.episodes, total),
      updatedAt: deps.now(),
    }));
    publish({ paused: false, live: null });
    try {
      for (let n = 1; n <= total && !run.cancelled; n += 1) {
        const current = store.project(projectId);
        if (!current) break;
        const episode = current.episodes.find((e) => e.episode === n);
        if (!episode) continue;
        if (episode.status === 'done') {
          if (episode.content) collectCharacterNames(episode.content, names);
          continue;
        }
        const previous = [...current.episodes].reverse().find((e) => e.episode < n && e.status === 'done' && e.content !== '');
        const request = deps.episodeRequest(snapshot, n, lockedNames(names), previous?.content ?? '');
        updateProject(projectId, () => ({ streamingEpisode: n }));
        updateEpisode(projectId, n, () => ({ status: 'generating' }));

        let text: string;
        try {
          text = await generateEpisode(run, snapshot, n, request);
        } catch (error) {
          if (run.cancelled) break;
          const message = errorMessage(error);
          publish({ live: { projectId, episode: n, text: `${LIVE_ERROR_OPEN}${message}${LIVE_ERROR_CLOSE}` } });
          deps.showError(`${RUN_FAILED_LEAD}${message}`);
          updateProject(projectId, (p) => ({ isConverting: false, streamingEpisode: null, ...setStatus(['generating'], 'error')(p) }));
          break;
        }

        if (run.cancelled) {
          updateEpisode(projectId, n, (e) => ({ status: 'paused', charCount: e.content.length }));
          updateProject(projectId, () => ({ isConverting: false }));
          publish({ paused: true });
          break;
        }
        const last = n === total;
        if (text.trim() === '') {
          publish({ live: { projectId, episode: n, text: `${LIVE_ERROR_OPEN}${EMPTY_REPLY}${LIVE_ERROR_CLOSE}` } });
          if (!toldEmpty) {
            toldEmpty = true;
            deps.showError(`${RUN_FAILED_LEAD}${EMPTY_REPLY}`);
          }
          updateEpisode(projectId, n, () => ({ status: 'error', charCount: 0 }));
        } else {
          collectCharacterNames(text, names);
          updateEpisode(projectId, n, () => ({ content: text, status: 'done', charCount: text.length }));
        }
        if (episodeMode && !last) {
          pauseAfter(projectId, n);
          break;
        }
      }
    } finally {
      updateProject(projectId, () => ({ isConverting: false, streamingEpisode: null, updatedAt: deps.now() }));
      run.finish();
    }
  }

  function later(ms: number): Promise<void> {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getState: () => state,
    start: runEpisodes,

    async continueRun(projectId) {
      const project = store.project(projectId);
      if (project && hasOpenEpisode(project)) await runEpisodes(projectId, project.config.episodeCount);
    },

    async generateRest(projectId) {
      const project = store.project(projectId);
      if (!project) return;
      const mode = project.config.generationMode;
      updateProject(projectId, (p) => ({ config: { ...p.config, generationMode: 'full' }, updatedAt: deps.now() }));
      try {
        await runEpisodes(projectId, project.config.episodeCount);
      } finally {
        updateProject(projectId, (p) => ({ config: { ...p.config, generationMode: mode } }));
      }
    },

    async regenerate(projectId, episode) {
      if (!(await deps.askConfirm(`确定重新生成第${episode}集？当前内容将被清除。`))) return;
      const project = store.project(projectId);
      if (!project || !sourceReady(project) || !(await modelReady())) return;
      updateEpisode(projectId, episode, () => ({ content: '', status: 'pending', charCount: 0 }));
      updateProject(projectId, () => ({ updatedAt: deps.now() }));
      await later(RESTART_DELAY_MS);
      await runEpisodes(projectId, store.project(projectId)?.config.episodeCount || 1);
    },

    async togglePause(projectId) {
      const run = runs.get(projectId);
      if (run || !state.paused) {
        publish({ paused: true });
        if (run) run.cancel();
        // Without a run (a project stored while converting) nothing else would end its episode.
        else updateProject(projectId, setStatus(['generating'], 'paused'));
        updateProject(projectId, () => ({ isConverting: false, updatedAt: deps.now() }));
        return;
      }
      publish({ paused: false });
      updateProject(projectId, (p) => ({ ...setStatus(['paused'], 'pending')(p), updatedAt: deps.now() }));
      const project = store.project(projectId);
      if (project) await runEpisodes(projectId, project.config.episodeCount);
    },

    stop(projectId) {
      publish({ paused: false, live: null });
      updateProject(projectId, (p) => ({
        isConverting: false,
        streamingEpisode: null,
        updatedAt: deps.now(),
        ...setStatus(['generating', 'paused'], 'error')(p),
      }));
      runs.get(projectId)?.cancel();
    },

    async settled(projectId) {
      await runs.get(projectId)?.done;
    },
  };
}
