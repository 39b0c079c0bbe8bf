// What the settings page uses outside itself, in the running interface: the host's message box and
// folder picker inside the desktop shell (plain browser dialogs and the web directory picker
// elsewhere), and the local generation service client.

import { getServiceStatus, startService, stopService, unloadModels } from '../generation';
import { invoke, isDesktopShell } from '../shell/bridge';
import type { ServiceOps, SettingsHost } from './settings-page-model';

const DIALOG_TITLE = '设置';

interface DirectoryPickerWindow {
  showDirectoryPicker?: (options?: { mode?: 'read' | 'readwrite' }) => Promise<{ name: string }>;
}

function browserDirectoryPicker(): (() => Promise<string>) | null {
  const picker = (globalThis as DirectoryPickerWindow).showDirectoryPicker;
  if (typeof picker !== 'function') return null;
  return async () => (await picker.call(globalThis, { mode: 'readwrite' })).name;
}

export const interfaceSettingsHost: SettingsHost = {
  isDesktop: isDesktopShell,

  async message(text, kind = 'info') {
    if (!isDesktopShell()) {
      window.alert(text);
      return;
    }
    await invoke('plugin:dialog|message', { message: text, title: DIALOG_TITLE, kind });
  },

  async confirm(text, options) {
    if (!isDesktopShell()) return window.confirm(text);
    const pressed = await invoke<string>('plugin:dialog|message', { message: text, ...options });
    return pressed === options.okLabel;
  },

  async pickFolder() {
    const chosen = await invoke<string | string[] | null>('plugin:dialog|open', {
      options: { directory: true, multiple: false },
    });
    if (Array.isArray(chosen)) return chosen[0] ?? null;
    return chosen || null;
  },

  get pickBrowserDirectory() {
    return browserDirectoryPicker();
  },
};

export const localServiceOps: ServiceOps = {
  status: getServiceStatus,
  start: (folder) => startService(folder),
  stop: stopService,
  unload: unloadModels,
};
