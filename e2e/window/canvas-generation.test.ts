// Generation on the canvas in the real window. A storyboard project is imported through the
// dialog; the asset images come from a loopback image model (its key in a private Secret
// Service) through the host's chat relay; a shot's video comes from the fake local service that
// the host's launcher started, with its progress in the task node and the clip playing there.
// With media kept as local files the video and the images land in the media folder and play
// again from there after a restart, with the service stopped. Needs port 18188 to itself.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PNG } from 'pngjs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { contentEvent, startFakeProvider, type FakeProvider } from '../../tests/ui/ai/fake-provider';
import { RESULT_VIDEO } from '../../tests/fixtures/comfy/fake-comfyui.mjs';
import { makeFakePortable } from '../../tests/fixtures/comfy/portable.mjs';
import { screenshotPath } from '../support/browser';
import { READ_BOARDS_SCRIPT } from '../support/canvas-boards';
import { openPage } from '../support/page-modules';
import { PAGE_HELPERS } from '../support/pages';
import { type Display, type Driver, type Keyring, killProcessesIn, portFree, type Session, startDriver, startKeyring, startXvfb } from '../support/window';

const KEY = 'sk-image-window-93ad';
const COLOURS: [number, number, number][] = [
  [220, 60, 60],
  [60, 160, 220],
  [60, 200, 120],
  [230, 180, 40],
];

let root: string;
let portable: string;
let mediaRoot: string;
let display: Display;
let driver: Driver;
let keyring: Keyring;
let session: Session | undefined;
let imageModel: FakeProvider | undefined;
let imageOrigin: string;
const imageRequests: { url?: string; authorization?: string; body: { model: string; messages: { role: string; content: string }[] } }[] = [];

function png(rgb: [number, number, number]): Buffer {
  const image = new PNG({ width: 64, height: 48 });
  for (let i = 0; i < image.data.length; i += 4) image.data.set([...rgb, 255], i);
  return PNG.sync.write(image);
}

// A chat-completions image model: every request streams a reply whose image address (one of its
// own pictures) stands in Markdown inside a Chinese sentence, cut across several events.
async function startImageModel(): Promise<void> {
  imageModel = await startFakeProvider();
  imageOrigin = imageModel.origin;
  imageModel.handle((request, res) => {
    const picture = /^\/img\/(\d+)\.png$/.exec(request.path);
    if (picture) {
      res.writeHead(200, { 'Content-Type': 'image/png' });
      res.end(png(COLOURS[Number(picture[1]) % COLOURS.length]));
      return;
    }
    imageRequests.push({ url: request.path, authorization: request.headers.authorization, body: JSON.parse(request.body) });
    const address = `${imageOrigin}/img/${imageRequests.length - 1}.png`;
    const text = `好的，图片已生成：![图](${address})。如需调整请告诉我。`;
    res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8' });
    for (const content of [text.slice(0, 20), text.slice(20, 40), text.slice(40)]) {
      res.write(contentEvent(content));
    }
    res.end('data: [DONE]\n\n');
  });
}

const STORYBOARD = [
  {
    id: 'sb-window',
    name: '雨夜归人',
    output: { scriptType: 'comic', aspectRatio: '16:9', styleName: '国风水墨', stylePrompt: 'ink wash', styleNarrative: '' },
    expanded: true,
    episodes: [
      {
        id: 'ep1',
        title: '第1集',
        shots: [
          {
            id: 'u1',
            order: 1,
            title: '归来',
            duration: 6,
            camera: '缓慢推镜',
            lighting: '冷色雨夜',
            description: '（夜）客厅内景 - 灯光昏暗',
            character: '李明（主角），王芳',
            details: '雨水顺着门框流下',
            timeline: [{ startSec: 0, endSec: 3, cameraType: '推镜', visualAction: '李明走进门', sound: '雨声', dialogue: '' }],
          },
          { id: 'u2', order: 2, title: '对视', duration: 5, description: '客厅', character: '王芳' },
        ],
      },
    ],
    assets: {
      ep1: {
        characters: [
          { name: '李明', prompt: '青年男子，黑色风衣' },
          { name: '王芳', prompt: '短发女子，米色毛衣' },
        ],
        scenes: [{ name: '客厅', prompt: '老式客厅，台灯' }],
        props: [{ name: '雨伞', prompt: '黑色长柄伞' }],
      },
    },
  },
];

async function openApp(path: string, ready: string): Promise<Session> {
  session = await driver.newSession();
  await session.setTimeouts({ script: 90_000, pageLoad: 30_000 });
  await openPage(session, path, ready);
  return session;
}

async function closeApp(): Promise<void> {
  const current = session;
  session = undefined;
  await current?.close();
}

const HELPERS = `${PAGE_HELPERS}
  const node = (id) => document.querySelector('.react-flow__node[data-id="' + id + '"]');
  const expand = (id) => node(id).querySelector('.cursor-pointer').click();
  const fit = () => document.querySelector('.react-flow__controls-fitview')?.click();
  const genLog = () => document.querySelector('[data-gen-log]')?.textContent ?? '';
  // Plays a node's player (muted, as a page may) and answers how far it got.
  const playIn = async (element) => {
    const video = element.querySelector('video');
    if (!video) return { error: 'no player' };
    video.muted = true;
    await until(() => video.readyState >= 1 || video.error, 'the video metadata');
    if (video.error) return { error: 'media error ' + video.error.code, src: video.src };
    await video.play();
    const start = video.currentTime;
    await until(() => video.currentTime > start + 0.5, 'the video to advance');
    return { src: video.getAttribute('src'), advanced: video.currentTime - start, width: video.videoWidth, height: video.videoHeight, duration: video.duration };
  };
`;

const storedBoard = async (s: Session) => JSON.parse((await s.run<string | null>(READ_BOARDS_SCRIPT)) ?? '[]')[0];

beforeAll(async () => {
  if (!(await portFree(18188))) throw new Error('port 18188 is in use: the canvas generation test needs it to itself');
  root = mkdtempSync(join(tmpdir(), 'sivelo-canvas-gen-'));
  mediaRoot = join(root, 'media-root');
  portable = makeFakePortable(join(root, 'ComfyUI_windows_portable'), { env: { FAKE_COMFY_STEP_MS: '1200' } });
  keyring = await startKeyring();
  await startImageModel();
  display = await startXvfb();
  driver = await startDriver({
    display: display.name,
    localAppData: join(root, 'appdata'),
    env: { DBUS_SESSION_BUS_ADDRESS: keyring.address },
  });
});

afterAll(async () => {
  await closeApp().catch(() => {});
  await driver?.close();
  await display?.close();
  keyring?.stop();
  await imageModel?.close();
  // The application leaves the service running when it closes; end whatever a failed test left.
  if (portable) killProcessesIn(portable);
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('generation on the canvas in the window', () => {
  it('imports a storyboard, generates its images and a shot video, and plays the video again after a restart', async () => {
    let s = await openApp('/', '#root > *');
    await s.run(
      `await __SIVELO__.invoke('set_credential', { name: 'imageModels:doubao-seedream', secret: args[0] });
       localStorage.setItem('quillery-settings', JSON.stringify({
         storageLocation: 'local', storagePath: args[1], comfyDir: args[2],
         imageModels: { 'doubao-seedream': { adapter: 'doubao-seedream', name: '即梦图片', endpoint: args[3] + '/api/v3', model: 'seedream-test', enabled: true } },
       }));
       localStorage.setItem('quillery-storyboard-projects-v4', args[4]);`,
      [KEY, mediaRoot, portable, imageOrigin, JSON.stringify(STORYBOARD)],
    );

    // The local service, started from the settings page through the host's launcher.
    await openPage(s, '/settings', '[data-panel="service"] [data-service-status]');
    const started = await s.run<string>(
      `${HELPERS}
      await until(() => buttonNamed('启动服务') && !buttonNamed('启动服务').disabled, 'the start button');
      buttonNamed('启动服务').click();
      await until(() => document.querySelector('[data-service-status]').textContent === '服务运行中', 'the running service');
      return document.querySelector('[data-service-status]').textContent;`,
    );
    expect(started).toBe('服务运行中');

    // Import through the dialog.
    await openPage(s, '/canvas', '[data-canvas-page][data-loaded="true"]');
    const imported = await s.run<{ entry: string; nodes: string[] }>(
      `${HELPERS}
      buttonNamed('📥 导入分镜').click();
      await until(() => document.querySelector('[data-import-project="sb-window"]'), 'the import dialog');
      const entry = document.querySelector('[data-import-project="sb-window"]').textContent;
      document.querySelector('[data-import-project="sb-window"]').click();
      await until(() => node('shot-ep1-shot-1'), 'the imported board');
      return { entry, nodes: [...document.querySelectorAll('.react-flow__node')].map((n) => n.getAttribute('data-id')) };`,
    );
    expect(imported.entry).toContain('雨夜归人');
    expect(imported.entry).toContain('4 资产');
    expect(imported.entry).toContain('2 分镜');
    expect(imported.nodes).toEqual(['table-characters', 'table-scenes', 'table-props', 'shot-ep1-shot-0', 'shot-ep1-shot-1']);

    // One row's button, then "⚡ 全部生图" for the rest.
    const images = await s.run<{ rows: { name: string; shown: boolean }[]; log: string; references: number }>(
      `${HELPERS}
      expand('table-characters');
      await until(() => node('table-characters').querySelector('[data-gen-btn]'), 'the expanded table');
      node('table-characters').querySelector('[data-gen-btn="characters-ep1-char-0"]').click();
      await until(() => node('table-characters').querySelector('img'), 'the first image');
      buttonNamed('⚡ 全部生图').click();
      expand('table-scenes');
      expand('table-props');
      const thumbs = () => [...document.querySelectorAll('.react-flow__node-tableNode tbody img')];
      await until(() => thumbs().length === 4 && thumbs().every((img) => img.complete && img.naturalWidth > 0), 'four images');
      fit();
      await sleep(400);
      return {
        rows: thumbs().map((img) => ({ name: img.alt, shown: img.naturalWidth === 64 })),
        log: genLog(),
        references: Number(node('shot-ep1-shot-0').textContent.match(/图×(\\d+)/)?.[1] ?? 0),
      };`,
    );
    expect(images.rows).toEqual([
      { name: '李明', shown: true },
      { name: '王芳', shown: true },
      { name: '客厅', shown: true },
      { name: '雨伞', shown: true },
    ]);
    expect(images.log).toBe('✅ 雨伞 图片已生成');
    // Both characters and the scene it names became the shot's references.
    expect(images.references).toBe(3);
    expect(imageRequests.map((r) => r.body.messages[1].content)).toEqual([
      '青年男子，黑色风衣\n\n视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 16:9',
      '短发女子，米色毛衣\n\n视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 16:9',
      '老式客厅，台灯\n\n视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 16:9',
      '黑色长柄伞\n\n视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 16:9',
    ]);
    expect(imageRequests.every((r) => r.url === '/api/v3/chat/completions' && r.authorization === `Bearer ${KEY}`)).toBe(true);
    writeFileSync(screenshotPath('canvas-generation-images'), await s.screenshot());

    // The shot's video: progress in the task node, then the clip plays there.
    const progress = await s.run<{ percent: string; bar: string }>(
      `${HELPERS}
      for (const id of ['table-characters', 'table-scenes', 'table-props']) expand(id);
      expand('shot-ep1-shot-0');
      await until(() => buttonNamed('🎬 生成视频', node('shot-ep1-shot-0')), 'the generate button');
      buttonNamed('🎬 生成视频', node('shot-ep1-shot-0')).click();
      // The new task stands below the shots, outside the view: the view is fitted to show it.
      await until(() => (fit(), document.querySelector('.react-flow__node-videoGenNode')), 'the task node');
      const task = document.querySelector('.react-flow__node-videoGenNode');
      expand(task.getAttribute('data-id'));
      await sleep(100);
      fit();
      await until(() => /[1-9]\\d*%/.test(task.textContent) && task.textContent.includes('生成进度'), 'a progress figure');
      return { percent: task.textContent.match(/(\\d+)%/)[1], bar: task.querySelector('.bg-purple-500').style.width };`,
    );
    expect(Number(progress.percent)).toBeGreaterThan(0);
    expect(Number(progress.percent)).toBeLessThan(100);
    expect(progress.bar).toBe(`${progress.percent}%`);
    writeFileSync(screenshotPath('canvas-generation-video-progress'), await s.screenshot());

    const played = await s.run<Record<string, unknown>>(
      `${HELPERS}
      const task = document.querySelector('.react-flow__node-videoGenNode');
      await until(() => task.textContent.includes('✅ 已生成'), 'the finished task');
      fit();
      return await playIn(task);`,
    );
    expect(played).toMatchObject({ width: 128, height: 80 });
    expect(String(played.src)).toMatch(/^http:\/\/127\.0\.0\.1:18188\/view\?filename=K4_\d+_\.mp4&subfolder=video/);
    expect(played.advanced).toBeGreaterThan(0.5);
    writeFileSync(screenshotPath('canvas-generation-video-done'), await s.screenshot());

    // The save wrote the clip and the images to the media folder.
    const stored = await (async () => {
      for (let i = 0; i < 100; i++) {
        const board = await storedBoard(s);
        if (board?.episodes[0].videoGenTasks[0]?.mediaUrl?.startsWith('file:')) return board;
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error('the video was not stored as a file');
    })();
    const videos = join(mediaRoot, 'sivelo-creator', 'media', 'videos');
    expect(readdirSync(videos)).toHaveLength(1);
    expect(readFileSync(join(videos, readdirSync(videos)[0])).equals(RESULT_VIDEO)).toBe(true);
    expect(readdirSync(join(mediaRoot, 'sivelo-creator', 'media', 'images'))).toHaveLength(4);
    expect(stored.episodes[0].videoGenTasks[0]).toMatchObject({ mediaStatus: 'done', progress: 100 });

    // The service stops; after a restart the clip plays from its file.
    await s.run(`await __SIVELO__.invoke('stop_k4_service', {});`);
    expect(await portFree(18188)).toBe(true);
    await closeApp();

    s = await openApp('/canvas', '.react-flow__node-videoGenNode');
    const again = await s.run<Record<string, unknown>>(
      `${HELPERS}
      const task = document.querySelector('.react-flow__node-videoGenNode');
      expand(task.getAttribute('data-id'));
      await until(() => task.querySelector('video[controls]'), 'the player');
      fit();
      return { ...(await playIn(task)), status: task.textContent.includes('✅ 已生成') };`,
    );
    expect(again).toMatchObject({ status: true, width: 128, height: 80 });
    expect(String(again.src)).toMatch(/^blob:/);
    expect(again.advanced).toBeGreaterThan(0.5);
    writeFileSync(screenshotPath('canvas-generation-after-restart'), await s.screenshot());
  });

  it('plays an inline video and admits web videos under the policy, but not other origins', async () => {
    const s = session ?? (await openApp('/canvas', '[data-canvas-page]'));
    const outcome = await s.run<{ inline: Record<string, unknown>; violations: string[] }>(
      `${HELPERS}
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
      const holder = document.createElement('div');
      holder.innerHTML = '<video></video>';
      holder.firstChild.src = 'data:video/mp4;base64,' + args[0];
      document.body.append(holder);
      const inline = await playIn(holder);
      // Both on loopback, on a port nothing serves: one admitted (https:), one not (127.0.0.2).
      for (const src of ['https://127.0.0.1:18999/clip.mp4', 'http://127.0.0.2:18999/clip.mp4']) {
        const video = document.createElement('video');
        video.src = src;
        document.body.append(video);
      }
      await sleep(500);
      return { inline, violations };`,
      [RESULT_VIDEO.toString('base64')],
    );
    expect(outcome.inline).toMatchObject({ width: 128, height: 80 });
    expect(outcome.violations).toEqual(['media-src http://127.0.0.2:18999/clip.mp4']);
  });
});
