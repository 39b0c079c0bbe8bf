// What the real-window tests do inside the interface's pages.
//
//   await s.run(`${PAGE_HELPERS} buttonNamed('保存').click(); await until(() => done(), 'the save');`);
import { readFileSync } from 'node:fs';
import { SCRIPT_PROJECTS_KEY } from '../../ui/script/records';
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

/** What a model card of the settings page is given: the fields left out stay as they are. */
export interface CardFields {
  key?: string;
  endpoint?: string;
  model?: string;
}

/**
 * On the settings page the session shows: types the fields into the card `card` ("models:deepseek",
 * "imageModels:qwen-image", ...) as a user would, and waits until a typed key is in the keyring.
 */
export async function fillModelCard(session: Session, card: string, fields: CardFields): Promise<void> {
  await session.run(
    `${PAGE_HELPERS}
    const [name, fields] = args;
    const card = await until(() => document.querySelector('[data-card="' + name + '"]'), 'the card ' + name);
    const input = (...labels) =>
      [...card.querySelectorAll('label')].find((l) => labels.some((t) => l.textContent.includes(t)))?.querySelector('input');
    if (fields.key !== undefined) type(card.querySelector('input[type="password"]'), fields.key);
    if (fields.endpoint !== undefined) type(input('端点', '地址'), fields.endpoint);
    if (fields.model !== undefined) type(input('模型名称'), fields.model);
    if (fields.key !== undefined) {
      for (let i = 0; i < 100 && (await __SIVELO__.invoke('get_credential', { name })) !== fields.key; i++) await sleep(50);
    }`,
    [card, fields],
  );
}

/** Presses the card's enable button and waits until the record holds the entry enabled. */
export async function enableModelCard(session: Session, card: string): Promise<void> {
  await session.run(
    `${PAGE_HELPERS}
    const [map, id] = args[0].split(':');
    const card = document.querySelector('[data-card="' + args[0] + '"]');
    [...card.querySelectorAll('button')].find((b) => b.textContent === '启用').click();
    await until(() => JSON.parse(localStorage.getItem('quillery-settings') || '{}')[map]?.[id]?.enabled, 'the enabled card');`,
    [card],
  );
}

/**
 * On the settings page the session shows: types `key` (it goes to the keyring) and `endpoint` into
 * the DeepSeek card and enables it, as a user would.
 */
export async function enableDeepSeek(session: Session, key: string, endpoint: string): Promise<void> {
  await fillModelCard(session, 'models:deepseek', { key, endpoint });
  await enableModelCard(session, 'models:deepseek');
}

/**
 * On the script page: asks the revision dialog of episode `episode` for `request`, waits until
 * the current project holds `expected` as that episode, and answers the dialog's text. The dialog
 * stays open.
 */
export function reviseEpisode(session: Session, episode: number, request: string, expected: string): Promise<string> {
  return session.run<string>(
    `${PAGE_HELPERS}
    const [episode, request, expected, key] = args;
    buttonNamed('AI 修改', document.querySelector('[data-episode="' + episode + '"]')).click();
    const dialog = await until(() => document.querySelector('[role="dialog"]'), 'the revision dialog');
    type(dialog.querySelector('input[aria-label="修改要求"]'), request);
    await until(() => !buttonNamed('✦ AI 修改', dialog)?.disabled, 'the submit button');
    buttonNamed('✦ AI 修改', dialog).click();
    const current = () => JSON.parse(localStorage.getItem(key) || '[]')[0];
    await until(() => current()?.episodes[episode - 1].content === expected, 'the revised episode');
    await until(() => dialog.querySelector('input[aria-label="修改要求"]').value === '', 'the cleared request');
    return dialog.querySelector('pre').textContent;`,
    [episode, request, expected, SCRIPT_PROJECTS_KEY],
  );
}

/** On the script page: closes an open dialog and presses "⬇ 全部" of the first project. */
export async function exportAllEpisodes(session: Session): Promise<void> {
  await session.run(
    `${PAGE_HELPERS}
    const dialog = document.querySelector('[role="dialog"]');
    if (dialog) buttonNamed('关闭', dialog).click();
    buttonNamed('⬇ 全部').click();`,
  );
}

/** The text of a file the application writes, once it is there (a save goes on after the dialog). */
export async function writtenFile(path: string, ms = 10_000): Promise<string> {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      const text = readFileSync(path, 'utf8');
      if (text.length > 0) return text;
    } catch {
      // not written yet
    }
    if (Date.now() > deadline) throw new Error(`${path} was not written`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * On the script page: hands every episode of the first project to the storyboard page and
 * answers the script output of the router state it opens with, beside the project's id.
 */
export function handAllToStoryboard(session: Session): Promise<{ output: Record<string, unknown>; id: string }> {
  return session.run(
    `${PAGE_HELPERS}
    buttonNamed('全部转分镜').click();
    await until(() => location.pathname === '/storyboard', 'the storyboard page');
    return { output: history.state?.usr?.scriptOutput, id: JSON.parse(localStorage.getItem(args[0]))[0].id };`,
    [SCRIPT_PROJECTS_KEY],
  );
}

/**
 * On the script page with no project current: chooses the novel as the source, `episodes`
 * episodes written in one run, and presses the generate button.
 */
export async function startAdaptation(session: Session, episodes: number): Promise<void> {
  await session.run(
    `${PAGE_HELPERS}
    const select = document.querySelector('select[aria-label="选择小说"]');
    type(select, select.options[1].value);
    type(document.querySelector('input[aria-label="集数"]'), String(args[0]));
    buttonNamed('全文').click();
    await until(() => !buttonNamed('✦ AI 生成剧本 全文')?.disabled, 'the generate button');
    buttonNamed('✦ AI 生成剧本 全文').click();`,
    [episodes],
  );
}
