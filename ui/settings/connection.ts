// The settings page's connection test: one tiny completion sent from the page straight to the
// provider, read only for its status. It never throws; every failure becomes the outcome's error.

import { errorText } from '../platform/bridge';
import { withoutKey } from '../ai/errors';
import { isHttpUrl, isSuccess } from '../ai/transport';

export const CONNECTION_TIMEOUT_MS = 10_000;
export const INVALID_KEY_MESSAGE = 'API Key 无效';
export const INVALID_ENDPOINT_PREFIX = '无效的 API 端点地址: ';

export interface ConnectionOutcome {
  connected: boolean;
  /** Absent on success; "" when the endpoint answered 404 (it is there, the path is not). */
  connectError?: string;
}

export interface ConnectionTestOptions {
  timeoutMs?: number;
  fetch?: typeof fetch;
}

// A failed request to the user's own machine still counts as reached: local servers often refuse
// the probe while serving real requests.
const LOCAL_MARKERS = ['localhost', '127.0.0.1'];

/** The address the test posts to: the endpoint without one trailing "/", then "/chat/completions". */
export function chatCompletionsUrl(endpoint: string): string {
  return `${endpoint.endsWith('/') ? endpoint.slice(0, -1) : endpoint}/chat/completions`;
}

export function isLocalEndpoint(endpoint: string): boolean {
  return LOCAL_MARKERS.some((marker) => endpoint.includes(marker));
}

export async function testConnection(
  endpoint: string,
  model: string,
  apiKey: string,
  options: ConnectionTestOptions = {},
): Promise<ConnectionOutcome> {
  // Without a scheme the page would resolve the address against its own origin, whose answer
  // would pass for the provider's.
  if (!isHttpUrl(endpoint)) return { connected: false, connectError: INVALID_ENDPOINT_PREFIX + endpoint };
  const timeoutMs = options.timeoutMs ?? CONNECTION_TIMEOUT_MS;
  const send = options.fetch ?? globalThis.fetch.bind(globalThis);
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (apiKey) headers.Authorization = `Bearer ${apiKey}`;
  const controller = new AbortController();
  const timer = setTimeout(
    () => controller.abort(new Error(`连接超时（${timeoutMs / 1000} 秒）`)),
    timeoutMs,
  );
  let status: number;
  try {
    const response = await send(chatCompletionsUrl(endpoint), {
      method: 'POST',
      headers,
      body: JSON.stringify({
        model: model || '',
        messages: [{ role: 'user', content: 'hi' }],
        max_tokens: 1,
        stream: false,
      }),
      signal: controller.signal,
    });
    status = response.status;
    // The body is not needed; let the connection go.
    void response.body?.cancel().catch(() => {});
  } catch (error) {
    if (isLocalEndpoint(endpoint)) return { connected: true };
    const reason = controller.signal.aborted ? controller.signal.reason : error;
    return { connected: false, connectError: withoutKey(errorText(reason), apiKey) };
  } finally {
    clearTimeout(timer);
  }
  if (isSuccess(status)) return { connected: true };
  if (status === 401) return { connected: false, connectError: INVALID_KEY_MESSAGE };
  if (status === 404) return { connected: true, connectError: '' };
  return { connected: false, connectError: `HTTP ${status}` };
}
