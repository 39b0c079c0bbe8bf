import { afterEach, describe, expect, it } from 'vitest';
import {
  createChannel,
  errorText,
  HostError,
  HostUnavailableError,
  invoke,
  isDesktopShell,
} from '../../../ui/platform/bridge';
import { installHost, removeHost } from '../support/fake-host';

afterEach(removeHost);

describe('the host bridge', () => {
  it('rejects every call outside the desktop shell instead of answering', async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invoke('list_projects')).rejects.toBeInstanceOf(HostUnavailableError);
    await expect(invoke('list_projects')).rejects.toThrow('此功能需要在桌面应用中使用（list_projects）');
    expect(() => createChannel(() => {})).toThrow(HostUnavailableError);
  });

  it('passes name and arguments through and returns the host value', async () => {
    const { calls } = installHost(async () => 'id-1');
    expect(isDesktopShell()).toBe(true);
    expect(await invoke<string>('create_chapter', { projectId: 'p' })).toBe('id-1');
    expect(calls).toEqual([{ command: 'create_chapter', args: { projectId: 'p' } }]);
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
