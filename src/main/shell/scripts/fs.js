// `window.__SIVELO__.fs`: the host's file service (the interface writes text files it exports).
//
//   await __SIVELO__.fs.writeTextFile(path, text);
/* global window */
(() => {
  'use strict';
  const host = window.__SIVELO__;
  if (!host) return;
  const fs = Object.freeze({
    writeTextFile: (path, contents, options = {}) =>
      host.invoke('plugin:fs|write_text_file', {
        path: String(path),
        contents: String(contents),
        options,
      }),
  });
  Object.defineProperty(host, 'fs', { value: fs, enumerable: true });
})();
