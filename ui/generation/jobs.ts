// Submission of a video job and the job's state as the service reports it.

import { errorText } from '../platform/bridge';
import { ensureProgressSocket, RUNNING } from './progress';
import { uploadReferenceImage } from './references';
import { ServiceHttpError, serviceGet, serviceRequest, ServiceUnreachableError } from './service';
import { state } from './state';
import { fillWorkflow, loadTemplate, MAX_REFERENCES, type VideoJobRequest } from './workflow';

export const VALIDATION_FAILED = 'ComfyUI 工作流校验失败: ';
export const NO_OUTPUT_FILE = '生成完成但未找到输出视频文件';
const DEFAULT_JOB_ERROR = 'K4 任务执行失败';
const DEFAULT_OUTPUT_TYPE = 'output';
const STATUS_FAILED = '查询 K4 任务状态失败: ';

export interface JobResult {
  id: string;
  filename: string;
  path: string;
  subfolder: string;
  type: string;
  prompt: string;
  created_at: string;
  duration_seconds: number;
  width: number;
  height: number;
}

export type JobStatusRecord =
  | { status: 'done'; id: string; result: JobResult }
  | { status: 'failed'; id: string; error: string }
  | { status: 'cancelled' | 'running' | 'queued'; id: string }
  | { status: 'idle' };

/** A job as the job route describes it; history entries are converted to the same shape. */
export interface ServiceJob {
  status?: unknown;
  outputs?: unknown;
  preview_output?: unknown;
  execution_error?: unknown;
  execution_end_time?: unknown;
}

type Obj = Record<string, unknown>;

function isObject(value: unknown): value is Obj {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Uploads the references and queues `request` with the template of the service folder `comfyDir`. */
export async function submitVideoJob(
  request: VideoJobRequest,
  comfyDir: string | null,
): Promise<{ task_id: string; status: 'queued' }> {
  ensureProgressSocket();
  const files: string[] = [];
  for (const value of (request.reference_images ?? []).slice(0, MAX_REFERENCES)) {
    try {
      files.push(await uploadReferenceImage(value));
    } catch (error) {
      throw new Error(`参考图上传失败: ${errorText(error)}`);
    }
  }
  const workflow = fillWorkflow(await loadTemplate(comfyDir), request, files);
  const reply = await serviceRequest('/prompt', {
    method: 'POST',
    body: JSON.stringify({ prompt: workflow, client_id: state.clientId }),
    headers: { 'Content-Type': 'application/json' },
  });
  let body: unknown;
  try {
    body = JSON.parse(reply.text);
  } catch {
    body = undefined;
  }
  // A workflow that fails validation is answered 400 with `error` and `node_errors`.
  if (isObject(body) && body.error != null) {
    throw new Error(VALIDATION_FAILED + JSON.stringify(body.error).slice(0, 500));
  }
  if (!reply.ok) throw new ServiceHttpError(reply.status, reply.text);
  const promptId = isObject(body) ? body.prompt_id : undefined;
  if (typeof promptId !== 'string' || !promptId) {
    throw new Error(`K4 API ${reply.status}: 提交后未返回 prompt_id ${reply.text.slice(0, 500)}`);
  }
  state.currentPromptId = promptId;
  state.lastProgress = null;
  return { task_id: promptId, status: 'queued' };
}

interface FileRef {
  filename: string;
  subfolder: string;
  type: string;
}

const VIDEO_NAME = /\.(mp4|webm|mov|mkv|avi|gif)$/i;

function fileRef(entry: unknown): FileRef | null {
  if (!isObject(entry) || typeof entry.filename !== 'string') return null;
  return {
    filename: entry.filename,
    subfolder: typeof entry.subfolder === 'string' ? entry.subfolder : '',
    type: typeof entry.type === 'string' && entry.type ? entry.type : DEFAULT_OUTPUT_TYPE,
  };
}

/**
 * The result file among a job's outputs. Core video nodes list their file under `images` with
 * an `animated` mark, some custom nodes under `gifs`; a workflow may save stills beside the
 * video, so an entry that is a video wins over the first still.
 */
export function findResultFile(job: ServiceJob): FileRef | null {
  let first: FileRef | null = null;
  const nodes = isObject(job.outputs) ? Object.values(job.outputs) : [];
  for (const node of nodes) {
    if (!isObject(node)) continue;
    const animated = Array.isArray(node.animated) && node.animated.some(Boolean);
    for (const key of ['images', 'videos', 'gifs']) {
      const list = node[key];
      if (!Array.isArray(list)) continue;
      for (const entry of list) {
        const ref = fileRef(entry);
        if (!ref) continue;
        if (key !== 'images' || animated || VIDEO_NAME.test(ref.filename)) return ref;
        first ??= ref;
      }
    }
  }
  return first ?? fileRef(job.preview_output);
}

function jobError(error: unknown): string {
  if (typeof error === 'string' && error) return error;
  if (isObject(error)) {
    for (const key of ['message', 'exception_message']) {
      if (typeof error[key] === 'string' && error[key]) return error[key] as string;
    }
  }
  return DEFAULT_JOB_ERROR;
}

/** The client's status record of job `id` from the service's description of it. */
export function jobStatusRecord(id: string, job: ServiceJob): JobStatusRecord {
  switch (job.status) {
    case 'completed': {
      const file = findResultFile(job);
      if (!file) return { status: 'failed', id, error: NO_OUTPUT_FILE };
      const end = job.execution_end_time;
      return {
        status: 'done',
        id,
        result: {
          id,
          filename: file.filename,
          path: file.subfolder ? `${file.subfolder}/${file.filename}` : file.filename,
          subfolder: file.subfolder,
          type: file.type,
          prompt: '',
          created_at: end == null ? '' : String(end),
          duration_seconds: 0,
          width: 0,
          height: 0,
        },
      };
    }
    case 'failed':
      return { status: 'failed', id, error: jobError(job.execution_error) };
    case 'cancelled':
      return { status: 'cancelled', id };
    case 'in_progress':
      return { status: RUNNING, id };
    default:
      return { status: 'queued', id };
  }
}

/** A job of the history route in the job route's shape; no entry means it has not finished. */
export function jobFromHistory(entry: unknown): ServiceJob {
  if (!isObject(entry)) return { status: 'pending' };
  const status = isObject(entry.status) ? entry.status : {};
  const messages = Array.isArray(status.messages) ? status.messages : [];
  const message = (name: string): Obj | undefined => {
    const found = messages.find((m) => Array.isArray(m) && m[0] === name) as unknown[] | undefined;
    return found && isObject(found[1]) ? found[1] : undefined;
  };
  const base = { outputs: entry.outputs };
  if (message('execution_interrupted')) return { ...base, status: 'cancelled' };
  if (status.status_str === 'error') {
    return { ...base, status: 'failed', execution_error: message('execution_error') };
  }
  if (status.status_str === 'success' || status.completed === true) {
    return { ...base, status: 'completed', execution_end_time: message('execution_success')?.timestamp };
  }
  return { ...base, status: 'pending' };
}

/** Whether a failed job request means the server has no such route (older releases). */
function routeMissing(error: unknown): boolean {
  if (error instanceof ServiceUnreachableError) return !error.timedOut;
  if (!(error instanceof ServiceHttpError) || (error.status !== 404 && error.status !== 405)) return false;
  // The job route's own "not found" answer is JSON; a route the server lacks is plain text.
  try {
    return !isObject(JSON.parse(error.body));
  } catch {
    return true;
  }
}

async function historyJob(id: string): Promise<ServiceJob> {
  const reply = await serviceGet<Obj>(`/history/${encodeURIComponent(id)}`);
  return jobFromHistory(isObject(reply) ? reply[id] : undefined);
}

async function fetchJob(id: string): Promise<ServiceJob> {
  if (state.jobsRoute === false) return historyJob(id);
  try {
    const job = await serviceGet<ServiceJob>(`/api/jobs/${encodeURIComponent(id)}`);
    state.jobsRoute = true;
    return isObject(job) ? job : {};
  } catch (error) {
    if (state.jobsRoute === true || !routeMissing(error)) throw error;
    let job: ServiceJob;
    try {
      job = await historyJob(id);
    } catch {
      throw error;
    }
    state.jobsRoute = false;
    return job;
  }
}

export async function getJobStatus(): Promise<JobStatusRecord> {
  const id = state.currentPromptId;
  if (!id) return { status: 'idle' };
  let job: ServiceJob;
  try {
    job = await fetchJob(id);
  } catch (error) {
    throw new Error(STATUS_FAILED + errorText(error));
  }
  return jobStatusRecord(id, job);
}
