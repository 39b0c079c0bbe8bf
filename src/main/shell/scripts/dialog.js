// `window.__SIVELO__.dialog`: message boxes and file pickers of the host's dialog service.
//
//   await __SIVELO__.dialog.message('已保存', { title: '提示', kind: 'info' });
//   const path = await __SIVELO__.dialog.open({ directory: true });
/* global window */
(() => {
  'use strict';
  const host = window.__SIVELO__;
  if (!host) return;
  const call = (command, args) => host.invoke(`plugin:dialog|${command}`, args);
  const dialog = Object.freeze({
    // options: title, kind ("info" | "warning" | "error"), okLabel, cancelLabel.
    message: (message, options = {}) => call('message', { ...options, message: String(message) }),
    // options: title, defaultPath, directory, multiple, filters [{ name, extensions }].
    open: (options = {}) => call('open', { options }),
    // options: title, defaultPath, filters [{ name, extensions }].
    save: (options = {}) => call('save', { options }),
  });
  Object.defineProperty(host, 'dialog', { value: dialog, enumerable: true });
})();
