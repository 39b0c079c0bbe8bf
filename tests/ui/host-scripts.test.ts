// The initialization scripts the desktop shell runs at document start, in a bare context with a
// fake transport: what the page posts, and how the host's delivery batches reach it.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';

const scriptsDir = resolve(import.meta.dirname, '..', '..', 'src', 'main', 'shell', 'scripts');
const script = (name: string) => readFileSync(resolve(scriptsDir, name), 'utf8');

type Call = (...args: unknown[]) => Promise<unknown>;
interface Host {
  invoke(command: string, args?: unknown): Promise<unknown>;
  Channel: new () => { id: number; onmessage: (message: unknown) => void; toJSON(): string; close(): void };
  __deliver(batch: unknown[]): void;
  dialog: Record<string, Call>;
  fs: Record<string, Call>;
  shell: Record<string, Call>;
}

// A page with the transport prelude's function and the four scripts, as the shell installs them.
function loadPage({ transport = true } = {}) {
  const posted: Array<{ id: number; doc: string; cmd: string; args: Record<string, unknown>; closeChannel?: number }> = [];
  const postedTexts: string[] = [];
  const thrown: unknown[] = [];
  const window: Record<string, unknown> = {};
  if (transport) {
    Object.defineProperty(window, '__SIVELO_POST__', {
      value: (text: string) => {
        postedTexts.push(text);
        posted.push(JSON.parse(text));
      },
      configurable: true,
    });
  }
  window.crypto = globalThis.crypto;
  const context = {
    window,
    setTimeout: (fn: () => void) => {
      try {
        fn();
      } catch (error) {
        thrown.push(error);
      }
    },
  };
  for (const name of ['core.js', 'dialog.js', 'fs.js', 'shell.js']) {
    runInNewContext(script(name), context, { filename: name });
  }
  const host = window.__SIVELO__ as Host;
  // What the host sends back: segments for the token the page posted with.
  const deliver = (...entries: unknown[][]) => host.__deliver([[posted[0]?.doc, entries]]);
  return { window, host, posted, postedTexts, thrown, deliver };
}

describe('host global object', () => {
  it('exists with read-only members and takes the transport away from the page', () => {
    const { window, host } = loadPage();
    expect('__SIVELO_POST__' in window).toBe(false);
    expect(Object.keys(host)).toEqual(['invoke', 'Channel', 'dialog', 'fs', 'shell']);
    expect(Object.getOwnPropertyDescriptor(window, '__SIVELO__')).toMatchObject({
      writable: false,
      configurable: false,
    });
    for (const name of ['invoke', 'Channel', '__deliver', 'dialog', 'fs', 'shell']) {
      expect(Object.getOwnPropertyDescriptor(host, name), name).toMatchObject({
        writable: false,
        configurable: false,
      });
    }
    expect(Object.isFrozen(host.dialog)).toBe(true);
  });

  it('is not created without a transport, and the service scripts then add nothing', () => {
    const { window } = loadPage({ transport: false });
    expect(window.__SIVELO__).toBeUndefined();
  });
});

describe('invoke and channels', () => {
  it('delivers every channel message before the call resolves, in order', async () => {
    const { host, posted, deliver } = loadPage();
    const log: unknown[] = [];
    const channel = new host.Channel();
    channel.onmessage = (message) => log.push(message);
    const call = host
      .invoke('stream_chat', { request: { model: 'm' }, onChunk: channel })
      .then((text) => log.push(`resolved:${text}`));

    expect(posted).toEqual([
      {
        id: 1,
        doc: expect.stringMatching(/^[0-9a-f-]{36}$/),
        cmd: 'stream_chat',
        args: { request: { model: 'm' }, onChunk: `__CHANNEL__:${channel.id}` },
      },
    ]);
    const id = String(channel.id);
    deliver([0, id, '第一'], [0, id, '段']);
    deliver([0, id, '\u2028'], [1, 1, '第一段\u2028'], [0, id, 'after the reply']);
    await call;
    expect(log).toEqual(['第一', '段', '\u2028', 'resolved:第一段\u2028']);
  });

  it('rejects with the host text, and keeps going when a handler throws', async () => {
    const { host, posted, thrown, deliver } = loadPage();
    const failing = new host.Channel();
    failing.onmessage = () => {
      throw new Error('handler bug');
    };
    const seen: unknown[] = [];
    const other = new host.Channel();
    other.onmessage = (message) => seen.push(message);
    const first = host.invoke('stream_chat', { onChunk: failing });
    const second = host.invoke('stream_chat', { onChunk: other });
    const unknown = host.invoke('nope');
    expect(posted.map((p) => p.id)).toEqual([1, 2, 3]);
    expect(posted[2].args).toEqual({});

    deliver(
      [0, String(failing.id), 'x'],
      [0, String(other.id), 'y'],
      [2, 3, 'Command nope not found'],
      [2, 99, 'no such call'],
      [1, 1, 'a'],
      [1, 2, 'b'],
    );
    await expect(unknown).rejects.toBe('Command nope not found');
    await expect(first).resolves.toBe('a');
    await expect(second).resolves.toBe('b');
    expect(seen).toEqual(['y']);
    expect(thrown).toHaveLength(1);
  });

  it("ignores what the host meant for an earlier document of the view", async () => {
    const { host, posted, deliver } = loadPage();
    const seen: unknown[] = [];
    const channel = new host.Channel();
    channel.onmessage = (message) => seen.push(message);
    const call = host.invoke('stream_chat', { onChunk: channel });
    // The same call and channel ids, sent for the page this one replaced.
    host.__deliver([
      ['earlier-document', [[0, String(channel.id), 'stale'], [2, 1, 'stale reply']]],
      [posted[0].doc, [[0, String(channel.id), 'fresh']]],
    ]);
    deliver([1, 1, 'fresh']);
    await expect(call).resolves.toBe('fresh');
    expect(seen).toEqual(['fresh']);
  });

  it('rejects arguments that cannot be sent instead of hanging', async () => {
    const { host, posted } = loadPage();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(host.invoke('list_projects', cyclic)).rejects.toMatch(/^invalid IPC message: /);
    await expect(host.invoke(42 as unknown as string)).rejects.toBe(
      'invalid IPC message: `cmd` must be a string',
    );
    expect(posted).toEqual([]);
  });

  it('sends a text cut inside a surrogate pair with the lone half replaced, pairs kept', () => {
    const { host, posted, postedTexts } = loadPage();
    void host.invoke('create_chapter', {
      projectId: 'p',
      title: '第一章\uD83D',
      content: ['\uDE00开头', '完整😀'].join('|'),
    });
    // Texts that only look like an escape, and whole pairs, arrive as they are.
    void host.invoke('create_chapter', { projectId: 'p', title: 'C:\\ud\\dir', content: '完整😀' + 'x'.repeat(1000) });
    expect(postedTexts[0]).not.toMatch(/\\ud[89a-f]/i);
    expect(posted[0].args).toMatchObject({ title: '第一章\uFFFD', content: '\uFFFD开头|完整😀' });
    expect(posted[1].args).toEqual({ projectId: 'p', title: 'C:\\ud\\dir', content: '完整😀' + 'x'.repeat(1000) });
  });

  it('tells the host when the page closes a channel that a call still uses, and only then', async () => {
    const { host, posted, deliver } = loadPage();
    const idle = new host.Channel();
    idle.close();
    const seen: unknown[] = [];
    const channel = new host.Channel();
    channel.onmessage = (message) => seen.push(message);
    const call = host.invoke('stream_chat', { onChunk: channel });
    deliver([0, String(channel.id), '一']);
    channel.close();
    channel.close();
    expect(posted.slice(1)).toEqual([{ doc: posted[0].doc, closeChannel: channel.id }]);
    // Nothing more reaches the page's handler; the call itself still settles.
    deliver([0, String(channel.id), '二'], [2, 1, 'the page closed the channel']);
    await expect(call).rejects.toBe('the page closed the channel');
    expect(seen).toEqual(['一']);
    // A channel whose call has settled is closed without a word to the host.
    const done = new host.Channel();
    const finished = host.invoke('stream_chat', { onChunk: done });
    deliver([1, 2, '好']);
    await finished;
    done.close();
    expect(posted).toHaveLength(3);
  });
});

describe('service members', () => {
  it.each([
    ['dialog', 'message', ['已保存', { title: '提示', kind: 'info' }], 'plugin:dialog|message',
      { title: '提示', kind: 'info', message: '已保存' }],
    ['dialog', 'open', [{ directory: true }], 'plugin:dialog|open', { options: { directory: true } }],
    ['dialog', 'save', [{ defaultPath: 'a.txt' }], 'plugin:dialog|save',
      { options: { defaultPath: 'a.txt' } }],
    ['fs', 'writeTextFile', ['/tmp/a.txt', '正文'], 'plugin:fs|write_text_file',
      { path: '/tmp/a.txt', contents: '正文', options: {} }],
    ['shell', 'open', ['https://example.invalid/'], 'plugin:shell|open',
      { path: 'https://example.invalid/' }],
  ] as const)('%s.%s calls %s', (member, fn, args, cmd, expected) => {
    const { host, posted } = loadPage();
    void host[member][fn](...args);
    expect(posted).toEqual([{ id: 1, doc: expect.any(String), cmd, args: expected }]);
  });
});
