// What the real-window tests do inside the interface's pages.
//
//   await s.run(`${PAGE_HELPERS} buttonNamed('保存').click(); await until(() => done(), 'the save');`);
import type { Session } from './window';

/** Page-side helpers for the scripts of `Session.run`. */
export const PAGE_HELPERS = `
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (test, what) => {
    for (let i = 0; i < 400; i++) { const value = await test(); if (value) return value; await sleep(50); }
    throw new Error('timed out waiting for ' + what);
  };
  const buttonNamed = (text, within = document) =>
    [...within.querySelectorAll('button')].find((b) => b.textContent.trim() === text || b.getAttribute('aria-label') === text);
  const railLink = (label) => [...document.querySelectorAll('nav a')].find((a) => a.textContent.includes(label));
  const type = (element, value) => {
    const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
      : element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  };
`;

/**
 * On the settings page the session shows: types `key` (it goes to the keyring) and `endpoint` into
 * the DeepSeek card and enables it, as a user would.
 */
export async function enableDeepSeek(session: Session, key: string, endpoint: string): Promise<void> {
  await session.run(
    `${PAGE_HELPERS}
    const card = document.querySelector('[data-card="models:deepseek"]');
    type(card.querySelector('input[type="password"]'), args[0]);
    const field = [...card.querySelectorAll('label')].find((l) => l.textContent.includes('端点')).querySelector('input');
    type(field, args[1]);
    for (let i = 0; i < 100 && (await __SIVELO__.invoke('get_credential', { name: 'models:deepseek' })) !== args[0]; i++) await sleep(50);
    [...card.querySelectorAll('button')].find((b) => b.textContent === '启用').click();
    await until(() => JSON.parse(localStorage.getItem('quillery-settings') || '{}').models?.deepseek?.enabled, 'the enabled card');`,
    [key, endpoint],
  );
}
