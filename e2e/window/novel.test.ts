// The novel page in the real window: a DeepSeek connection configured on the settings page (its
// key in a private Secret Service) and pointed at a loopback provider writes the current chapter;
// the text streams into the editor, the run goes on while another page is shown and is there
// again, with its stop, when the novel page comes back; after a restart the chapter is kept.
// Nothing goes to the network but the host's request to that provider.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createNetServer, type AddressInfo, type Server as NetServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentEvent, sleep, startFakeProvider, type FakeProvider } from '../../tests/ui/ai/fake-provider';
import { screenshotPath } from '../support/browser';
import { openPage } from '../support/page-modules';
import { enableDeepSeek, PAGE_HELPERS } from '../support/pages';
import { type Display, type Driver, type Keyring, type Session, startDriver, startKeyring, startXvfb } from '../support/window';

const KEY = 'sk-novel-window-5c1e';
const PIECES = Array.from({ length: 50 }, (_, i) => (i % 5 === 4 ? `第${i}句。\n\n` : `第${i}句，`));
const PIECE_MS = 120;

let display: Display;
let driver: Driver;
let keyring: Keyring;
let localAppData: string;
let session: Session | undefined;
let provider: FakeProvider | undefined;
let proxy: NetServer;
/** The first line of every request the window sent towards the network. */
const outside: string[] = [];

// Every address but loopback goes through this proxy, which records the request and answers none.
async function startRecordingProxy(): Promise<string> {
  proxy = createNetServer((socket) => {
    socket.once('data', (data) => {
      outside.push(data.toString('latin1').split('\r\n')[0]);
      socket.destroy();
    });
    socket.on('error', () => {});
  });
  await new Promise<void>((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  return `http://127.0.0.1:${(proxy.address() as AddressInfo).port}`;
}

// Streams the chapter slowly enough to leave the page and come back while it runs.
async function startProvider(): Promise<void> {
  provider = await startFakeProvider();
  provider.handle(async (_request, res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8' });
    for (const content of PIECES) {
      if (res.destroyed) return;
      res.write(contentEvent(content));
      await sleep(PIECE_MS);
    }
    res.end('data: [DONE]\n\n');
  });
}

async function openApp(path: string, ready: string): Promise<Session> {
  session = await driver.newSession();
  await session.setTimeouts({ script: 60_000, pageLoad: 30_000 });
  await openPage(session, path, ready);
  return session;
}

async function closeApp(): Promise<void> {
  const current = session;
  session = undefined;
  if (current) await current.close();
}

// Page helpers run inside the window.
const HELPERS = `${PAGE_HELPERS}
  const chapters = () => JSON.parse(localStorage.getItem('quillery-chapters') || '[]');
  const editorText = () => document.querySelector('.monaco-editor .view-lines')?.textContent ?? '';
`;

beforeAll(async () => {
  keyring = await startKeyring();
  await startProvider();
  localAppData = mkdtempSync(join(tmpdir(), 'sivelo-novel-'));
  display = await startXvfb();
  const through = await startRecordingProxy();
  driver = await startDriver({
    display: display.name,
    localAppData,
    env: {
      DBUS_SESSION_BUS_ADDRESS: keyring.address,
      ...Object.fromEntries(['http_proxy', 'https_proxy', 'HTTP_PROXY', 'HTTPS_PROXY'].map((name) => [name, through])),
      no_proxy: '127.0.0.1,localhost',
      NO_PROXY: '127.0.0.1,localhost',
    },
  });
});

afterAll(async () => {
  await closeApp().catch(() => {});
  await driver?.close();
  await display?.close();
  keyring?.stop();
  await provider?.close();
  proxy?.close();
  rmSync(localAppData, { recursive: true, force: true });
});

describe('writing a chapter in the window', () => {
  it('streams into the editor, survives leaving the page, and is kept over a restart', async () => {
    const s = await openApp('/settings', '[data-card="models:deepseek"]');
    await enableDeepSeek(s, KEY, `${provider!.origin}/v1`);
    await s.run(
      `${HELPERS}
      railLink('小说创作').click();
      await until(() => document.querySelector('[data-editor="ready"]'), 'the editor');`,
    );
    writeFileSync(screenshotPath('novel-window-empty'), await s.screenshot());

    const firstText = await s.run<string>(
      `${HELPERS}
      buttonNamed('+ 新增').click();
      type(document.querySelector('input[placeholder="输入小说标题"]'), '雾港');
      await until(() => !buttonNamed('✦生成当前章节')?.disabled, 'an active chapter');
      buttonNamed('✦生成当前章节').click();
      await until(() => editorText().includes('第3句'), 'streamed text in the editor');
      return editorText();`,
    );
    expect(firstText).toContain('第0句，第1句，第2句，第3句');
    writeFileSync(screenshotPath('novel-window-streaming'), await s.screenshot());

    // Away to the settings page and back while the run goes on.
    const back = await s.run<{ stops: number; before: number; after: number; text: string; readOnly: boolean }>(
      `${HELPERS}
      railLink('设置').click();
      await until(() => document.querySelector('[data-card="models:deepseek"]'), 'the settings page');
      const before = chapters()[0].content.length;
      await sleep(600);
      railLink('小说创作').click();
      await until(() => document.querySelector('[data-editor="ready"]'), 'the editor again');
      const stops = [...document.querySelectorAll('button')].filter((b) => b.textContent.includes('停止生成')).length;
      await until(() => editorText().length > 0, 'the chapter in the editor');
      const after = chapters()[0].content.length;
      return { stops, before, after, text: editorText(), readOnly: !!document.querySelector('.monaco-editor textarea[readonly], .monaco-editor .native-edit-context[aria-readonly="true"]') };`,
    );
    expect(back.stops).toBe(2);
    expect(back.after).toBeGreaterThan(back.before);
    expect(back.text).toContain('第0句');

    const done = await s.run<{ content: string; status: string; summary: string; stops: number }>(
      `${HELPERS}
      await until(() => chapters()[0]?.status === 'ai_generated', 'the end of the run');
      await until(() => buttonNamed('✦生成当前章节'), 'the idle buttons');
      await sleep(400); // the buttons' colour transition
      return { ...chapters()[0], stops: [...document.querySelectorAll('button')].filter((b) => b.textContent.includes('停止生成')).length };`,
    );
    expect(done.content).toBe(PIECES.join(''));
    expect(done.summary).toBe('第0句，第1句，第2句，第3句，第4句。\n\n第5句，第6句，第7句，第8句，第9句。\n\n第10句，第11句，第12句，第13句，第14句。');
    expect(done.stops).toBe(0);
    writeFileSync(screenshotPath('novel-window-idle'), await s.screenshot());

    // One request, from the host, with the key from the keyring and the chapter's prompt.
    const seen = provider!.requests;
    expect(seen).toHaveLength(1);
    expect(seen[0].path).toBe('/v1/chat/completions');
    expect(seen[0].headers.authorization).toBe(`Bearer ${KEY}`);
    const body = JSON.parse(seen[0].body) as { messages: { role: string; content: string }[]; max_tokens: number; temperature: number };
    expect(body.messages[1].content.startsWith('请生成第1章: 第1章\n\n小说标题: 雾港\n')).toBe(true);
    expect([body.max_tokens, body.temperature]).toEqual([16384, 0.7]);

    // The editor's script and style sheet came from the application's own origin; that nothing
    // else was asked of the network is checked through the recording proxy at the end.
    const editorFiles = await s.run<string[]>(
      `return [...document.querySelectorAll('link[href*="monaco-bundle"]')].map((l) => l.rel + ' ' + l.href).sort();`,
    );
    expect(editorFiles).toEqual([
      expect.stringMatching(/^modulepreload sivelo:\/\/localhost\/assets\/monaco-bundle-[\w-]+\.js$/),
      expect.stringMatching(/^stylesheet sivelo:\/\/localhost\/assets\/monaco-bundle-[\w-]+\.css$/),
    ]);

    const outline = await s.run<string>(
      `${HELPERS}
      history.pushState({}, '', '/outline');
      dispatchEvent(new PopStateEvent('popstate'));
      await until(() => document.querySelector('[data-placeholder]'), 'the outline page');
      type(document.querySelector('textarea'), '第一幕：雾港来信。\\n第二幕：灯塔熄灭。');
      await sleep(100);
      return document.body.innerText;`,
    );
    expect(outline).toContain('选择小说来源');
    writeFileSync(screenshotPath('outline-window'), await s.screenshot());
    await closeApp();

    const again = await openApp('/novel', '[data-editor="ready"]');
    const kept = await again.run<{ titles: string[]; list: { content: string; status: string }[] }>(
      `${HELPERS}
      await until(() => document.querySelector('[data-chapter]'), 'the chapter list');
      return { titles: [...document.querySelectorAll('[data-chapter]')].map((row) => row.textContent), list: chapters() };`,
    );
    expect(kept.list).toEqual([expect.objectContaining({ content: PIECES.join(''), status: 'ai_generated' })]);
    expect(kept.titles[0]).toContain('第1章');

    // The proxy works for the window (a probe of our own reaches it) and saw nothing else.
    await again.run(`new Image().src = 'https://probe.invalid/p.png'; await new Promise((r) => setTimeout(r, 1000));`);
    expect(outside).toEqual(['CONNECT probe.invalid:443 HTTP/1.1']);
  });
});
