// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../support/fake-host';

type Services = typeof import('../../../ui/platform/host-services');

/** The module afresh, under whatever host is installed (none: a plain browser page). */
async function load(): Promise<Services> {
  vi.resetModules();
  return import('../../../ui/platform/host-services');
}

afterEach(() => {
  removeHost();
  vi.restoreAllMocks();
});

describe('message boxes in the shell', () => {
  it('askConfirm is true only for the OK label the user pressed', async () => {
    const answers = ['删除', '取消'];
    const { calls } = installHost(() => answers.shift());
    const services = await load();
    const ask = () =>
      services.askConfirm('删除这个分镜？', { title: '确认', okLabel: '删除', cancelLabel: '取消' });
    expect(await ask()).toBe(true);
    expect(await ask()).toBe(false);
    expect(calls[0]).toEqual({
      command: 'plugin:dialog|message',
      args: { message: '删除这个分镜？', title: '确认', kind: 'warning', okLabel: '删除', cancelLabel: '取消' },
    });
  });

  it('a failing box rejects with the host text instead of reading as cancel', async () => {
    installHost(() => {
      throw 'Command plugin:dialog|message not allowed by ACL';
    });
    const services = await load();
    await expect(services.askConfirm('x')).rejects.toThrow('not allowed by ACL');
    await expect(services.showMessage('x')).rejects.toThrow('not allowed by ACL');
  });
});

describe('pickers and the text write in the shell', () => {
  it('openDialog shapes the answer to `multiple`, null on cancel', async () => {
    const answers: unknown[] = ['/m/media', ['/a.png', '/b.png'], '/only.png', null];
    const { calls } = installHost(() => answers.shift());
    const services = await load();
    expect(await services.openDialog({ directory: true })).toBe('/m/media');
    expect(await services.openDialog({ multiple: true })).toEqual(['/a.png', '/b.png']);
    expect(await services.openDialog({ multiple: true })).toEqual(['/only.png']);
    expect(await services.openDialog()).toBeNull();
    expect(calls[0]).toEqual({ command: 'plugin:dialog|open', args: { options: { directory: true } } });
  });

  it('saveDialog then writeTextFile send the chosen path', async () => {
    const { calls } = installHost((call) => (call.command === 'plugin:dialog|save' ? '/h/剧本.txt' : null));
    const services = await load();
    const path = await services.saveDialog({ defaultPath: '剧本.txt' });
    expect(path).toBe('/h/剧本.txt');
    await services.writeTextFile(path!, '第一集');
    expect(calls[1]).toEqual({
      command: 'plugin:fs|write_text_file',
      args: { path: '/h/剧本.txt', contents: '第一集' },
    });
  });
});

describe('credentials', () => {
  it('go to the own commands with name and secret', async () => {
    const store = new Map<string, string>();
    const { calls } = installHost(({ command, args }) => {
      const name = args.name as string;
      if (command === 'set_credential') store.set(name, args.secret as string);
      if (command === 'delete_credential') store.delete(name);
      return command === 'get_credential' ? (store.get(name) ?? null) : null;
    });
    const services = await load();
    await services.setCredential('models:deepseek', 'sk-1');
    expect(await services.getCredential('models:deepseek')).toBe('sk-1');
    await services.deleteCredential('models:deepseek');
    expect(await services.getCredential('models:deepseek')).toBeNull();
    expect(calls.map((c) => c.command)).toEqual([
      'set_credential',
      'get_credential',
      'delete_credential',
      'get_credential',
    ]);
  });

  it('reject clearly outside the shell and never touch browser storage', async () => {
    const services = await load();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    await expect(services.setCredential('models:glm', 'sk-x')).rejects.toThrow('桌面应用');
    await expect(services.getCredential('models:glm')).rejects.toThrow('get_credential');
    expect(setItem).not.toHaveBeenCalled();
  });
});

describe('events and file drops', () => {
  let drops: unknown[];
  beforeEach(() => {
    drops = [];
  });

  it('a drop reaches the handler once; after unlisten nothing more arrives', async () => {
    let nextId = 7;
    const { calls, channels } = installHost((call) => (call.command === 'plugin:event|listen' ? nextId++ : null));
    const services = await load();
    const stop = await services.onFileDrop((drop) => drops.push(drop));
    const listenCall = calls[0];
    expect(listenCall.command).toBe('plugin:event|listen');
    expect(listenCall.args.event).toBe('sivelo://drag-drop');
    // The channel goes as its text so that the page keeps it after the call settles.
    expect(listenCall.args.handler).toBe(`__CHANNEL__:${channels[0].id}`);

    const drop = { paths: ['/home/u/a.png'], position: { x: 120, y: 80 } };
    channels[0].onmessage(JSON.stringify({ event: 'sivelo://drag-drop', id: 7, payload: drop }));
    channels[0].onmessage(JSON.stringify({ event: 'sivelo://drag-drop', id: 99, payload: drop }));
    channels[0].onmessage('not json');
    expect(drops).toEqual([drop]);

    stop();
    stop();
    channels[0].onmessage(JSON.stringify({ event: 'sivelo://drag-drop', id: 7, payload: drop }));
    expect(drops).toHaveLength(1);
    expect(calls.filter((c) => c.command === 'plugin:event|unlisten')).toEqual([
      { command: 'plugin:event|unlisten', args: { event: 'sivelo://drag-drop', eventId: 7 } },
    ]);
  });

  it('listeners share one channel and each gets only its own events', async () => {
    let nextId = 1;
    const { channels } = installHost((call) => (call.command === 'plugin:event|listen' ? nextId++ : null));
    const services = await load();
    const a: unknown[] = [];
    const b: unknown[] = [];
    await services.listen('a', (p) => a.push(p));
    await services.listen('b', (p) => b.push(p));
    expect(channels).toHaveLength(1);
    channels[0].onmessage(JSON.stringify({ event: 'b', id: 2, payload: 'B' }));
    expect(a).toEqual([]);
    expect(b).toEqual(['B']);
  });

  it('outside the shell a drop listener is a no-op', async () => {
    const services = await load();
    const stop = await services.onFileDrop(() => drops.push(1));
    expect(() => stop()).not.toThrow();
  });
});

describe('browser fallbacks', () => {
  it('use confirm, alert and prompt, and download an export', async () => {
    const services = await load();
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(true);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const prompt = vi.spyOn(window, 'prompt').mockReturnValueOnce('  /m/media ').mockReturnValueOnce(null);
    expect(await services.askConfirm('删除？')).toBe(true);
    expect(confirm).toHaveBeenCalledWith('删除？');
    await services.showMessage('已保存');
    expect(alert).toHaveBeenCalledWith('已保存');
    expect(await services.openDialog({ directory: true })).toBe('/m/media');
    expect(await services.saveDialog({ defaultPath: 'a.txt' })).toBeNull();
    expect(prompt).toHaveBeenCalledTimes(2);
    await expect(services.openDialog({ multiple: true })).rejects.toThrow('plugin:dialog|open');

    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      expect(this.download).toBe('剧本.txt');
    });
    await services.writeTextFile('C:\\导出\\剧本.txt', '正文');
    expect(click).toHaveBeenCalledOnce();
  });
});
