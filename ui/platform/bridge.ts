// The interface's one way to the desktop host. Inside the desktop shell the initialization
// scripts put `window.__SIVELO__` on the page before any module runs; in a plain browser it is
// absent, and every call here rejects with `HostUnavailableError` instead of pretending to work.
//
//   const channel = createChannel<string>((piece) => append(piece));
//   const text = await invoke<string>('stream_chat', { request, onChunk: channel });

/** The page side of a per-call channel: the host sends messages, `onmessage` receives them in order. */
export interface HostChannel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  /** What the host receives in place of the channel: "__CHANNEL__:" + id. */
  toJSON(): string;
  /**
   * Reads no more: later messages are dropped, and while a call uses the channel the host is told,
   * so that what sends on it (a stream to a provider) ends at its next message instead of running on.
   */
  close(): void;
}

/** The global object the shell's initialization scripts create. */
export interface HostGlobal {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  Channel: new <T = unknown>() => HostChannel<T>;
  readonly dialog: Record<string, unknown>;
  readonly fs: Record<string, unknown>;
  readonly shell: Record<string, unknown>;
}

declare global {
  interface Window {
    __SIVELO__?: HostGlobal;
  }
}

/** A host call that failed: `message` is the host's own error text, unchanged. */
export class HostError extends Error {
  readonly command: string;
  constructor(command: string, message: string) {
    super(message);
    this.name = 'HostError';
    this.command = command;
  }
}

/** A host call made outside the desktop shell. */
export class HostUnavailableError extends Error {
  readonly command: string;
  constructor(command: string) {
    super(`此功能需要在桌面应用中使用（${command}）`);
    this.name = 'HostUnavailableError';
    this.command = command;
  }
}

function host(): HostGlobal | undefined {
  return typeof window === 'undefined' ? undefined : window.__SIVELO__;
}

export function isDesktopShell(): boolean {
  return host() !== undefined;
}

/** Calls a host command; rejects with `HostError` carrying the host's text, or `HostUnavailableError`. */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const global = host();
  if (!global) throw new HostUnavailableError(command);
  try {
    return await global.invoke<T>(command, args);
  } catch (error) {
    throw new HostError(command, errorText(error));
  }
}

/** A new channel whose messages go to `onmessage`. Only usable inside the desktop shell. */
export function createChannel<T = unknown>(onmessage: (message: T) => void): HostChannel<T> {
  const global = host();
  if (!global) throw new HostUnavailableError('Channel');
  const channel = new global.Channel<T>();
  channel.onmessage = onmessage;
  return channel;
}

/** The text of whatever a host call rejected with (the host rejects with a string). */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
