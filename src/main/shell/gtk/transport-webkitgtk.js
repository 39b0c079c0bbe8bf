// Transport of the GTK backend: the page posts each call's text to the script message handler
// "sivelo". core.js takes this function away before any page code runs.
/* global window */
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.sivelo;
  Object.defineProperty(window, '__SIVELO_POST__', {
    value: (text) => handler.postMessage(text),
    configurable: true,
  });
})();
