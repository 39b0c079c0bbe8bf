// Module-level state of the generation service client: one instance for the whole interface, so
// the settings page and the canvas see the same job, progress and socket.

/** The HTTP origin the host's launcher gives the local service. */
export const SERVICE_ORIGIN = 'http://127.0.0.1:18188';

/** The part of the WebSocket interface the progress channel uses. */
export interface ProgressSocket {
  readonly readyState: number;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  close(): void;
}

export type SocketFactory = (url: string) => ProgressSocket;

export interface Progress {
  current: number;
  total: number;
}

export interface ClientState {
  /** Where requests go; only tests point it elsewhere. */
  origin: string;
  createSocket: SocketFactory;
  socket: ProgressSocket | null;
  /** The id the service sends a job's progress to; kept across reconnects (see progress.ts). */
  clientId: string;
  currentPromptId: string | null;
  lastProgress: Progress | null;
  /** Whether the service has the job route: unknown until a status query found out. */
  jobsRoute: boolean | null;
}

// The page's WebSocket has richer event types; the channel reads only `data`.
const browserSocket: SocketFactory = (url) => new WebSocket(url) as unknown as ProgressSocket;

export const state: ClientState = {
  origin: SERVICE_ORIGIN,
  createSocket: browserSocket,
  socket: null,
  clientId: '',
  currentPromptId: null,
  lastProgress: null,
  jobsRoute: null,
};

/** The progress channel's address for an HTTP origin. */
export function socketUrl(origin: string, clientId: string): string {
  return `${origin.replace(/^http/, 'ws')}/ws?clientId=${encodeURIComponent(clientId)}`;
}

/**
 * Points the client at another service and socket implementation and forgets all job state.
 * For tests and the browser harness; the interface itself never calls it.
 */
export function resetClient(options: { origin?: string; createSocket?: SocketFactory } = {}): void {
  state.socket?.close();
  state.origin = options.origin ?? SERVICE_ORIGIN;
  state.createSocket = options.createSocket ?? browserSocket;
  state.socket = null;
  state.clientId = '';
  state.currentPromptId = null;
  state.lastProgress = null;
  state.jobsRoute = null;
}
