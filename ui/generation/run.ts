// One local video job from submission to result file, restarting the service and submitting
// again when a submission fails or the job stops making progress.

import { errorText } from '../platform/bridge';
import { getJobStatus, submitVideoJob, type JobStatusRecord } from './jobs';
import { getProgress, type ProgressRecord } from './progress';
import { restartService, sleep } from './service';
import type { VideoJobRequest } from './workflow';

export const CANCELLED = '任务已取消';
export const GAVE_UP = 'K4 生成失败：多次自动恢复后仍未完成';

export interface RunOptions {
  /** The service folder of the settings record; null lets the host look for one. */
  comfyDir: string | null;
  onProgress?: (percent: number, step: number, total: number) => void;
  onLog?: (text: string) => void;
  isCancelled?: () => boolean;
}

export interface RunOps {
  submit(request: VideoJobRequest, comfyDir: string | null): Promise<{ task_id: string }>;
  jobStatus(): Promise<JobStatusRecord>;
  progress(): Promise<ProgressRecord>;
  restart(comfyDir: string | null, onLog: (text: string) => void): Promise<void>;
  sleep(ms: number): Promise<void>;
  now(): number;
}

export const RUN_LIMITS = {
  attempts: 3,
  pollMs: 2000,
  maxPollFailures: 4,
  stallMs: 120_000,
};

const defaultOps: RunOps = {
  submit: submitVideoJob,
  jobStatus: getJobStatus,
  progress: getProgress,
  restart: restartService,
  sleep,
  now: Date.now,
};

/** The result file of a job: `type` is the service's folder of it ("output", or "temp" for a preview). */
export interface RunResult {
  filename: string;
  subfolder: string;
  type: string;
}

type AttemptEnd = { result: RunResult } | { stalled: true };

type Hooks = Required<Omit<RunOptions, 'comfyDir'>>;

async function follow(ops: RunOps, options: Hooks): Promise<AttemptEnd> {
  let lastChange = ops.now();
  let lastPercent = 0;
  let failures = 0;
  for (;;) {
    if (options.isCancelled()) throw new Error(CANCELLED);
    await ops.sleep(RUN_LIMITS.pollMs);
    let status: JobStatusRecord;
    let progress: ProgressRecord;
    try {
      status = await ops.jobStatus();
      progress = await ops.progress();
      failures = 0;
    } catch {
      failures += 1;
      options.onLog(`⚠️ 连接 K4 服务失败（${failures}/${RUN_LIMITS.maxPollFailures}）...`);
      if (failures >= RUN_LIMITS.maxPollFailures) {
        options.onLog('❌ 与 K4 服务的连接已中断，准备自动恢复');
        return { stalled: true };
      }
      continue;
    }
    const percent = progress.progress_percent;
    if (percent > 0) {
      options.onProgress(percent, progress.current_step, progress.total_steps);
      if (percent !== lastPercent) {
        lastPercent = percent;
        lastChange = ops.now();
      }
    }
    if (status.status === 'done') {
      const { filename, subfolder, type } = status.result;
      return { result: { filename, subfolder, type } };
    }
    if (status.status === 'failed') throw new Error(`K4 生成失败: ${status.error || '未知错误'}`);
    if (status.status === 'cancelled') throw new Error(CANCELLED);
    if (ops.now() - lastChange > RUN_LIMITS.stallMs) {
      options.onLog(`⚠️ K4 任务 ${RUN_LIMITS.stallMs / 1000} 秒内没有进展，判定为卡住`);
      return { stalled: true };
    }
  }
}

/** Runs `request` to its result file: at most three attempts, the service restarted between them. */
export async function runVideoJob(
  request: VideoJobRequest,
  options: RunOptions,
  ops: RunOps = defaultOps,
): Promise<RunResult> {
  const { comfyDir } = options;
  const hooks: Hooks = {
    onProgress: options.onProgress ?? (() => {}),
    onLog: options.onLog ?? (() => {}),
    isCancelled: options.isCancelled ?? (() => false),
  };
  for (let attempt = 1; attempt <= RUN_LIMITS.attempts; attempt += 1) {
    if (hooks.isCancelled()) throw new Error(CANCELLED);
    let taskId: string;
    try {
      taskId = (await ops.submit(request, comfyDir)).task_id;
    } catch (error) {
      const message = errorText(error);
      if (attempt === RUN_LIMITS.attempts) throw new Error(`K4 任务提交失败: ${message}`);
      hooks.onLog(`⚠️ 提交失败: ${message}，正在重启服务后重试...`);
      await ops.restart(comfyDir, hooks.onLog);
      continue;
    }
    hooks.onLog(
      attempt === 1
        ? `📤 已提交 K4 任务: ${taskId}`
        : `📤 已提交 K4 任务: ${taskId}（第 ${attempt} 次尝试）`,
    );
    const end = await follow(ops, hooks);
    if ('result' in end) return end.result;
    if (attempt === RUN_LIMITS.attempts) break;
    await ops.restart(comfyDir, hooks.onLog);
  }
  throw new Error(GAVE_UP);
}
