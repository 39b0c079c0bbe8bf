// The page side of the command bridge: `window.__SIVELO__` with `invoke` and `Channel`.
//
// Runs at document start in the top frame, after the backend's transport prelude, which leaves
// one function on `window.__SIVELO_POST__` that sends a text to the host; this script takes it
// away before any page code runs. Each call goes out as {"id", "doc", "cmd", "args"}, `doc` being
// this document's random token; the host answers by calling `__deliver` with batches of
// [token, entries] segments, each entry [kind, id, value] (0: a channel message for the channel
// with that id, 3: a list of messages in a row for that channel, 1: resolve, 2: reject), in the
// order it produced them. Segments of another
// token were meant for an earlier document of this view and are ignored. A channel that the page
// closes while its call runs is announced as {"doc", "closeChannel": id}: the host's next send on
// it fails, which ends the work behind it (a stream nobody reads).
/* global window, setTimeout */
(() => {
  'use strict';
  const post = window.__SIVELO_POST__;
  delete window.__SIVELO_POST__;
  if (typeof post !== 'function' || window.__SIVELO__) return;

  const CHANNEL_PREFIX = '__CHANNEL__:';
  const documentToken = window.crypto.randomUUID();
  const calls = new Map(); // call id -> { resolve, reject, channels }
  const channels = new Map(); // channel id text -> { channel, uses }
  let nextCallId = 1;
  let nextChannelId = 1;

  const report = (error) => {
    // An exception in a page handler must not stop the rest of the batch.
    setTimeout(() => {
      throw error;
    });
  };

  class Channel {
    constructor(onmessage) {
      Object.defineProperty(this, 'id', { value: nextChannelId++, enumerable: true });
      this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
      channels.set(String(this.id), { channel: this, uses: 0 });
    }

    toJSON() {
      return CHANNEL_PREFIX + this.id;
    }

    // Reads no more: later messages are dropped, and the host learns it when the channel is in
    // use by a call, so that what sends on it stops.
    close() {
      this.onmessage = () => {};
      const key = String(this.id);
      const entry = channels.get(key);
      if (!entry) return;
      channels.delete(key);
      if (entry.uses <= 0) return;
      try {
        post(JSON.stringify({ doc: documentToken, closeChannel: this.id }));
      } catch {
        // the host is gone; nothing is sent on the channel any more either way
      }
    }
  }

  // The channels among a call's arguments stay registered until the call settles; every message
  // the host sends on them comes before the call's answer.
  const channelsOf = (args) => {
    const found = [];
    if (args && typeof args === 'object') {
      for (const value of Object.values(args)) {
        if (value instanceof Channel) found.push(String(value.id));
      }
    }
    return found;
  };

  const release = (ids) => {
    for (const id of ids) {
      const entry = channels.get(id);
      if (entry && --entry.uses <= 0) channels.delete(id);
    }
  };

  // A text cut inside a surrogate pair (a pasted emoji, say) cannot travel as JSON the host
  // accepts; the lone half becomes U+FFFD instead of failing the whole call. JSON.stringify
  // writes a lone half as the escape "\ud8xx" to "\udfff" (lower case) and a whole pair as the
  // character itself, so a text without "\ud" needs no second look, and one with it (a lone
  // half, or a backslash the user typed before "ud") is written again with the halves replaced.
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
  const wellFormed = (_key, value) =>
    typeof value === 'string' ? value.replace(loneSurrogate, '\uFFFD') : value;
  const encode = (message) => {
    const text = JSON.stringify(message);
    return text.includes('\\ud') ? JSON.stringify(message, wellFormed) : text;
  };

  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      if (typeof command !== 'string') {
        reject('invalid IPC message: `cmd` must be a string');
        return;
      }
      const id = nextCallId++;
      let text;
      try {
        text = encode({ id, doc: documentToken, cmd: command, args: args ?? {} });
      } catch (error) {
        reject(`invalid IPC message: ${error && error.message ? error.message : error}`);
        return;
      }
      const used = channelsOf(args);
      for (const channelId of used) {
        const entry = channels.get(channelId);
        if (entry) entry.uses++;
      }
      calls.set(id, { resolve, reject, channels: used });
      try {
        post(text);
      } catch (error) {
        calls.delete(id);
        release(used);
        reject(`the host is not reachable: ${error && error.message ? error.message : error}`);
      }
    });

  const deliver = (segments) => {
    for (const [token, entries] of segments) {
      if (token === documentToken) deliverEntries(entries);
    }
  };

  const message = (id, value) => {
    const entry = channels.get(id);
    if (!entry) return false;
    try {
      entry.channel.onmessage(value);
    } catch (error) {
      report(error);
    }
    return true;
  };

  const deliverEntries = (entries) => {
    for (const [kind, id, value] of entries) {
      if (kind === 0) {
        message(id, value);
        continue;
      }
      if (kind === 3) {
        // A run of messages of one channel; one that closes the channel drops the rest.
        for (const each of value) if (!message(id, each)) break;
        continue;
      }
      const call = calls.get(id);
      if (!call) continue;
      calls.delete(id);
      release(call.channels);
      if (kind === 1) call.resolve(value);
      else call.reject(value);
    }
  };

  const host = {};
  Object.defineProperties(host, {
    invoke: { value: invoke, enumerable: true },
    Channel: { value: Channel, enumerable: true },
    __deliver: { value: deliver },
  });
  Object.defineProperty(window, '__SIVELO__', { value: host, enumerable: true });
})();
