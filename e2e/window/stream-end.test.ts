// Streams that nobody reads any more end in the real window: a reload of the page during a
// stream, and the model client's early stop, end the provider's request instead of letting it
// run on; a deeply nested message posted straight to the transport is refused without taking the
// host down. The provider is scripted and tells when the host ended
// its request.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { bundleForPage, loadIntoPage, openPage } from '../support/page-modules';
import { piece, type ScriptProvider, sseHead, startScriptProvider } from '../support/script-provider';
import { appProcesses, type Display, type Driver, type Session, startDriver, startXvfb } from '../support/window';

let display: Display;
let driver: Driver;
let session: Session;
let localAppData: string;
let bundle: string;
let provider: ScriptProvider | undefined;

const streamLog = () => {
  const file = join(localAppData, 'sivelo-creator', 'stream_debug.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
};

// Starts a stream_chat call in the page without waiting for it; the page keeps what arrives.
function startStream(url: string): Promise<unknown> {
  return session.execute(
    `window.__seen = { pieces: [], answer: null };
    const channel = new window.__SIVELO__.Channel();
    channel.onmessage = (text) => window.__seen.pieces.push(text);
    const request = { url: arguments[0], apiKey: '', model: 'm', systemPrompt: '', userPrompt: '写',
                      temperature: 0.7, maxTokens: 64, extraBody: {} };
    window.__SIVELO__.invoke('stream_chat', { request, onChunk: channel })
      .then((text) => { window.__seen.answer = text; }, (error) => { window.__seen.answer = 'error: ' + error; });
    return true;`,
    [url],
  );
}

beforeAll(async () => {
  bundle = await bundleForPage({ ai: 'ui/ai/factory.ts' });
  localAppData = mkdtempSync(join(tmpdir(), 'sivelo-streams-'));
  display = await startXvfb();
  driver = await startDriver({ display: display.name, localAppData });
  session = await driver.newSession();
  await session.setTimeouts({ script: 60_000, pageLoad: 30_000 });
  await openPage(session, '/', '#root > *');
});

afterEach(() => {
  provider?.close();
  provider = undefined;
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await driver?.close();
  await display?.close();
  rmSync(localAppData, { recursive: true, force: true });
});

describe('a stream whose page is gone', () => {
  it("runs to the provider's end while the page reads, and the host logs its end", async () => {
    // One piece, three seconds of silence, then two more: the form of a slow model.
    provider = await startScriptProvider([
      { send: sseHead + piece('一') },
      { pause: 3000 },
      { send: piece('二') + piece('三') },
    ]);
    await startStream(provider.url);
    const seen = await session.run<{ pieces: string[]; answer: unknown }>(`
      while (window.__seen.answer === null) await new Promise((r) => setTimeout(r, 20));
      return window.__seen;`);
    expect(seen).toEqual({ pieces: ['一', '二', '三'], answer: '一二三' });
    expect(streamLog()).toContain('=== end | content_chunks=3 reasoning_chars=0 total_chars=3');
    expect(provider.pending('ended')).toBe(false);
  });

  it('ends the request soon after the page reloads, also while the provider is silent', async () => {
    // After its first piece the provider would go on for ever without a word (a model thinking
    // long): only the host can end the request.
    provider = await startScriptProvider([{ send: sseHead + piece('一') }, { stall: true }]);
    await startStream(provider.url);
    await provider.next('request');
    await new Promise((r) => setTimeout(r, 600));
    await session.execute('location.reload(); return true;');
    const reloaded = Date.now();
    await provider.next('ended', 10_000);
    expect(Date.now() - reloaded).toBeLessThan(4000);

    // The new page works.
    await openPage(session, '/', '#root > *');
    expect(await session.run('return await window.__SIVELO__.invoke("list_projects", {});')).toEqual([]);
  });

  it('ends the request when the model client stops reading early', async () => {
    provider = await startScriptProvider([
      { send: sseHead + piece('雨') },
      { pause: 300 },
      { send: piece('夜') },
      { stall: true },
    ]);
    await loadIntoPage(session, bundle);
    const pieces = await session.run<string[]>(
      `const adapter = window.__modules.ai.createAdapter({
        adapter: 'deepseek', name: 'DeepSeek', apiKey: '', endpoint: args[0], model: 'deepseek-chat' });
      const pieces = [];
      for await (const piece of adapter.generate({ model: 'deepseek-chat', systemPrompt: '', userPrompt: '写',
                                                   temperature: 0.7, maxTokens: 64 })) {
        pieces.push(piece);
        break;   // the user pressed stop
      }
      return pieces;`,
      [provider.url.replace(/\/chat\/completions$/, '')],
    );
    expect(pieces).toEqual(['雨']);
    await provider.next('ended', 10_000);
  });
});

describe('a message nested too deep', () => {
  it('is refused at the transport and the host lives on', async () => {
    await openPage(session, '/', '#root > *');
    const depth = 100_000;
    await session.execute(
      `const deep = '['.repeat(arguments[0]) + ']'.repeat(arguments[0]);
      for (const [cmd, key] of [['create_project', 'input'], ['stream_chat', 'onChunk'],
                                ['plugin:fs|write_text_file', 'options'], ['plugin:event|emit', 'payload']]) {
        window.webkit.messageHandlers.sivelo.postMessage(
          '{"id":900,"doc":"attacker","cmd":"' + cmd + '","args":{"' + key + '":' + deep + '}}');
      }
      return true;`,
      [depth],
    );
    expect(await session.run('return await window.__SIVELO__.invoke("list_projects", {});')).toEqual([]);
    expect(appProcesses(localAppData)).toHaveLength(1);
  });
});
