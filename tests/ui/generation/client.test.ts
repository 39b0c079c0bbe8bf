// The client against the fake server over real HTTP and WebSocket connections.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { getJobStatus, submitVideoJob, type JobStatusRecord } from '../../../ui/generation/jobs';
import { getProgress } from '../../../ui/generation/progress';
import { runVideoJob } from '../../../ui/generation/run';
import {
  cancelVideoJob,
  fetchWithTimeout,
  getServiceStatus,
  NOT_DESKTOP_START,
  NOT_DESKTOP_STOP,
  resultViewUrl,
  serviceGet,
  serviceRequest,
  startService,
  stopService,
  unloadModels,
} from '../../../ui/generation/service';
import { resetClient, state } from '../../../ui/generation/state';
import { RESULT_VIDEO, type FakeComfy } from '../../fixtures/comfy/fake-comfyui.mjs';
import { removeHost } from '../support/fake-host';
import { installTemplateHost, PNG_DATA_URL, startServer } from './support';

let fake: FakeComfy;

beforeEach(async () => {
  fake = await startServer();
  installTemplateHost();
});

afterEach(async () => {
  resetClient();
  removeHost();
  await fake.close();
});

async function until<T>(probe: () => Promise<T> | T, done: (value: T) => boolean, ms = 3000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (done(value)) return value;
    if (Date.now() > end) throw new Error(`gave up waiting; last value ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

const finished = (s: JobStatusRecord) => !['queued', 'running'].includes(s.status);

describe('service status', () => {
  it('describes the accelerator and names the current job', async () => {
    const status = await getServiceStatus();
    expect(status).toMatchObject({
      status: 'ok',
      engine: {
        is_ready: true,
        device: 'cuda:0 NVIDIA GeForce RTX 4090 : cudaMallocAsync',
        model_path: '',
        load_error: null,
        config: { comfyui_version: '0.3.99' },
      },
      current_task: '',
      load: { status: 'ready', stage: 'ready', progress: 1, error: null },
    });
    expect(Number.isNaN(Date.parse(status.timestamp))).toBe(false);
    const { task_id } = await submitVideoJob({ prompt: 'p', reference_images: [PNG_DATA_URL] }, null);
    expect((await getServiceStatus()).current_task).toBe(task_id);
  });

  it('fails with a message naming the route when nothing answers', async () => {
    await fake.close();
    await expect(getServiceStatus()).rejects.toThrow(/^无法访问 K4 服务 \/system_stats（服务未运行、不支持该接口或处理出错）: /);
  });

  it('gives up at the time limit when the service accepts but never answers', async () => {
    const silent = createServer(() => {}).listen(0, '127.0.0.1');
    await new Promise((resolve) => silent.once('listening', resolve));
    const origin = `http://127.0.0.1:${(silent.address() as AddressInfo).port}`;
    try {
      resetClient({ origin });
      await expect(serviceRequest('/system_stats', {}, 50)).rejects.toThrow('K4 服务请求超时（50 ms）: /system_stats');
      await expect(fetchWithTimeout(`${origin}/x`, {}, 50)).rejects.toThrow(/abort/i);
    } finally {
      silent.closeAllConnections();
      silent.close();
    }
  });

  it('reports error statuses with the start of the reply', async () => {
    await expect(serviceGet('/no/such/route')).rejects.toThrow('K4 API 404: 404: Not Found');
  });
});

describe('start and stop through the host', () => {
  it.each([
    ['a padded folder', '  D:\\K4\\ComfyUI_windows_portable  ', { comfyDir: 'D:\\K4\\ComfyUI_windows_portable' }],
    ['a blank folder', '   ', {}],
    ['no folder', undefined, {}],
  ])('starts with %s', async (_, folder, args) => {
    const host = installTemplateHost({ start_k4_service: () => '服务已启动' });
    expect(await startService(folder)).toBe('服务已启动');
    expect(host.calls).toEqual([{ command: 'start_k4_service', args }]);
  });

  it('passes the host texts on', async () => {
    installTemplateHost({
      start_k4_service: () => {
        throw 'ComfyUI 启动后立即退出（exit code: 1），请查看 ComfyUI_windows_portable/comfyui_launcher.log';
      },
      stop_k4_service: () => '服务已停止',
    });
    await expect(startService()).rejects.toThrow(
      'ComfyUI 启动后立即退出（exit code: 1），请查看 ComfyUI_windows_portable/comfyui_launcher.log',
    );
    expect(await stopService()).toBe('服务已停止');
  });

  it('refuses outside the desktop host', async () => {
    removeHost();
    await expect(startService('D:/K4')).rejects.toThrow(NOT_DESKTOP_START);
    await expect(stopService()).rejects.toThrow(NOT_DESKTOP_STOP);
  });
});

describe('a job from submission to result', () => {
  it.each([
    ['a server with the job route', true],
    ['an older server with only the history', false],
  ])('runs on %s', async (_, jobsRoute) => {
    fake.jobsRoute = jobsRoute;
    const host = installTemplateHost({
      read_file_base64: () => Buffer.from('JPEGDATA').toString('base64'),
      read_k4_workflow_template: ({ args }) => {
        expect(args).toEqual({ comfyDir: 'E:\\ComfyUI_windows_portable' });
        return installHostTemplate;
      },
    });
    const { task_id, status } = await submitVideoJob(
      {
        prompt: '雨夜',
        reference_images: [PNG_DATA_URL, 'file:C:\\media\\images\\a.JPG'],
        duration: 6,
      },
      ' E:\\ComfyUI_windows_portable ',
    );
    expect(status).toBe('queued');
    expect(host.calls.map((c) => c.command)).toEqual(['read_file_base64', 'read_k4_workflow_template']);
    expect(host.calls[0].args).toEqual({ path: 'C:\\media\\images\\a.JPG' });

    // The uploads landed under the names the director node lists, in order.
    const uploaded = [...fake.inputs.keys()];
    expect(uploaded).toEqual([expect.stringMatching(/^ref_\d+_\d+\.png$/), expect.stringMatching(/^ref_\d+_\d+\.jpg$/)]);
    expect(fake.inputs.get(uploaded[0])).toEqual(Buffer.from('iVBORw0KGgo=', 'base64'));
    const job = fake.jobs.get(task_id)!;
    expect(job.clientId).toBe(state.clientId);
    const items = JSON.parse(job.prompt['7'].inputs.references_json as string).items;
    expect(items.map((i: { file: string }) => i.file)).toEqual(uploaded);

    const done = await until(getJobStatus, finished);
    expect(done).toMatchObject({
      status: 'done',
      id: task_id,
      result: { id: task_id, subfolder: 'video', type: 'output', prompt: '', duration_seconds: 0 },
    });
    if (done.status !== 'done') throw new Error('not done');
    // The still of the preview node is passed over for the video.
    expect(done.result.filename).toMatch(/^K4_\d+_\.mp4$/);
    expect(done.result.path).toBe(`video/${done.result.filename}`);
    expect(done.result.created_at).toMatch(/^\d+$/);

    const bytes = await fetch(resultViewUrl(done.result.filename, done.result.subfolder));
    expect(Buffer.from(await bytes.arrayBuffer()).equals(RESULT_VIDEO)).toBe(true);
    expect(await getProgress()).toEqual({ current_step: 3, total_steps: 3, progress_percent: 100, status: 'running' });

    const jobRequests = fake.requests.filter((r) => r.path.includes(task_id)).map((r) => r.path.split('/')[1 + Number(r.path.startsWith('/api'))]);
    expect(new Set(jobRequests)).toEqual(new Set(jobsRoute ? ['jobs'] : ['jobs', 'history']));
    if (!jobsRoute) expect(jobRequests.filter((p) => p === 'jobs')).toHaveLength(1);
  });

  it('finds the file of a custom node that lists it under gifs', async () => {
    fake.behaviour.output = 'gifs';
    await submitVideoJob({ prompt: 'p' }, null);
    const done = await until(getJobStatus, finished);
    expect(done).toMatchObject({ status: 'done', result: { subfolder: '', path: expect.stringMatching(/^K4_\d+\.mp4$/) } });
  });

  it('fetches a video that its node saved only as a preview from the temp folder', async () => {
    fake.behaviour.output = 'temp';
    installTemplateHost({});
    const result = await runVideoJob({ prompt: 'p' }, { comfyDir: null }, {
      submit: submitVideoJob,
      jobStatus: getJobStatus,
      progress: getProgress,
      restart: async () => {
        throw new Error('no restart expected');
      },
      sleep: () => new Promise((resolve) => setTimeout(resolve, 5)),
      now: Date.now,
    });
    expect(result).toEqual({ filename: expect.stringMatching(/^K4_\d+\.mp4$/), subfolder: '', type: 'temp' });
    const video = await fetch(resultViewUrl(result.filename, result.subfolder, result.type));
    expect(video.status).toBe(200);
    expect(Buffer.from(await video.arrayBuffer()).equals(RESULT_VIDEO)).toBe(true);
    // Asked for as an output, the service does not have it.
    expect((await fetch(resultViewUrl(result.filename, result.subfolder))).status).toBe(404);
  });

  it.each([true, false])('reports the exception message of a failed job (job route: %s)', async (jobsRoute) => {
    fake.jobsRoute = jobsRoute;
    fake.behaviour.outcome = 'error';
    await submitVideoJob({ prompt: 'p' }, null);
    expect(await until(getJobStatus, finished)).toMatchObject({
      status: 'failed',
      error: 'CUDA out of memory. Tried to allocate 2.00 GiB',
    });
  });

  it('answers idle before any job and fails with a lead-in when the service is gone', async () => {
    expect(await getJobStatus()).toEqual({ status: 'idle' });
    await submitVideoJob({ prompt: 'p' }, null);
    await fake.close();
    await expect(getJobStatus()).rejects.toThrow(/^查询 K4 任务状态失败: 无法访问 K4 服务 \/api\/jobs\//);
  });

  it.each([
    [
      'an unknown node class',
      { '3': { class_type: 'MissingVideoNode', inputs: {} }, '7': { class_type: 'RIV4EvirevazidEzedavur', inputs: {} } },
      'ComfyUI 工作流校验失败: {"type":"invalid_prompt","message":"Cannot execute because node MissingVideoNode does not exist."',
    ],
    [
      'no output node',
      { '7': { class_type: 'RIV4EvirevazidEzedavur', inputs: {} } },
      'ComfyUI 工作流校验失败: {"type":"prompt_no_outputs","message":"Prompt has no outputs"',
    ],
  ])('reports a workflow with %s as failing validation', async (_, template, message) => {
    installTemplateHost({ read_k4_workflow_template: () => JSON.stringify(template) });
    const error = (await submitVideoJob({ prompt: 'p' }, null).catch((e: Error) => e)) as Error;
    expect(error.message.startsWith(message)).toBe(true);
    expect(state.currentPromptId).toBeNull();
  });

  it('cuts a long validation error at 500 characters', async () => {
    fake.replies.set('/prompt', { status: 400, body: { error: { type: 'x', message: 'm'.repeat(900) }, node_errors: {} } });
    const error = (await submitVideoJob({ prompt: 'p' }, null).catch((e: Error) => e)) as Error;
    expect(error.message).toHaveLength('ComfyUI 工作流校验失败: '.length + 500);
  });

  it('stops at the first reference that cannot be uploaded and uploads at most nine', async () => {
    fake.broken.add('/upload/image');
    await expect(submitVideoJob({ prompt: 'p', reference_images: [PNG_DATA_URL] }, null)).rejects.toThrow(
      '参考图上传失败: 上传参考图失败: HTTP 500 500 Internal Server Error',
    );
    fake.broken.clear();
    fake.replies.set('/upload/image', { status: 200, body: { subfolder: '', type: 'input' } });
    await expect(submitVideoJob({ prompt: 'p', reference_images: [PNG_DATA_URL] }, null)).rejects.toThrow(
      '参考图上传失败: 上传参考图失败: 服务端未返回文件名',
    );
    fake.replies.clear();
    await submitVideoJob({ prompt: 'p', reference_images: Array(12).fill(PNG_DATA_URL) }, null);
    expect(fake.inputs.size).toBe(9);
  });

  it('needs the desktop host for the template', async () => {
    removeHost();
    await expect(submitVideoJob({ prompt: 'p' }, null)).rejects.toThrow('加载 K4 工作流模板需要在桌面应用中运行');
  });
});

describe('the progress channel', () => {
  it('receives only the submitting client id’s progress and keeps the id across reconnects', async () => {
    // Another client of the same server sees the queue but none of this job's progress.
    const other = new WebSocket(`${fake.origin.replace('http', 'ws')}/ws?clientId=someone-else`);
    const seen: string[] = [];
    other.on('message', (data, binary) => {
      if (!binary) seen.push(JSON.parse(String(data)).type);
    });
    await new Promise((resolve) => other.once('open', resolve));

    fake.behaviour.steps = 4;
    await submitVideoJob({ prompt: 'p' }, null);
    const firstId = state.clientId;
    await until(getJobStatus, finished);
    expect(await getProgress()).toMatchObject({ current_step: 4, total_steps: 4, progress_percent: 100 });
    expect(seen).not.toContain('progress');
    expect(seen).toContain('status');

    // The server drops the connection; the next query reconnects under the same id.
    fake.sockets.get(firstId)!.terminate();
    await until(() => state.socket, (s) => s === null);
    await getProgress();
    await until(() => fake.sockets.has(firstId), Boolean);
    await submitVideoJob({ prompt: 'p' }, null);
    expect(state.clientId).toBe(firstId);
    expect(await until(getProgress, (p) => p.progress_percent === 100)).toMatchObject({ total_steps: 4 });
    other.close();
  });
});

describe('cancel and unload', () => {
  it('takes a waiting job out of the queue and interrupts a running one', async () => {
    fake.behaviour.outcome = 'hang';
    const { task_id } = await submitVideoJob({ prompt: 'p' }, null);
    await until(getJobStatus, (s) => s.status === 'running');
    expect(await cancelVideoJob()).toEqual({ success: true, message: '已发送取消请求' });
    expect(await until(getJobStatus, finished)).toEqual({ status: 'cancelled', id: task_id });
    const posts = fake.requests.filter((r) => r.method === 'POST' && r.path !== '/prompt' && r.path !== '/upload/image');
    expect(posts.map((r) => [r.path, r.body])).toEqual([
      ['/queue', { delete: [task_id] }],
      ['/interrupt', { prompt_id: task_id }],
    ]);
  });

  it('interrupts the service as a whole when no job was submitted', async () => {
    await cancelVideoJob();
    expect(fake.requests.map((r) => [r.path, r.body])).toEqual([['/interrupt', {}]]);
  });

  it('asks the service to unload its models and free memory', async () => {
    expect(await unloadModels()).toEqual({ success: true, message: '模型已卸载' });
    expect(fake.freed).toEqual([{ unload_models: true, free_memory: true }]);
  });
});

const installHostTemplate = JSON.stringify({
  '7': { class_type: 'RIV4EvirevazidEzedavur', inputs: {} },
  '9': { class_type: 'PreviewImage', inputs: { images: ['7', 1] } },
  '12': { class_type: 'SaveVideo', inputs: { video: ['7', 0] } },
});
