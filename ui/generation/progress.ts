// The progress channel: a WebSocket to the service that records the latest step count of the
// current job.
//
// The service sends a job's progress only to the client id that submitted it, so the id is made
// once and kept when the socket has to be reopened; a fresh id would lose the running job's
// progress after any reconnect.

import { newId } from '../platform/uuid';
import { socketUrl, state } from './state';

const CONNECTING = 0;
const OPEN = 1;

export const RUNNING = 'running';

export interface ProgressRecord {
  current_step: number;
  total_steps: number;
  progress_percent: number;
  status: string;
}

/** Applies one socket message to the module state; anything unreadable or foreign is ignored. */
export function handleProgressMessage(data: unknown): void {
  if (typeof data !== 'string') return;
  let message: unknown;
  try {
    message = JSON.parse(data);
  } catch {
    return;
  }
  if (typeof message !== 'object' || message === null) return;
  const { type, data: body } = message as { type?: unknown; data?: unknown };
  if (type !== 'progress' || typeof body !== 'object' || body === null) return;
  const { prompt_id: promptId, value, max } = body as Record<string, unknown>;
  if (state.currentPromptId && promptId != null && promptId !== state.currentPromptId) return;
  if (typeof value === 'number' && typeof max === 'number' && max > 0) {
    state.lastProgress = { current: value, total: max };
  }
}

/** Opens the socket unless one is open or connecting. */
export function ensureProgressSocket(): void {
  const current = state.socket;
  if (current && (current.readyState === OPEN || current.readyState === CONNECTING)) return;
  if (!state.clientId) state.clientId = newId();
  let socket;
  try {
    socket = state.createSocket(socketUrl(state.origin, state.clientId));
  } catch {
    // A refused address (policy, syntax) leaves no socket; the next call tries again.
    state.socket = null;
    return;
  }
  const drop = () => {
    if (state.socket === socket) state.socket = null;
  };
  socket.onmessage = (event) => handleProgressMessage(event.data);
  socket.onclose = drop;
  socket.onerror = drop;
  state.socket = socket;
}

export function progressRecord(): ProgressRecord {
  const last = state.lastProgress;
  if (last) {
    return {
      current_step: last.current,
      total_steps: last.total,
      progress_percent: Math.round((last.current / last.total) * 100),
      status: RUNNING,
    };
  }
  return {
    current_step: 0,
    total_steps: 0,
    progress_percent: 0,
    status: state.currentPromptId ? 'generating' : 'idle',
  };
}

export async function getProgress(): Promise<ProgressRecord> {
  ensureProgressSocket();
  return progressRecord();
}
