import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JobStatusRecord } from '../../../ui/generation/jobs';
import { CANCELLED, GAVE_UP, runVideoJob, type RunOps } from '../../../ui/generation/run';
import {
  READY_LOG,
  RESTART_FAILED,
  RESTART_LOG,
  restartService,
  sleep,
  type RestartOps,
} from '../../../ui/generation/service';

type Poll = { status: JobStatusRecord['status']; percent?: number; error?: string } | 'unreachable';

/**
 * A service whose answers follow `plan(attempt, poll)`; attempts count submissions that went
 * through, polls count from 0 within an attempt.
 */
function fakeService(
  plan: (attempt: number, poll: number) => Poll,
  submitFailures = 0,
  overrides: Partial<RunOps> = {},
) {
  const service = {
    submits: 0,
    accepted: 0,
    restarts: 0,
    poll: 0,
    logs: [] as string[],
    progress: [] as number[][],
    /** The service folder of every submission and restart, in order. */
    folders: [] as (string | null)[],
  };
  let current: Poll = { status: 'queued' };
  const ops: RunOps = {
    async submit(_request, comfyDir) {
      service.folders.push(comfyDir);
      service.submits += 1;
      if (service.submits <= submitFailures) throw new Error('K4 API 500: boom');
      service.accepted += 1;
      service.poll = 0;
      return { task_id: `p${service.accepted}` };
    },
    async jobStatus() {
      current = plan(service.accepted, service.poll++);
      if (current === 'unreachable') throw new Error('查询 K4 任务状态失败: 无法访问 K4 服务');
      const id = `p${service.accepted}`;
      if (current.status === 'done') {
        return { status: 'done', id, result: { id, filename: 'K4_00001_.mp4', subfolder: 'video', type: 'temp' } } as JobStatusRecord;
      }
      if (current.status === 'failed') return { status: 'failed', id, error: current.error ?? '' };
      return { status: current.status, id } as JobStatusRecord;
    },
    async progress() {
      const percent = current === 'unreachable' ? 0 : (current.percent ?? 0);
      return { current_step: percent / 10, total_steps: 10, progress_percent: percent, status: 'running' };
    },
    async restart(comfyDir, onLog) {
      service.folders.push(comfyDir);
      service.restarts += 1;
      onLog('restarted');
    },
    sleep,
    now: () => Date.now(),
    ...overrides,
  };
  const run = (isCancelled = () => false, comfyDir: string | null = null) =>
    runVideoJob(
      { prompt: 'p' },
      {
        comfyDir,
        onLog: (text) => service.logs.push(text),
        onProgress: (...args) => service.progress.push(args),
        isCancelled,
      },
      ops,
    );
  return { service, run };
}

/** Runs the job on fake timers to its end; answers its outcome and the virtual time it took. */
async function settle(promise: Promise<unknown>): Promise<{ value?: unknown; error?: string; elapsed: number }> {
  const start = Date.now();
  const outcome = promise.then(
    (value) => ({ value, error: undefined }),
    (error: Error) => ({ value: undefined, error: error.message }),
  );
  let done = false;
  void outcome.then(() => (done = true));
  while (!done) await vi.advanceTimersByTimeAsync(1000);
  return { ...(await outcome), elapsed: Date.now() - start };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('runVideoJob', () => {
  it('polls every two seconds, reports progress and answers the result file', async () => {
    const { service, run } = fakeService((_, poll) =>
      [{ status: 'queued' }, { status: 'running', percent: 10 }, { status: 'running', percent: 50 }, { status: 'done', percent: 100 }][
        poll
      ] as Poll,
    );
    const { value, elapsed } = await settle(run());
    expect(value).toEqual({ filename: 'K4_00001_.mp4', subfolder: 'video', type: 'temp' });
    expect(elapsed).toBe(8000);
    expect(service.progress).toEqual([
      [10, 1, 10],
      [50, 5, 10],
      [100, 10, 10],
    ]);
    expect(service.logs).toEqual(['📤 已提交 K4 任务: p1']);
    expect(service.restarts).toBe(0);
  });

  it.each([
    ['stays at 35 %', { status: 'running', percent: 35 } as Poll],
    ['never leaves the queue', { status: 'queued' } as Poll],
  ])('restarts the service and submits again when a job %s for over 120 s', async (_, stuck) => {
    const { service, run } = fakeService((attempt, poll) => (attempt === 1 ? stuck : poll < 1 ? { status: 'queued' } : { status: 'done' }));
    const promise = run();
    await vi.advanceTimersByTimeAsync(121_000);
    expect(service.restarts).toBe(0);
    const { value } = await settle(promise);
    expect(value).toEqual({ filename: 'K4_00001_.mp4', subfolder: 'video', type: 'temp' });
    expect(service.restarts).toBe(1);
    expect(service.logs).toContain('⚠️ K4 任务 120 秒内没有进展，判定为卡住');
    expect(service.logs.at(-1)).toBe('📤 已提交 K4 任务: p2（第 2 次尝试）');
  });

  it('resets the failure count on a good poll and stalls after four failures in a row', async () => {
    const flaky = fakeService((_, poll) => (poll < 3 ? 'unreachable' : { status: 'done' }));
    expect((await settle(flaky.run())).value).toBeDefined();
    expect(flaky.service.restarts).toBe(0);
    expect(flaky.service.logs).toContain('⚠️ 连接 K4 服务失败（3/4）...');

    const lost = fakeService((attempt, poll) =>
      attempt === 1 ? (poll === 2 ? { status: 'running', percent: 5 } : 'unreachable') : { status: 'done' },
    );
    expect((await settle(lost.run())).value).toBeDefined();
    expect(lost.service.restarts).toBe(1);
    // Two failures, one good poll, then four failures: the count starts again after the good one.
    expect(lost.service.logs.filter((l) => l.startsWith('⚠️ 连接'))).toEqual([
      '⚠️ 连接 K4 服务失败（1/4）...',
      '⚠️ 连接 K4 服务失败（2/4）...',
      '⚠️ 连接 K4 服务失败（1/4）...',
      '⚠️ 连接 K4 服务失败（2/4）...',
      '⚠️ 连接 K4 服务失败（3/4）...',
      '⚠️ 连接 K4 服务失败（4/4）...',
    ]);
  });

  it.each([
    ['a failed job', { status: 'failed', error: 'CUDA out of memory' } as Poll, 'K4 生成失败: CUDA out of memory'],
    ['a failed job without text', { status: 'failed', error: '' } as Poll, 'K4 生成失败: 未知错误'],
    ['a job the service cancelled', { status: 'cancelled' } as Poll, CANCELLED],
  ])('ends at once on %s, without a retry', async (_, poll, message) => {
    const { service, run } = fakeService(() => poll);
    expect((await settle(run())).error).toBe(message);
    expect(service.submits).toBe(1);
    expect(service.restarts).toBe(0);
  });

  it('stops with the cancellation text before submitting and while polling', async () => {
    const before = fakeService(() => ({ status: 'done' }));
    expect((await settle(before.run(() => true))).error).toContain('任务已取消');
    expect(before.service.submits).toBe(0);

    let cancelled = false;
    const during = fakeService((_, poll) => {
      if (poll === 1) cancelled = true;
      return { status: 'running', percent: 20 };
    });
    expect((await settle(during.run(() => cancelled))).error).toBe(CANCELLED);
    expect(during.service.poll).toBe(2);
  });

  it('hands the service folder to every submission and restart', async () => {
    const { service, run } = fakeService((attempt) => (attempt === 1 ? 'unreachable' : { status: 'done' }), 1);
    expect((await settle(run(() => false, 'D:/K4'))).value).toBeDefined();
    // A failed submission, a restart, a stalled attempt, a restart, then the job that finished.
    expect(service.folders).toEqual(['D:/K4', 'D:/K4', 'D:/K4', 'D:/K4', 'D:/K4']);
  });

  it('restarts after a failed submission and gives up with the lead-in on the third', async () => {
    const recovers = fakeService(() => ({ status: 'done' }), 2);
    expect((await settle(recovers.run())).value).toBeDefined();
    expect(recovers.service.restarts).toBe(2);
    expect(recovers.service.logs[0]).toBe('⚠️ 提交失败: K4 API 500: boom，正在重启服务后重试...');

    const never = fakeService(() => ({ status: 'done' }), 3);
    expect((await settle(never.run())).error).toBe('K4 任务提交失败: K4 API 500: boom');
    expect(never.service.restarts).toBe(2);
  });

  it('gives up after three stalled attempts without restarting after the last', async () => {
    const { service, run } = fakeService(() => ({ status: 'running', percent: 35 }));
    const { error, elapsed } = await settle(run());
    expect(error).toBe(GAVE_UP);
    expect(service.submits).toBe(3);
    expect(service.restarts).toBe(2);
    expect(elapsed).toBeGreaterThan(3 * 120_000);
  });

  it('ends with the restart error when the service does not come back', async () => {
    const restart = () => Promise.reject(new Error('未找到 ComfyUI 便携版目录（ComfyUI/main.py）'));
    const { service, run } = fakeService(() => ({ status: 'queued' }), 0, { restart });
    expect((await settle(run())).error).toBe('未找到 ComfyUI 便携版目录（ComfyUI/main.py）');
    expect(service.submits).toBe(1);
  });
});

describe('restartService', () => {
  function ops(statusFailures: number, overrides: Partial<RestartOps> = {}) {
    const calls: string[] = [];
    let checks = 0;
    const fake: RestartOps = {
      stop: async () => {
        calls.push('stop');
        throw 'no service';
      },
      start: async (folder) => calls.push(`start ${folder}`),
      status: async () => {
        checks += 1;
        if (checks <= statusFailures) throw new Error('down');
      },
      sleep: async (ms) => {
        calls.push(`sleep ${ms}`);
      },
      ...overrides,
    };
    return { calls, fake };
  }

  it('stops, waits, starts with the stored folder and waits for the service to answer', async () => {
    const { calls, fake } = ops(2);
    const logs: string[] = [];
    await restartService('D:/K4', (text) => logs.push(text), fake);
    expect(calls).toEqual(['stop', 'sleep 2000', 'start D:/K4', 'sleep 2000', 'sleep 2000']);
    expect(logs).toEqual([RESTART_LOG, READY_LOG]);
  });

  it('fails after thirty unanswered checks, and passes a failed start on', async () => {
    const { calls, fake } = ops(30);
    await expect(restartService('D:/K4', () => {}, fake)).rejects.toThrow(RESTART_FAILED);
    expect(calls.filter((c) => c === 'sleep 2000')).toHaveLength(31);

    const broken = ops(0, { start: () => Promise.reject(new Error('启动 ComfyUI 失败: denied')) });
    await expect(restartService('D:/K4', () => {}, broken.fake)).rejects.toThrow('启动 ComfyUI 失败: denied');
  });
});
