// HTTP side of the local generation service: requests with a time limit, the status check, start
// and stop through the host, restart, cancel, model unloading and result addresses.
//
// The service answers a route it lacks, and any error it raises, without cross-origin headers, so
// in the web view such a request fails like a dead server. Every network failure therefore gets
// a message that names the route instead of the platform's bare "Failed to fetch".

import { errorText, invoke, isDesktopShell } from '../platform/bridge';
import { state } from './state';

export const REQUEST_TIMEOUT_MS = 10_000;

export const NOT_DESKTOP_START = '启动 K4 服务需要在桌面应用中运行';
export const NOT_DESKTOP_STOP = '停止 K4 服务需要在桌面应用中运行';
export const CANCEL_MESSAGE = '已发送取消请求';
export const UNLOAD_MESSAGE = '模型已卸载';

/** A request the service answered with a non-success status. */
export class ServiceHttpError extends Error {
  readonly status: number;
  readonly body: string;
  constructor(status: number, body: string) {
    super(`K4 API ${status}: ${body.slice(0, 500)}`);
    this.name = 'ServiceHttpError';
    this.status = status;
    this.body = body;
  }
}

/** A request that never got an answer: no server, a refused route, or the time limit. */
export class ServiceUnreachableError extends Error {
  readonly timedOut: boolean;
  constructor(message: string, timedOut = false) {
    super(message);
    this.name = 'ServiceUnreachableError';
    this.timedOut = timedOut;
  }
}

export function isDesktopHost(): boolean {
  return isDesktopShell();
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Runs `work` with a signal that aborts once `limit` ms have passed (never when 0). */
async function withTimeout<T>(limit: number, work: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  const timer = limit > 0 ? setTimeout(() => controller.abort(), limit) : undefined;
  try {
    return await work(controller.signal);
  } finally {
    clearTimeout(timer);
  }
}

/** `fetch` that aborts the request once `limit` ms have passed. */
export function fetchWithTimeout(
  url: string,
  init: RequestInit = {},
  limit = REQUEST_TIMEOUT_MS,
): Promise<Response> {
  return withTimeout(limit, (signal) => fetch(url, { ...init, signal }));
}

interface Reply {
  status: number;
  ok: boolean;
  text: string;
}

/** One request whose answer, body included, must arrive within `limit` ms (none when 0). */
export async function serviceRequest(
  path: string,
  init: RequestInit = {},
  limit = REQUEST_TIMEOUT_MS,
): Promise<Reply> {
  let timedOut = false;
  try {
    return await withTimeout(limit, async (signal) => {
      signal.addEventListener('abort', () => (timedOut = true));
      const response = await fetch(state.origin + path, { ...init, signal });
      const text = await response.text();
      return { status: response.status, ok: response.ok, text };
    });
  } catch (error) {
    if (timedOut) throw new ServiceUnreachableError(`K4 服务请求超时（${limit} ms）: ${path}`, true);
    throw new ServiceUnreachableError(
      `无法访问 K4 服务 ${path}（服务未运行、不支持该接口或处理出错）: ${errorText(error)}`,
    );
  }
}

function parseReply(reply: Reply): unknown {
  if (!reply.ok) throw new ServiceHttpError(reply.status, reply.text);
  if (reply.status === 204 || reply.text.trim() === '') return undefined;
  try {
    return JSON.parse(reply.text);
  } catch {
    throw new Error(`K4 API ${reply.status}: 无法解析的回复 ${reply.text.slice(0, 500)}`);
  }
}

export async function serviceGet<T = unknown>(path: string): Promise<T> {
  return parseReply(await serviceRequest(path)) as T;
}

/** Posts JSON (or a form as it is); an empty or 204 answer gives `undefined`. */
export async function servicePost<T = unknown>(path: string, body: unknown): Promise<T | undefined> {
  const init: RequestInit =
    body instanceof FormData
      ? { method: 'POST', body }
      : { method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'application/json' } };
  return parseReply(await serviceRequest(path, init)) as T | undefined;
}

export interface ServiceStatus {
  status: 'ok';
  timestamp: string;
  engine: {
    is_ready: true;
    device: string;
    model_path: string;
    model_variant: string;
    load_error: null;
    config: Record<string, unknown>;
  };
  current_task: string;
  load: { status: string; stage: string; progress: number; error: null };
}

const ACCELERATOR_TYPE = 'cuda';
const DEFAULT_DEVICE = '未知设备';
const MODEL_VARIANT = 'MiniMax-K4';
/** The load state the settings page shows as loaded and ready to unload. */
const LOADED = 'ready';

interface SystemStats {
  system?: unknown;
  devices?: unknown;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function deviceName(devices: unknown): string {
  if (!Array.isArray(devices) || devices.length === 0) return DEFAULT_DEVICE;
  const chosen = devices.find((d) => isObject(d) && d.type === ACCELERATOR_TYPE) ?? devices[0];
  return isObject(chosen) && typeof chosen.name === 'string' ? chosen.name : DEFAULT_DEVICE;
}

/** The service's state; throws when it does not answer in time or answers with an error. */
export async function getServiceStatus(): Promise<ServiceStatus> {
  const reply = (await serviceGet<SystemStats>('/system_stats')) ?? {};
  return {
    status: 'ok',
    timestamp: new Date().toISOString(),
    engine: {
      is_ready: true,
      device: deviceName(reply.devices),
      model_path: '',
      model_variant: MODEL_VARIANT,
      load_error: null,
      config: isObject(reply.system) ? reply.system : {},
    },
    current_task: state.currentPromptId ?? '',
    load: { status: LOADED, stage: LOADED, progress: 1, error: null },
  };
}

/** Host arguments naming the service folder, or none when it is blank. */
export function folderArgs(folder: string | null | undefined): Record<string, string> {
  const trimmed = typeof folder === 'string' ? folder.trim() : '';
  return trimmed ? { comfyDir: trimmed } : {};
}

export async function startService(folder?: string | null): Promise<string> {
  if (!isDesktopShell()) throw new Error(NOT_DESKTOP_START);
  return invoke<string>('start_k4_service', folderArgs(folder));
}

export async function stopService(): Promise<string> {
  if (!isDesktopShell()) throw new Error(NOT_DESKTOP_STOP);
  return invoke<string>('stop_k4_service');
}

export const RESTART_LOG = '🔄 正在重启 K4 服务（释放显存 / 恢复干净状态）...';
export const READY_LOG = '✅ K4 服务已就绪';
export const RESTART_FAILED =
  'K4 服务重启后未能就绪，请查看 ComfyUI_windows_portable/comfyui_launcher.log';

export interface RestartOps {
  stop(): Promise<unknown>;
  start(folder: string | null): Promise<unknown>;
  status(): Promise<unknown>;
  sleep(ms: number): Promise<void>;
}

const restartOps: RestartOps = {
  stop: stopService,
  start: startService,
  status: getServiceStatus,
  sleep,
};

/**
 * Stops the service, starts it again from the folder `comfyDir` (null: the host looks for one) and
 * waits (about a minute) until it answers.
 */
export async function restartService(
  comfyDir: string | null,
  onLog: (text: string) => void = () => {},
  ops: RestartOps = restartOps,
): Promise<void> {
  onLog(RESTART_LOG);
  try {
    await ops.stop();
  } catch {
    // A service that is already gone is what a restart wants.
  }
  await ops.sleep(2000);
  await ops.start(comfyDir);
  // A restarted server may be another release, with or without the job route.
  state.jobsRoute = null;
  for (let attempt = 0; attempt < 30; attempt += 1) {
    try {
      await ops.status();
      onLog(READY_LOG);
      return;
    } catch {
      await ops.sleep(2000);
    }
  }
  throw new Error(RESTART_FAILED);
}

/**
 * Cancels the current job: removed from the queue when it still waits there, interrupted when it
 * runs. Without a job, interrupts whatever the service is doing.
 */
export async function cancelVideoJob(): Promise<{ success: true; message: string }> {
  const id = state.currentPromptId;
  if (id) {
    await servicePost('/queue', { delete: [id] });
    await servicePost('/interrupt', { prompt_id: id });
  } else {
    await servicePost('/interrupt', {});
  }
  return { success: true, message: CANCEL_MESSAGE };
}

export async function unloadModels(): Promise<{ success: true; message: string }> {
  await servicePost('/free', { unload_models: true, free_memory: true });
  return { success: true, message: UNLOAD_MESSAGE };
}

/**
 * The address under which the service serves a result file. `type` names the service's folder of
 * it: a file a node saved as a preview is "temp" and is found only under that type.
 */
export function resultViewUrl(filename: string, subfolder?: string | null, type = 'output'): string {
  const query = [
    `filename=${encodeURIComponent(filename)}`,
    `subfolder=${encodeURIComponent(subfolder ?? '')}`,
    `type=${encodeURIComponent(type)}`,
  ].join('&');
  return `${state.origin}/view?${query}`;
}
