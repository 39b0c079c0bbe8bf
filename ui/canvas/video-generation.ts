// Video generation on the canvas: a shot's video (a new video task made from the shot) or an
// existing task's, made by the local service through the generation client or by a cloud video
// model whose reply holds the video's address. One job runs at a time: its token is taken at the
// busy check itself, so a second click finds it, and it is given back however the job ends.
// Every write of a job goes to its own task, found by id on the board as it stands; a task that
// is gone takes no more writes.
//
//   await videoGeneration.onGenerateVideo(0);     // shot 0 of the open episode
//   videoGeneration.onCancelVideo();

import { composeReferenceLegend, composeShotVideoPrompt } from '../generation/prompts';
import { CANCELLED, runVideoJob } from '../generation/run';
import { cancelVideoJob, getServiceStatus, resultViewUrl } from '../generation/service';
import type { VideoJobRequest } from '../generation/workflow';
import { modelConfigOf, readComfyDir, type EnabledModelConfig } from '../settings/record';
import { addVideoTask, defaultNodePositions, itemIndex, type ItemRef } from './board';
import { canvasStore, type CanvasStore, type VideoJob } from './canvas-store';
import { completeText, excerpt, failureMessage, withStyle, type AdapterFactory } from './generation-common';
import { enabledModelConfig } from './helpers';
import {
  aspectWorkflowLabel,
  defaultMegapixels,
  durationOptionsFor,
  LOCAL_VIDEO_MODEL,
  parseMegapixels,
  shownDuration,
} from './options';
import { videoAddress } from './reply-address';
import type { Board, Episode, Shot, VideoTask } from './types';

export const VIDEO_MAX_TOKENS = 8192;
/** Seconds of a task's local video when it has no source shot. */
export const TASK_DEFAULT_DURATION = 5;

export const BUSY_LOG = '⏳ 已有视频正在生成，请等它完成或取消后再试';
export const SERVICE_NOT_READY_LOG = '❌ K4 本地模型未就绪，请到「设置 → 本地视频服务」启动服务并加载模型';
export const SERVICE_DOWN_LOG = '❌ K4 本地服务未运行，请到「设置 → 本地视频服务」启动服务';
export const SHOT_NO_REFERENCES_LOG = '❌ K4 本地模型至少需要一张参考图：请先为该分镜匹配或添加参考图';
export const TASK_NO_REFERENCES_LOG =
  '❌ K4 是全参考模型（ref2va），请先给该视频任务添加至少一张参考图（本地上传或从资产节点选择）';
export const NO_VIDEO_MODEL_LOG = '❌ 本地服务未就绪，也没有启用的云端视频模型：请到「设置」中启动本地服务或启用一个视频模型';
export const SHOT_CANCELLED_LOG = '⏹ 视频生成已取消';
export const CANCEL_REQUESTED_LOG = '⏹ 已请求取消视频生成...';
export const CLOUD_DONE_LOG = '✅ 视频生成成功！';
export const NO_VIDEO_ADDRESS = '未识别到视频 URL';
export const VIDEO_TASK_SUFFIX = ' 视频';

export const unusableModelError = (model: string) => `云端视频模型「${model}」不可用：请在「设置」中填写并启用它`;
export const shotStartLog = (shotNumber: number, aspect: string, megapixels: number) =>
  `⏳ 正在生成镜头 ${shotNumber} 的视频（${aspect} · ${megapixels} MP）...`;
export const shotDoneLog = (shotNumber: number) => `✅ 镜头 ${shotNumber} 的视频已生成`;
export const localTaskStartLog = (task: string) => `⏳ 正在用 K4 本地模型生成视频: ${task}`;
export const cloudTaskStartLog = (model: string, task: string) => `⏳ 正在用 ${model} 生成视频: ${task}`;
export const taskProgressLog = (percent: number, step: number, total: number) => `⏳ 视频生成中 ${percent}%（${step}/${total}）`;
export const taskDoneLog = (file: string) => `✅ 视频已生成：${file}`;
export const taskCancelledLog = (task: string) => `⏹ 已取消「${task}」的视频生成`;
export const videoReplyLog = (reply: string) => `📨 视频模型回复：${excerpt(reply, 300)}`;
export const noVideoAddressLog = (reply: string, n: number) => `⚠️ ${NO_VIDEO_ADDRESS}，原始响应:\n${excerpt(reply, n)}`;
export const videoFailedLog = (message: string) => `❌ 视频生成失败：${message}`;

type TaskRef = Extract<ItemRef, { kind: 'videoTask' }>;
type ShotRef = Extract<ItemRef, { kind: 'shot' }>;

/** The parts of the generation client a job uses. */
export interface VideoService {
  status(): Promise<{ engine?: { is_ready?: boolean } }>;
  run(
    request: VideoJobRequest,
    options: {
      comfyDir: string | null;
      onProgress?: (percent: number, step: number, total: number) => void;
      onLog?: (text: string) => void;
      isCancelled?: () => boolean;
    },
  ): Promise<{ filename: string; subfolder: string; type: string }>;
  cancel(): Promise<unknown>;
  /** `type` is the service's folder of the file ("temp" for a preview), as the run answered it. */
  viewUrl(filename: string, subfolder: string, type: string): string;
}

export type VideoStore = Pick<
  CanvasStore,
  'getState' | 'activeItemRef' | 'updateItem' | 'updateBoard' | 'setGenLog' | 'setVideoJob'
>;

export interface VideoGenerationDeps {
  store: VideoStore;
  service: VideoService;
  comfyDir(): string | null;
  /** The settings entry `id` of the video models, when it can be used. */
  videoModel(id: string): Promise<EnabledModelConfig | null>;
  /** The first enabled cloud video model. */
  enabledVideoModel(): Promise<EnabledModelConfig | null>;
  createAdapter?: AdapterFactory;
  now?: () => number;
}

async function serviceReady(service: VideoService): Promise<boolean | null> {
  try {
    return (await service.status())?.engine?.is_ready === true;
  } catch {
    return null;
  }
}

export function createVideoGeneration(deps: VideoGenerationDeps) {
  const { store, service } = deps;
  const now = deps.now ?? Date.now;

  const boardOf = (id: string): Board | undefined => store.getState().boards.find((b) => b.id === id);
  const episodeOf = (ref: ItemRef): Episode | undefined => boardOf(ref.boardId)?.episodes.find((e) => e.id === ref.episodeId);

  function shotOf(ref: ShotRef): Shot | null {
    const board = boardOf(ref.boardId);
    const index = board ? itemIndex(board, ref) : -1;
    return index < 0 ? null : episodeOf(ref)!.shots[index];
  }

  function taskOf(ref: TaskRef): VideoTask | null {
    const board = boardOf(ref.boardId);
    const index = board ? itemIndex(board, ref) : -1;
    return index < 0 ? null : episodeOf(ref)!.videoGenTasks[index];
  }

  /**
   * Runs `job` holding the page's one job token, or only logs that a job runs. The token is taken
   * before anything is awaited and given back when `job` ends, however it ends.
   */
  async function exclusive(job: (token: VideoJob) => Promise<void>): Promise<void> {
    if (store.getState().videoJob) {
      store.setGenLog(BUSY_LOG);
      return;
    }
    const token: VideoJob = { cancelled: false };
    store.setVideoJob(token);
    try {
      await job(token);
    } finally {
      if (store.getState().videoJob === token) store.setVideoJob(null);
    }
  }

  function setProgress(ref: TaskRef, percent: number): void {
    if (taskOf(ref)?.progress === percent) return;
    store.updateItem(ref, { progress: percent });
  }

  /** The end of a failed job: a cancellation makes the task idle again, anything else failed. */
  function failed(ref: TaskRef, token: VideoJob, error: unknown, cancelledLog: string): void {
    const message = failureMessage(error);
    if (token.cancelled || message.includes(CANCELLED)) {
      store.updateItem(ref, { mediaStatus: 'idle', mediaError: undefined, progress: 0 });
      store.setGenLog(cancelledLog);
    } else {
      store.updateItem(ref, { mediaStatus: 'failed', mediaError: message });
      store.setGenLog(videoFailedLog(message));
    }
  }

  async function cloudReply(config: EnabledModelConfig, prompt: string): Promise<string> {
    return completeText(config, prompt, VIDEO_MAX_TOKENS, deps.createAdapter);
  }

  /** Runs a local job for the task `ref` names; its progress and result land on the task. */
  async function runLocal(
    ref: TaskRef,
    token: VideoJob,
    request: VideoJobRequest,
    onProgress?: (percent: number, step: number, total: number) => void,
  ): Promise<string> {
    const result = await service.run(request, {
      comfyDir: deps.comfyDir(),
      onProgress: (percent, step, total) => {
        setProgress(ref, percent);
        onProgress?.(percent, step, total);
      },
      onLog: store.setGenLog,
      isCancelled: () => token.cancelled,
    });
    store.updateItem(ref, {
      mediaStatus: 'done',
      progress: 100,
      mediaUrl: service.viewUrl(result.filename, result.subfolder, result.type),
      mediaError: undefined,
    });
    return result.filename;
  }

  /** A cloud reply's video becomes the task's; a reply without one fails the task. */
  function keepCloudVideo(ref: TaskRef, reply: string, shown: number): void {
    const address = videoAddress(reply);
    if (address) {
      store.updateItem(ref, { mediaStatus: 'done', mediaUrl: address, mediaError: undefined });
      store.setGenLog(CLOUD_DONE_LOG);
    } else {
      store.updateItem(ref, { mediaStatus: 'failed', mediaError: NO_VIDEO_ADDRESS });
      store.setGenLog(noVideoAddressLog(reply, shown));
    }
  }

  /** A task id no task of `episode` has: the current time in milliseconds. */
  function newTaskId(episode: Episode): string {
    let id = now();
    while (episode.videoGenTasks.some((t) => t.id === String(id))) id += 1;
    return String(id);
  }

  /** The duration the shot's select shows for its model: what the user sees is what is sent. */
  const shotDuration = (shot: Shot) => shownDuration(shot.duration, durationOptionsFor(shot.videoModel || LOCAL_VIDEO_MODEL));

  async function generateFromShot(shotRef: ShotRef, token: VideoJob): Promise<void> {
    const model = shotOf(shotRef)?.videoModel || LOCAL_VIDEO_MODEL;
    const local = model === LOCAL_VIDEO_MODEL;
    if (local) {
      const ready = await serviceReady(service);
      if (token.cancelled) return store.setGenLog(SHOT_CANCELLED_LOG);
      if (ready === null) return store.setGenLog(SERVICE_DOWN_LOG);
      if (!ready) return store.setGenLog(SERVICE_NOT_READY_LOG);
    }
    const shot = shotOf(shotRef);
    const board = boardOf(shotRef.boardId);
    const episode = episodeOf(shotRef);
    if (!shot || !board || !episode) return;
    const references = shot.referenceImages ?? [];
    if (local && references.length === 0) return store.setGenLog(SHOT_NO_REFERENCES_LOG);

    const aspect = aspectWorkflowLabel(shot.videoAspectRatio || board.aspectRatio);
    const megapixels = parseMegapixels(shot.videoResolution || defaultMegapixels());
    const videoPrompt = composeShotVideoPrompt(shot);
    const task: VideoTask = {
      id: newTaskId(episode),
      name: `${shot.title || `镜头${shot.shotNumber}`}${VIDEO_TASK_SUFFIX}`,
      sourceShotId: shot.id,
      prompt: videoPrompt,
      referenceImages: [...references],
      mediaStatus: 'generating',
    };
    store.updateBoard(board.id, (b) => {
      const next = addVideoTask(b, episode.id, task);
      const withTask = next.episodes.find((e) => e.id === episode.id);
      if (!withTask) return null;
      return { ...next, nodePositions: { ...next.nodePositions, ...defaultNodePositions(withTask) } };
    });
    const taskRef: TaskRef = { boardId: board.id, episodeId: episode.id, kind: 'videoTask', id: task.id };
    store.setGenLog(shotStartLog(shot.shotNumber, aspect, megapixels));

    const prompt = withStyle(videoPrompt + composeReferenceLegend(shot, episode.imageNodes, references), board);
    try {
      if (local) {
        await runLocal(taskRef, token, {
          prompt,
          ...(references.length ? { reference_images: references } : {}),
          duration: shotDuration(shot),
          aspect_ratio: aspect,
          output_megapixels: megapixels,
          seed: -1,
        });
        store.setGenLog(shotDoneLog(shot.shotNumber));
        return;
      }
      const config = await deps.videoModel(model);
      if (!config) throw new Error(unusableModelError(model));
      keepCloudVideo(taskRef, await cloudReply(config, prompt), 300);
    } catch (error) {
      failed(taskRef, token, error, SHOT_CANCELLED_LOG);
    }
  }

  async function generateTask(taskRef: TaskRef, token: VideoJob): Promise<void> {
    const local = (await serviceReady(service)) === true;
    let config: EnabledModelConfig | null = null;
    let task = taskOf(taskRef);
    if (!task) return;
    if (token.cancelled) return store.setGenLog(taskCancelledLog(task.name));
    if (local) {
      if ((task.referenceImages ?? []).length === 0) return store.setGenLog(TASK_NO_REFERENCES_LOG);
      store.setGenLog(localTaskStartLog(task.name));
    } else {
      config = await deps.enabledVideoModel().catch(() => null);
      task = taskOf(taskRef);
      if (!task) return;
      if (!config) return store.setGenLog(NO_VIDEO_MODEL_LOG);
      store.setGenLog(cloudTaskStartLog(config.name, task.name));
    }
    const board = boardOf(taskRef.boardId);
    const episode = episodeOf(taskRef);
    if (!board || !episode) return;
    store.updateItem(taskRef, { mediaStatus: 'generating', mediaError: undefined, progress: undefined });
    const basePrompt = withStyle(task.prompt, board);
    const name = task.name;
    try {
      if (local) {
        const references = task.referenceImages;
        const shot = episode.shots.find((s) => s.id === task.sourceShotId);
        const prompt = shot
          ? composeShotVideoPrompt(shot) + composeReferenceLegend(shot, episode.imageNodes, references)
          : basePrompt;
        const file = await runLocal(
          taskRef,
          token,
          {
            prompt,
            reference_images: references,
            duration: shot ? shotDuration(shot) : TASK_DEFAULT_DURATION,
            aspect_ratio: aspectWorkflowLabel(shot?.videoAspectRatio || board.aspectRatio),
            output_megapixels: parseMegapixels(shot?.videoResolution || defaultMegapixels()),
            seed: -1,
          },
          (percent, step, total) => store.setGenLog(taskProgressLog(percent, step, total)),
        );
        store.setGenLog(taskDoneLog(file));
        return;
      }
      const reply = await cloudReply(config!, basePrompt);
      store.setGenLog(videoReplyLog(reply));
      keepCloudVideo(taskRef, reply, 500);
    } catch (error) {
      failed(taskRef, token, error, taskCancelledLog(name));
    }
  }

  return {
    /** A new video task from shot `shotIndex` of the open episode, generated at once. */
    onGenerateVideo(shotIndex: number): Promise<void> {
      const ref = store.activeItemRef('shot', shotIndex) as ShotRef | null;
      return ref ? exclusive((token) => generateFromShot(ref, token)) : Promise.resolve();
    },

    /** The video of task `taskIndex` of the open episode. */
    onGenerateVideoTask(taskIndex: number): Promise<void> {
      const ref = store.activeItemRef('videoTask', taskIndex) as TaskRef | null;
      return ref ? exclusive((token) => generateTask(ref, token)) : Promise.resolve();
    },

    /** Asks the running job to stop; a local job stops at its next check, a cloud request runs on. */
    onCancelVideo(): void {
      const job = store.getState().videoJob;
      if (job) job.cancelled = true;
      service.cancel().catch(() => {});
      store.setGenLog(CANCEL_REQUESTED_LOG);
    },
  };
}

export type VideoGeneration = ReturnType<typeof createVideoGeneration>;

export const videoGeneration: VideoGeneration = createVideoGeneration({
  store: canvasStore,
  service: {
    status: getServiceStatus,
    run: (request, options) => runVideoJob(request, options),
    cancel: cancelVideoJob,
    viewUrl: (filename, subfolder, type) => resultViewUrl(filename, subfolder, type),
  },
  comfyDir: readComfyDir,
  videoModel: (id) => modelConfigOf('videoModels', id),
  enabledVideoModel: () => enabledModelConfig('videoModels'),
});
