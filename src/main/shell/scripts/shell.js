// `window.__SIVELO__.shell`: opening an address or a file with the system's handler.
//
//   await __SIVELO__.shell.open('https://example.invalid/');
/* global window */
(() => {
  'use strict';
  const host = window.__SIVELO__;
  if (!host) return;
  const shell = Object.freeze({
    open: (path, openWith) => host.invoke('plugin:shell|open', { path: String(path), with: openWith }),
  });
  Object.defineProperty(host, 'shell', { value: shell, enumerable: true });
})();
