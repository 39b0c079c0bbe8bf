// The script page in the real window: a DeepSeek connection configured on the settings page (its
// key in a private Secret Service) and pointed at a loopback provider adapts the novel's chapters
// into two episodes, one episode is revised, all are exported to the file chosen in the save
// dialog, and the hand-off opens the storyboard page with the script output in its router state.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentEvent, sleep, startFakeProvider, type FakeProvider } from '../../tests/ui/ai/fake-provider';
import { screenshotPath } from '../support/browser';
import { openPage } from '../support/page-modules';
import { ScriptedUser } from '../support/dialogs';
import { enableDeepSeek, exportAllEpisodes, handAllToStoryboard, PAGE_HELPERS, reviseEpisode, startAdaptation, writtenFile } from '../support/pages';
import { type Display, type Driver, type Keyring, type Session, startDriver, startKeyring, startXvfb } from '../support/window';

const KEY = 'sk-script-window-9a2d';
const EPISODE = (n: number) =>
  [`1. 【内景 出租屋客厅 夜】`, '', `**陈默**坐在桌前。第${n}集的雨还在下。`, '', '        陈默', '    （没抬头）', '    门没锁，进来吧。'].join('\n');
const REVISED = ['1. 【外景 出租屋楼道 夜】', '', '**林晓**站在门口，雨水顺着发梢滴落。', '', '        林晓', '    陈默，我要走了。'].join('\n');
const CHAPTERS = [
  { id: 'c1', order: 1, title: '第1章', content: '雨夜，陈默回到出租屋。\n\n敲门声响起。', status: 'ai_generated', summary: '雨夜。' },
  { id: 'c2', order: 2, title: '第2章', content: '林晓站在门口。\n\n她说她要走了。', status: 'ai_generated', summary: '林晓。' },
];

let display: Display;
let driver: Driver;
let keyring: Keyring;
let root: string;
let user: ScriptedUser;
let session: Session | undefined;
let provider: FakeProvider;

const HELPERS = `${PAGE_HELPERS}
  const projects = () => JSON.parse(localStorage.getItem('quillery-script-projects') || '[]');
`;

beforeAll(async () => {
  keyring = await startKeyring();
  // Episodes get a screenplay by their number, the revision its revised text; each in pieces.
  provider = await startFakeProvider();
  provider.handle(async (request, response) => {
    const { messages } = JSON.parse(request.body) as { messages: { content: string }[] };
    const episode = /请生成第(\d+)集/.exec(messages[1].content)?.[1];
    const text = messages[0].content.includes('修改要求') ? REVISED : EPISODE(Number(episode ?? 0));
    response.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8' });
    for (let at = 0; at < text.length; at += 8) {
      response.write(contentEvent(text.slice(at, at + 8)));
      await sleep(20);
    }
    response.end('data: [DONE]\n\n');
  });
  root = mkdtempSync(join(tmpdir(), 'sivelo-script-'));
  user = new ScriptedUser(join(root, 'dialogs.json'));
  display = await startXvfb();
  driver = await startDriver({
    display: display.name,
    localAppData: join(root, 'appdata'),
    env: { DBUS_SESSION_BUS_ADDRESS: keyring.address, SIVELO_DIALOG_SCRIPT: user.script },
  });
  session = await driver.newSession();
  await session.setTimeouts({ script: 60_000, pageLoad: 30_000 });
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await driver?.close();
  await display?.close();
  keyring?.stop();
  await provider?.close();
  rmSync(root, { recursive: true, force: true });
});

describe('adapting the novel in the window', () => {
  it('writes two episodes, revises one, exports them and hands them to the storyboard', async () => {
    const s = session!;
    await openPage(s, '/settings', '[data-card="models:deepseek"]');
    await enableDeepSeek(s, KEY, `${provider.origin}/v1`);
    await s.execute('localStorage.setItem("quillery-chapters", arguments[0])', [JSON.stringify(CHAPTERS)]);

    // The novel page shows the chapters the script page will adapt.
    await openPage(s, '/novel', '[data-chapter]');
    await openPage(s, '/script', '[data-page="script"]');
    await startAdaptation(s, 2);
    const made = await s.run<{ name: string; statuses: string[] }>(
      `${HELPERS}
      await until(() => projects()[0]?.episodes.every((e) => e.status === 'done'), 'two episodes');
      await until(() => document.body.innerText.includes('2/2 ✓ 完成'), 'the finished card');
      const [project] = projects();
      return { name: project.name, statuses: project.episodes.map((e) => e.status) };`,
    );
    expect(made).toEqual({ name: '1', statuses: ['done', 'done'] });
    writeFileSync(screenshotPath('script-window-written'), await s.screenshot());

    // Revise episode 2.
    const revised = await reviseEpisode(s, 2, '让林晓出场', REVISED);
    expect(revised).toBe(REVISED);
    writeFileSync(screenshotPath('script-window-revised'), await s.screenshot());
    const revision = JSON.parse(provider.requests.at(-1)!.body) as { messages: { content: string }[] };
    expect(revision.messages[1].content).toContain(`当前剧本:\n${EPISODE(2)}\n\n修改要求:\n让林晓出场`);

    // Export every episode to the file the user names in the save dialog.
    const chosen = join(root, '雨夜剧本.txt');
    user.answer({ path: chosen });
    await exportAllEpisodes(s);
    await writtenFile(chosen);
    expect(readFileSync(chosen, 'utf8')).toBe(`══════ 第1集 ══════\n\n${EPISODE(1)}\n\n\n\n══════ 第2集 ══════\n\n${REVISED}\n`);

    // Hand both episodes to the storyboard page.
    const handed = await handAllToStoryboard(s);
    expect(handed.output).toEqual({
      content: `第1集\n${EPISODE(1)}\n\n--------\n\n第2集\n${REVISED}`,
      scriptType: 'short',
      aspectRatio: '16:9',
      styleId: null,
      styleName: '无风格',
      stylePrompt: '',
      characterStyle: '',
      sceneStyle: '',
      propStyle: '',
      styleNarrative: '',
      episodeCount: 2,
      episodeDuration: 180,
      estimatedDuration: 360,
      projectName: '1',
      updatedAt: expect.any(Number),
      scriptProjectId: handed.id,
    });
    writeFileSync(screenshotPath('script-window-storyboard'), await s.screenshot());

    // The host sent every request, with the key from the keyring.
    expect(provider.requests).toHaveLength(3);
    expect(provider.requests.every((r) => r.path === '/v1/chat/completions' && r.headers.authorization === `Bearer ${KEY}`)).toBe(true);
  });
});
