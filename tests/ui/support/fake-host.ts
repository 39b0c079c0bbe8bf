// A stand-in for the desktop shell's global `window.__SIVELO__`, the object the host bridge
// (ui/platform/bridge.ts) talks to: it records every call, answers it from the test's answers and
// hands out channels that go to the host as their "__CHANNEL__:" text.
//
//   const host = installHost({ read_file_base64: () => 'YWJj' });
//   ...
//   expect(host.calls).toEqual([{ command: 'read_file_base64', args: { path } }]);
//   removeHost();
import type { HostChannel, HostGlobal } from '../../../ui/platform/bridge';

export interface HostCall {
  command: string;
  args: Record<string, unknown>;
}

/** Answers one call: a value, a promise, or a throw (a string, like the host) that fails it. */
export type HostAnswer = (call: HostCall) => unknown;

export class FakeChannel<T = unknown> implements HostChannel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  /** Whether the page closed the channel (it reads no more). */
  closed = false;
  constructor(id: number) {
    this.id = id;
  }
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
  close(): void {
    this.onmessage = () => {};
    this.closed = true;
  }
}

export interface FakeHost {
  /** The object the shell puts at `window.__SIVELO__`. */
  readonly global: HostGlobal;
  /** Every call, in order. */
  readonly calls: HostCall[];
  /** Every channel the page made, in order; ids count from 1. */
  readonly channels: FakeChannel[];
}

function fakeHost(answer: HostAnswer | Record<string, HostAnswer>): FakeHost {
  const calls: HostCall[] = [];
  const channels: FakeChannel[] = [];
  const respond: HostAnswer =
    typeof answer === 'function'
      ? answer
      : (call) => {
          if (!Object.hasOwn(answer, call.command)) throw `unknown command ${call.command}`;
          return answer[call.command](call);
        };
  class Channel<T> extends FakeChannel<T> {
    constructor() {
      super(channels.length + 1);
      channels.push(this as FakeChannel);
    }
  }
  const global = {
    invoke: (command: string, args: Record<string, unknown> = {}) => {
      const call = { command, args };
      calls.push(call);
      try {
        return Promise.resolve(respond(call));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    Channel,
    dialog: {},
    fs: {},
    shell: {},
  } as unknown as HostGlobal;
  return { global, calls, channels };
}

type WithWindow = { window?: { __SIVELO__?: HostGlobal } };

// Whether installHost made the `window` global itself (a test without a DOM), to remove it again.
let madeWindow = false;

/**
 * Makes a fake host the page's shell global (a test without a DOM gets a bare `window` for it).
 * It answers every command with `answer`, or by command name from a table, in which case a command
 * the table lacks fails with "unknown command <name>".
 */
export function installHost(answer: HostAnswer | Record<string, HostAnswer>): FakeHost {
  const host = fakeHost(answer);
  const scope = globalThis as WithWindow;
  if (!scope.window) {
    scope.window = {};
    madeWindow = true;
  }
  scope.window.__SIVELO__ = host.global;
  return host;
}

/** Takes the shell global away again: the page is then a plain browser page. */
export function removeHost(): void {
  const scope = globalThis as WithWindow;
  if (madeWindow) {
    delete scope.window;
    madeWindow = false;
  } else if (scope.window) {
    delete scope.window.__SIVELO__;
  }
}
