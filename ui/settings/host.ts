// What the settings page uses outside itself, in the running interface: the shell's message box
// and folder picker (in a plain browser, its dialogs and the web directory picker), and the local
// generation service client.

import { getServiceStatus, startService, stopService, unloadModels } from '../generation';
import { isDesktopShell } from '../platform/bridge';
import { askConfirm, openDialog, showMessage } from '../platform/host-services';
import type { ServiceOps, SettingsHost } from './page-model';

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
  message: (text, kind = 'info') => showMessage(text, { title: DIALOG_TITLE, kind }),
  confirm: (text, options) => askConfirm(text, options),
  pickFolder: () => openDialog({ directory: true, multiple: false }),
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
