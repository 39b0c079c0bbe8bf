import { afterEach, describe, expect, it } from 'vitest';
import {
  createChannel,
  errorText,
  HostError,
  HostUnavailableError,
  invoke,
  isDesktopShell,
  type HostGlobal,
} from '../../../ui/platform/bridge';

function installHost(invokeImpl: HostGlobal['invoke']) {
  const host = { invoke: invokeImpl, Channel: class {}, dialog: {}, fs: {}, shell: {} } as unknown as HostGlobal;
  (globalThis as { window?: unknown }).window = { __SIVELO__: host };
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe('the host bridge', () => {
  it('rejects every call outside the desktop shell instead of answering', async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invoke('list_projects')).rejects.toBeInstanceOf(HostUnavailableError);
    await expect(invoke('list_projects')).rejects.toThrow('此功能需要在桌面应用中使用（list_projects）');
    expect(() => createChannel(() => {})).toThrow(HostUnavailableError);
  });

  it('passes name and arguments through and returns the host value', async () => {
    const calls: unknown[] = [];
    installHost(async <T,>(command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      return 'id-1' as T;
    });
    expect(isDesktopShell()).toBe(true);
    expect(await invoke<string>('create_chapter', { projectId: 'p' })).toBe('id-1');
    expect(calls).toEqual([['create_chapter', { projectId: 'p' }]]);
  });

  it.each([
    ['a host string', 'Project not found', 'Project not found'],
    ['an Error', new Error('boom'), 'boom'],
    ['an object', { code: 3 }, '{"code":3}'],
  ])('rejects with HostError holding the text of %s', async (_, rejection, text) => {
    installHost(() => Promise.reject(rejection));
    const error = await invoke('get_project', { id: 'x' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(HostError);
    expect((error as HostError).message).toBe(text);
    expect((error as HostError).command).toBe('get_project');
  });

  it('describes values that cannot be serialised', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(errorText(cyclic)).toBe('[object Object]');
    expect(errorText(undefined)).toBe('undefined');
  });
});
