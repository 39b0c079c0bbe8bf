// The local video service in the real window: the settings page picks a fake portable folder and
// starts it through the host's launcher on 127.0.0.1:18188, the generation client in the page
// uploads, submits, follows progress and fetches the result under the window's origin, and the
// page stops the service again. Needs port 18188 to itself.
import { readFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { RESULT_VIDEO } from '../../tests/fixtures/comfy/fake-comfyui.mjs';
import { makeFakePortable } from '../../tests/fixtures/comfy/portable.mjs';
import { ScriptedUser } from '../support/dialogs';
import { bundleForPage, loadIntoPage, openPage } from '../support/page-modules';
import { type Display, type Driver, portFree, processesIn, type Session, startDriver, startXvfb, until } from '../support/window';

const SERVICE = 'http://127.0.0.1:18188';
const ORIGIN = 'sivelo://localhost';
// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/6ZsL2QAAAABJRU5ErkJggg==',
  'base64',
);

let root: string;
let portable: string;
let broken: string;
let user: ScriptedUser;
let display: Display;
let driver: Driver;
let session: Session;
let bundle: string;

const servicePids = () => processesIn(portable);

const commandLine = (pid: number) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);

// The service panel as the user sees it.
interface Panel {
  status: string;
  folder: string | null;
  model: string;
  message: string | null;
  busy: boolean;
}

function panel(): Promise<Panel> {
  return session.execute(`
    const panel = document.querySelector('[data-panel="service"]');
    return {
      status: panel.querySelector('[data-service-status]').textContent,
      folder: panel.querySelector('code')?.textContent ?? null,
      model: panel.querySelector('[data-model-state]').textContent,
      busy: [...panel.querySelectorAll('button')].some((b) => b.textContent.trim() === '处理中...'),
      message: panel.querySelector('[data-service-message]')?.textContent ?? null,
    };`);
}

async function pickFolder(folder: string): Promise<void> {
  user.answer({ paths: [folder] });
  await press('选择目录');
  await until(`the folder ${folder}`, async () => ((await panel()).folder === folder ? true : undefined));
}

// Presses a panel button and waits until the page has finished with it and says so.
async function pressAndSettle(label: string): Promise<Panel> {
  const before = (await panel()).message;
  await press(label);
  return until(`the answer to "${label}"`, async () => {
    const state = await panel();
    return !state.busy && state.message !== null && state.message !== before ? state : undefined;
  });
}

async function press(label: string): Promise<void> {
  const pressed = await session.execute<boolean>(
    `const button = [...document.querySelectorAll('[data-panel="service"] button')]
       .find((b) => b.textContent.trim() === arguments[0] && !b.disabled);
     button?.click();
     return !!button;`,
    [label],
  );
  if (!pressed) throw new Error(`no enabled button "${label}"`);
}

beforeAll(async () => {
  if (!(await portFree(18188))) {
    throw new Error('port 18188 is in use: the local video service test needs it to itself');
  }
  root = mkdtempSync(join(tmpdir(), 'sivelo-generation-'));
  portable = makeFakePortable(join(root, 'ComfyUI_windows_portable'), { env: { FAKE_COMFY_STEP_MS: '300' } });
  broken = makeFakePortable(join(root, 'broken'), { exitCode: 3 });
  writeFileSync(join(root, '参考.png'), PNG);
  user = new ScriptedUser(join(root, 'dialogs.json'));
  bundle = await bundleForPage({
    generation: 'ui/generation/index.ts',
    run: 'ui/generation/run.ts',
    state: 'ui/generation/state.ts',
    settings: 'ui/settings/record.ts',
  });
  display = await startXvfb();
  driver = await startDriver({
    display: display.name,
    localAppData: join(root, 'appdata'),
    env: { SIVELO_DIALOG_SCRIPT: user.script },
  });
  session = await driver.newSession();
  await session.setTimeouts({ script: 60_000, pageLoad: 30_000 });
  await openPage(session, '/settings', '[data-panel="service"] [data-service-status]');
});

afterAll(async () => {
  await session?.close().catch(() => {});
  await driver?.close();
  await display?.close();
  // The application does not end the service when it closes; whatever a failed test left runs on.
  if (portable) {
    for (const pid of servicePids()) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    await until('port 18188 to be free', async () => ((await portFree(18188)) ? true : undefined), 5000).catch(() => {});
  }
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('the local video service from the settings page', () => {
  it('reports a service that ends at once, with the reason in the launcher log', async () => {
    await until('the first status check', async () => ((await panel()).status === '服务未运行' ? true : undefined));
    await pickFolder(broken);
    expect(await pressAndSettle('启动服务')).toMatchObject({
      status: '服务未运行',
      message: '启动失败: ComfyUI 启动后立即退出（exit code: 3），请查看 ComfyUI_windows_portable/comfyui_launcher.log',
    });
    expect(readFileSync(join(broken, 'comfyui_launcher.log'), 'utf8')).toContain('fake interpreter ends with 3');
  });

  it('starts from the folder picked on the page, with the window origin as the only allowed one', async () => {
    await pickFolder(portable);
    expect(await pressAndSettle('启动服务')).toMatchObject({
      status: '服务运行中',
      model: '已就绪',
      message: '服务已启动，健康检查通过',
    });

    // The launcher ran the folder's interpreter there, on the fixed port, admitting the window.
    const pids = servicePids();
    expect(pids).toHaveLength(1);
    const args = commandLine(pids[0]);
    expect(args.slice(-10)).toEqual([
      '-s', 'ComfyUI/main.py', '--windows-standalone-build', '--disable-auto-launch',
      '--port', '18188', '--listen', '127.0.0.1', '--enable-cors-header', ORIGIN,
    ]);
    const reply = await fetch(`${SERVICE}/system_stats`, { headers: { Origin: ORIGIN } });
    expect(reply.headers.get('access-control-allow-origin')).toBe(ORIGIN);
  });

  it('uploads, submits, follows progress and fetches the result through the client in the page', async () => {
    await loadIntoPage(session, bundle);
    const outcome = await session.run<{
      device: string;
      result: { filename: string; subfolder: string };
      promptId: string;
      events: Array<[number, number, number]>;
      progress: { current_step: number; total_steps: number; progress_percent: number };
      video: string;
      videoType: string | null;
    }>(
      `
      const { generation, run, state, settings } = window.__modules;
      run.RUN_LIMITS.pollMs = 100;
      const status = await generation.getServiceStatus();
      const events = [];
      // The folder the settings page stored, as a tool that runs a job reads it.
      const result = await run.runVideoJob(
        { prompt: '雨夜，她推开门', reference_images: [args[0], 'file:' + args[1]], seed: 7, duration: 6 },
        { comfyDir: settings.readComfyDir(), onProgress: (percent, step, total) => events.push([percent, step, total]) },
      );
      const progress = await generation.getProgress();
      const video = await fetch(generation.resultViewUrl(result.filename, result.subfolder, result.type));
      const bytes = new Uint8Array(await video.arrayBuffer());
      return {
        device: status.engine.device, result, promptId: state.state.currentPromptId, events, progress,
        video: btoa(String.fromCharCode(...bytes)), videoType: video.headers.get('content-type'),
      };`,
      [`data:image/png;base64,${PNG.toString('base64')}`, join(root, '参考.png')],
    );

    expect(outcome.device).toContain('RTX 4090');
    expect(outcome.result.subfolder).toBe('video');
    expect(Buffer.from(outcome.video, 'base64').equals(RESULT_VIDEO)).toBe(true);
    expect(outcome.videoType).toBe('video/mp4');
    // Progress came over the page's socket, for this job only, step by step.
    expect(outcome.progress).toMatchObject({ current_step: 3, total_steps: 3, progress_percent: 100 });
    expect(outcome.events.length).toBeGreaterThan(0);
    expect(outcome.events.every(([, , total]) => total === 3)).toBe(true);
    expect(outcome.events.map(([percent]) => percent)).toEqual([...outcome.events.map(([p]) => p)].sort((a, b) => a - b));

    // What the service received: the folder's own template filled in, and both references
    // uploaded byte for byte (one from a data address, one read from disk by the host).
    const history = (await (await fetch(`${SERVICE}/history/${outcome.promptId}`)).json()) as Record<
      string,
      { prompt: [number, string, Record<string, { inputs: Record<string, unknown> }>] }
    >;
    const workflow = history[outcome.promptId].prompt[2];
    expect(workflow['4'].inputs.ckpt_name).toBe('k4_video_fp8.safetensors');
    expect(workflow['7'].inputs.duration_seconds).toBe(6);
    expect(workflow['10'].inputs.noise_seed).toBe(7);
    const items = JSON.parse(String(workflow['7'].inputs.references_json)) as {
      allReferencePrompt: string;
      items: Array<{ file: string }>;
    };
    expect(items.allReferencePrompt).toBe('雨夜，她推开门');
    expect(items.items).toHaveLength(2);
    for (const { file } of items.items) {
      const uploaded = await fetch(`${SERVICE}/view?type=input&filename=${encodeURIComponent(file)}`);
      expect(uploaded.status, file).toBe(200);
      expect(Buffer.from(await uploaded.arrayBuffer()).equals(PNG), file).toBe(true);
    }
  });

  it('cancels a running job from the page: the service interrupts it and the run ends as cancelled', async () => {
    const outcome = await session.run<{ error: string; cancel: unknown; promptId: string; steps: number }>(`
      const { generation, run, state, settings } = window.__modules;
      let cancel;
      let steps = 0;
      const error = await run.runVideoJob({ prompt: '雨停了', seed: 8 }, {
        comfyDir: settings.readComfyDir(),
        onProgress: (percent, step) => {
          steps = step;
          cancel ??= generation.cancelVideoJob();
        },
      }).then(() => 'finished', (e) => e.message);
      return { error, cancel: await cancel, promptId: state.state.currentPromptId, steps };`);
    expect(outcome.error).toBe('任务已取消');
    expect(outcome.cancel).toEqual({ success: true, message: '已发送取消请求' });
    expect(outcome.steps).toBeLessThan(3);
    const history = (await (await fetch(`${SERVICE}/history/${outcome.promptId}`)).json()) as Record<
      string,
      { status: { messages: Array<[string, unknown]> } }
    >;
    expect(history[outcome.promptId].status.messages.map(([name]) => name)).toContain('execution_interrupted');
  });

  it('unloads the models and stops the service from the page, which frees the port', async () => {
    expect(await pressAndSettle('卸载模型')).toMatchObject({ model: '未加载', message: '模型已卸载，显存已释放' });

    const [pid] = servicePids();
    expect(await pressAndSettle('停止服务')).toMatchObject({ status: '服务未运行', message: '服务已停止' });
    expect(servicePids()).toEqual([]);
    expect(() => readFileSync(`/proc/${pid}/cmdline`)).toThrow();
    expect(await until('port 18188 to be free', async () => ((await portFree(18188)) ? true : undefined), 5000)).toBe(true);
  });
});
