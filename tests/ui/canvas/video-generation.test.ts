import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JobStatusRecord } from '../../../ui/generation/jobs';
import { CANCELLED, runVideoJob, type RunOps } from '../../../ui/generation/run';
import { sleep } from '../../../ui/generation/service';
import type { VideoJobRequest } from '../../../ui/generation/workflow';
import { updateShot } from '../../../ui/canvas/board';
import type { Board } from '../../../ui/canvas/types';
import {
  BUSY_LOG,
  CANCEL_REQUESTED_LOG,
  CLOUD_DONE_LOG,
  createVideoGeneration,
  NO_VIDEO_ADDRESS,
  NO_VIDEO_MODEL_LOG,
  SERVICE_DOWN_LOG,
  SERVICE_NOT_READY_LOG,
  SHOT_CANCELLED_LOG,
  SHOT_NO_REFERENCES_LOG,
  TASK_NO_REFERENCES_LOG,
  type VideoService,
} from '../../../ui/canvas/video-generation';
import type { EnabledModelConfig } from '../../../ui/settings/record';
import { modelConfig, openStore, scriptedAdapters } from './generation-support';
import { sampleBoard } from './samples';

const REF = 'data:image/png;base64,UkVG';
const VIEW = (file: string) => `http://127.0.0.1:18188/view?filename=${file}&subfolder=video&type=output`;

type Status = 'ready' | 'not-ready' | 'down';

interface RunCall {
  request: VideoJobRequest;
  options: Parameters<VideoService['run']>[1];
  finish(file: string): void;
  fail(error: Error): void;
}

/** The board of the sample project with references on its first shot and the status of its service. */
async function setUp(options: { status?: Status; board?: Board; cloud?: Record<string, EnabledModelConfig>; enabled?: EnabledModelConfig | null } = {}) {
  let board = options.board ?? updateShot(sampleBoard(), 'ep1', 0, { referenceImages: [REF] });
  board = { ...board, nodePositions: { 'shot-ep1-shot-0': { x: 5, y: 5 }, 'image-n1': { x: -400, y: 0 } } };
  const { store } = await openStore([board]);
  const adapters = scriptedAdapters();
  const runs: RunCall[] = [];
  let status: Status = options.status ?? 'ready';
  let statusGate: Promise<void> | null = null;
  const cancels: number[] = [];
  let runImpl: VideoService['run'] = (request, opts) =>
    new Promise((resolve, reject) => {
      runs.push({ request, options: opts, finish: (file) => resolve({ filename: file, subfolder: 'video', type: 'output' }), fail: reject });
    });
  const service: VideoService = {
    async status() {
      if (statusGate) await statusGate;
      if (status === 'down') throw new Error('无法访问 K4 服务 /system_stats');
      return { engine: { is_ready: status === 'ready' } };
    },
    run: (request, opts) => runImpl(request, opts),
    cancel: async () => {
      cancels.push(1);
      throw new Error('cancel failed: ignored');
    },
    viewUrl: (file, sub, type) => `http://127.0.0.1:18188/view?filename=${file}&subfolder=${sub}&type=${type}`,
  };
  const videos = createVideoGeneration({
    store,
    service,
    comfyDir: () => '/opt/ComfyUI_windows_portable',
    videoModel: async (id) => options.cloud?.[id] ?? null,
    enabledVideoModel: async () => options.enabled ?? null,
    createAdapter: adapters.factory,
    now: () => 1_700_000_000_000,
  });
  const current = () => store.getState().boards[0];
  const tasks = () => current().episodes[0].videoGenTasks;
  return {
    store,
    videos,
    runs,
    adapters,
    cancels,
    current,
    tasks,
    log: () => store.getState().genLog,
    setStatus: (s: Status) => (status = s),
    holdStatus: () => {
      let release!: () => void;
      statusGate = new Promise((r) => (release = r));
      return () => {
        statusGate = null;
        release();
      };
    },
    useRun: (fn: VideoService['run']) => (runImpl = fn),
  };
}

const until = async (test: () => unknown) => {
  for (let i = 0; i < 50 && !test(); i++) await new Promise((r) => setTimeout(r, 0));
  expect(test()).toBeTruthy();
};

describe('a shot video through the local service', () => {
  it('makes a task, lays the episode out again, sends what the shot shows and keeps the result', async () => {
    const t = await setUp();
    const job = t.videos.onGenerateVideo(0);
    expect(t.store.getState().videoJob).not.toBeNull();
    await until(() => t.runs.length === 1);

    const [task] = t.tasks();
    expect(task).toMatchObject({
      id: '1700000000000',
      name: '归来 视频',
      sourceShotId: 'ep1-shot-0',
      referenceImages: [REF],
      mediaStatus: 'generating',
    });
    expect(task.prompt.startsWith('[Shot] 归来\n运镜: 推镜')).toBe(true);
    expect(t.current().nodePositions).toMatchObject({
      'table-characters': { x: 0, y: 0 },
      'shot-ep1-shot-0': { x: 0, y: 520 },
      'videogen-1700000000000': { x: 0, y: 1080 },
      'image-n1': { x: -400, y: 0 },
    });
    expect(t.log()).toBe('⏳ 正在生成镜头 1 的视频（9:16 竖屏 · 0.5 MP）...');

    const { request, options } = t.runs[0];
    expect(request).toMatchObject({ reference_images: [REF], duration: 15, aspect_ratio: '9:16 竖屏', output_megapixels: 0.5, seed: -1 });
    expect(request.prompt).toBe(
      `${task.prompt}\n【参考图】\n- 参考图1：参考图\n\n视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 9:16`,
    );
    expect(options.comfyDir).toBe('/opt/ComfyUI_windows_portable');

    // Progress lands on the task while the user moves a node; the move stays.
    t.store.setNodePosition('sb-7', 'shot-ep1-shot-1', { x: 77, y: 88 });
    options.onProgress?.(35, 7, 20);
    options.onLog?.('📤 已提交 K4 任务: p1');
    expect(t.tasks()[0].progress).toBe(35);
    expect(t.log()).toBe('📤 已提交 K4 任务: p1');
    t.runs[0].finish('K4_00001_.mp4');
    await job;
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'done', progress: 100, mediaUrl: VIEW('K4_00001_.mp4') });
    expect(t.current().nodePositions['shot-ep1-shot-1']).toEqual({ x: 77, y: 88 });
    expect(t.log()).toBe('✅ 镜头 1 的视频已生成');
    expect(t.store.getState().videoJob).toBeNull();
  });

  it('sends the duration the shot select shows', async () => {
    const board = updateShot(sampleBoard(), 'ep1', 0, { referenceImages: [REF], duration: 3 });
    const t = await setUp({ board });
    void t.videos.onGenerateVideo(0);
    await until(() => t.runs.length === 1);
    expect(t.runs[0].request.duration).toBe(4);
  });

  it('takes the one job token at the first click: a second quick click only says a video is under way', async () => {
    const t = await setUp();
    const release = t.holdStatus();
    const first = t.videos.onGenerateVideo(0);
    await t.videos.onGenerateVideo(0);
    expect(t.log()).toBe(BUSY_LOG);
    await t.videos.onGenerateVideoTask(0);
    expect(t.log()).toBe(BUSY_LOG);
    release();
    await until(() => t.runs.length === 1);
    expect(t.tasks()).toHaveLength(1);
    t.runs[0].finish('a.mp4');
    await first;
  });

  const refusals: [string, Status, Board | undefined, string][] = [
    ['a service that does not answer', 'down', undefined, SERVICE_DOWN_LOG],
    ['a service whose engine is not ready', 'not-ready', undefined, SERVICE_NOT_READY_LOG],
    ['a shot without reference images', 'ready', sampleBoard(), SHOT_NO_REFERENCES_LOG],
  ];
  for (const [name, status, board, log] of refusals) {
    it(`stops before making a task for ${name}, and gives the token back`, async () => {
      const t = await setUp({ status, board });
      await t.videos.onGenerateVideo(0);
      expect(t.log()).toBe(log);
      expect(t.tasks()).toEqual([]);
      expect(t.store.getState().videoJob).toBeNull();
    });
  }

  it('is cancelled: the task is idle again with progress 0', async () => {
    const t = await setUp();
    const job = t.videos.onGenerateVideo(0);
    await until(() => t.runs.length === 1);
    t.runs[0].options.onProgress?.(40, 8, 20);
    t.videos.onCancelVideo();
    expect(t.log()).toBe(CANCEL_REQUESTED_LOG);
    expect(t.cancels).toHaveLength(1);
    expect(t.runs[0].options.isCancelled?.()).toBe(true);
    t.runs[0].fail(new Error(CANCELLED));
    await job;
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'idle', progress: 0 });
    expect(t.tasks()[0].mediaError).toBeUndefined();
    expect(t.log()).toBe(SHOT_CANCELLED_LOG);
    expect(t.store.getState().videoJob).toBeNull();
  });

  it('fails with the error of the run', async () => {
    const t = await setUp();
    const job = t.videos.onGenerateVideo(0);
    await until(() => t.runs.length === 1);
    t.runs[0].fail(new Error('K4 生成失败: CUDA out of memory'));
    await job;
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'failed', mediaError: 'K4 生成失败: CUDA out of memory' });
    expect(t.log()).toBe('❌ 视频生成失败：K4 生成失败: CUDA out of memory');
  });

  it('drops the writes of a task deleted while it runs, and ends cleanly', async () => {
    const t = await setUp();
    const job = t.videos.onGenerateVideo(0);
    await until(() => t.runs.length === 1);
    t.store.updateBoard('sb-7', (b) => ({ ...b, episodes: b.episodes.map((e, i) => (i ? e : { ...e, videoGenTasks: [] })) }));
    const before = t.current();
    t.runs[0].options.onProgress?.(50, 10, 20);
    t.runs[0].finish('late.mp4');
    await job;
    expect(t.current()).toBe(before);
    expect(t.store.getState().videoJob).toBeNull();
  });
});

describe('a local job that stalls and is restarted', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** The real run over a service whose first attempt never moves past 35 %. */
  function stallingRun(restart: RunOps['restart']) {
    let attempt = 0;
    const ops: RunOps = {
      submit: async () => ({ task_id: `p${++attempt}` }),
      jobStatus: async () =>
        (attempt === 1 ? { status: 'running', id: 'p1' } : { status: 'done', id: 'p2', result: { filename: 'K4_2.mp4', subfolder: 'video', type: 'output' } }) as JobStatusRecord,
      progress: async () => ({ current_step: 7, total_steps: 20, progress_percent: attempt === 1 ? 35 : 100, status: 'running' }),
      restart,
      sleep,
      now: () => Date.now(),
    };
    return (request: VideoJobRequest, options: Parameters<VideoService['run']>[1]) => runVideoJob(request, options, ops);
  }

  it('goes on after the restart and keeps the second attempt’s video', async () => {
    const t = await setUp();
    const restarts: string[] = [];
    t.useRun(stallingRun(async (dir, onLog) => {
      restarts.push(String(dir));
      onLog('🔄 正在重启 K4 服务（释放显存 / 恢复干净状态）...');
    }));
    const job = t.videos.onGenerateVideo(0);
    await vi.advanceTimersByTimeAsync(130_000);
    expect(restarts).toEqual(['/opt/ComfyUI_windows_portable']);
    await vi.advanceTimersByTimeAsync(5_000);
    await job;
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'done', mediaUrl: VIEW('K4_2.mp4'), progress: 100 });
  });

  it('shows a cancellation made during the restart as cancelled, also when the restart then fails', async () => {
    for (const restartFails of [false, true]) {
      const t = await setUp();
      let finishRestart!: () => void;
      t.useRun(stallingRun(async () => {
        await new Promise<void>((r) => (finishRestart = r));
        if (restartFails) throw new Error('K4 服务重启后未能就绪');
      }));
      const job = t.videos.onGenerateVideo(0);
      await vi.advanceTimersByTimeAsync(130_000);
      expect(finishRestart).toBeDefined();
      t.videos.onCancelVideo();
      finishRestart();
      await vi.advanceTimersByTimeAsync(5_000);
      await job;
      expect(t.tasks()[0], `restart fails: ${restartFails}`).toMatchObject({ mediaStatus: 'idle', progress: 0 });
      expect(t.log()).toBe(SHOT_CANCELLED_LOG);
    }
  });
});

describe('a shot video through a cloud model', () => {
  const seedance = modelConfig('Seedance 视频', 'seedance');
  const cloudBoard = () => updateShot(sampleBoard(), 'ep1', 0, { videoModel: 'seedance', duration: 10 });

  it('takes the video address of the reply, without asking the local service', async () => {
    const t = await setUp({ status: 'down', board: cloudBoard(), cloud: { seedance } });
    const job = t.videos.onGenerateVideo(0);
    const reply = await t.adapters.next();
    expect(reply.request).toMatchObject({ model: 'seedance-model', systemPrompt: '', temperature: 0.7, maxTokens: 8192 });
    expect(reply.request.userPrompt).toContain('[Shot] 归来');
    reply.finish(['生成完成：https://v.example.com/out/a.MP4?token=9&e=1 ，请在24小时内下载']);
    await job;
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'done', mediaUrl: 'https://v.example.com/out/a.MP4?token=9&e=1' });
    expect(t.log()).toBe(CLOUD_DONE_LOG);
  });

  it('fails without a video address, and for a model the settings do not offer', async () => {
    const t = await setUp({ board: cloudBoard(), cloud: { seedance } });
    const job = t.videos.onGenerateVideo(0);
    (await t.adapters.next()).finish(['任务已提交，请稍后查询']);
    await job;
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'failed', mediaError: NO_VIDEO_ADDRESS });
    expect(t.log()).toBe('⚠️ 未识别到视频 URL，原始响应:\n任务已提交，请稍后查询');

    const missing = await setUp({ board: cloudBoard() });
    await missing.videos.onGenerateVideo(0);
    expect(missing.tasks()[0]).toMatchObject({ mediaStatus: 'failed' });
    expect(missing.tasks()[0].mediaError).toContain('seedance');
  });
});

describe("a video task's own generation", () => {
  /** The sample board with one idle task made from shot 0. */
  function taskBoard(references: string[], sourceShotId = 'ep1-shot-0'): Board {
    const board = sampleBoard();
    const [ep1, ...rest] = board.episodes;
    const task = { id: 't1', name: '归来 视频', sourceShotId, prompt: '任务自己的提示词', referenceImages: references, mediaStatus: 'done' as const, mediaUrl: 'old.mp4', progress: 100 };
    return { ...board, episodes: [{ ...ep1, videoGenTasks: [task] }, ...rest] };
  }

  it('goes local when the service is ready: the source shot prompt with the task references', async () => {
    const t = await setUp({ board: taskBoard([REF]) });
    const job = t.videos.onGenerateVideoTask(0);
    await until(() => t.runs.length === 1);
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'generating', mediaUrl: 'old.mp4' });
    expect(t.tasks()[0].progress).toBeUndefined();
    expect(t.log()).toBe('⏳ 正在用 K4 本地模型生成视频: 归来 视频');
    const { request, options } = t.runs[0];
    expect(request.prompt.startsWith('[Shot] 归来')).toBe(true);
    expect(request.prompt).not.toContain('任务自己的提示词');
    expect(request).toMatchObject({ reference_images: [REF], duration: 15, aspect_ratio: '9:16 竖屏' });
    options.onProgress?.(50, 10, 20);
    expect(t.log()).toBe('⏳ 视频生成中 50%（10/20）');
    t.runs[0].finish('K4_9.mp4');
    await job;
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'done', mediaUrl: VIEW('K4_9.mp4') });
    expect(t.log()).toBe('✅ 视频已生成：K4_9.mp4');
  });

  it('without its source shot sends its own prompt with the style, for 5 seconds', async () => {
    const t = await setUp({ board: taskBoard([REF], 'gone') });
    void t.videos.onGenerateVideoTask(0);
    await until(() => t.runs.length === 1);
    expect(t.runs[0].request).toMatchObject({
      prompt: '任务自己的提示词\n\n视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 9:16',
      duration: 5,
    });
  });

  it('is refused locally without references and in the cloud without a model, the task left as it was', async () => {
    for (const [status, log] of [['ready', TASK_NO_REFERENCES_LOG], ['down', NO_VIDEO_MODEL_LOG]] as const) {
      const t = await setUp({ status, board: taskBoard([]) });
      const before = t.tasks()[0];
      await t.videos.onGenerateVideoTask(0);
      expect(t.log()).toBe(log);
      expect(t.tasks()[0]).toBe(before);
      expect(t.store.getState().videoJob).toBeNull();
    }
  });

  it('goes to the enabled cloud model when the service is not ready; a reply without a video fails', async () => {
    const t = await setUp({ status: 'not-ready', board: taskBoard([]), enabled: modelConfig('Seedance 视频', 'seedance') });
    const job = t.videos.onGenerateVideoTask(0);
    const reply = await t.adapters.next();
    expect(t.log()).toBe('⏳ 正在用 Seedance 视频 生成视频: 归来 视频');
    expect(reply.request.userPrompt).toBe('任务自己的提示词\n\n视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 9:16');
    reply.finish(['抱歉，视频生成服务繁忙']);
    await job;
    expect(t.tasks()[0]).toMatchObject({ mediaStatus: 'failed', mediaError: NO_VIDEO_ADDRESS });
    expect(t.log()).toContain('抱歉，视频生成服务繁忙');
  });
});
