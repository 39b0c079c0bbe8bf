// The settings page in the real window, with a private Secret Service: a key typed into a model
// card goes to the credential storage, never into the web view's storage, and is there again
// after a restart of the application.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { screenshotPath } from '../support/browser';
import { type Display, type Driver, type Keyring, type Session, startDriver, startKeyring, startXvfb, WebDriverError } from '../support/window';

const KEY = 'sk-window-secret-7f3a9c';
let display: Display;
let driver: Driver;
let keyring: Keyring;
let localAppData: string;
let session: Session | undefined;

async function openSettings(): Promise<Session> {
  session = await driver.newSession();
  await session.setTimeouts({ script: 30_000, pageLoad: 30_000 });
  await session.navigate('sivelo://localhost/settings');
  // The first document may still be unloading when the navigation answers: ask again then.
  for (let attempt = 0; ; attempt += 1) {
    try {
      const ready = await session.run<boolean>(`
        for (let i = 0; i < 200 && !document.querySelector('[data-card="models:deepseek"]'); i++) {
          await new Promise((r) => setTimeout(r, 50));
        }
        return location.pathname === '/settings' && !!document.querySelector('[data-card="models:deepseek"]');`);
      if (ready) return session;
    } catch (error) {
      if (!(error instanceof WebDriverError) || attempt >= 20) throw error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function closeApp(): Promise<void> {
  const current = session;
  session = undefined;
  if (current) await current.close();
}

const keyField = '[data-card="models:deepseek"] input[type="password"]';

beforeAll(async () => {
  keyring = await startKeyring();
  localAppData = mkdtempSync(join(tmpdir(), 'sivelo-settings-'));
  display = await startXvfb();
  driver = await startDriver({ display: display.name, localAppData, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
});

afterAll(async () => {
  await closeApp().catch(() => {});
  await driver?.close();
  await display?.close();
  keyring?.stop();
  rmSync(localAppData, { recursive: true, force: true });
});

describe('a key entered on the settings page', () => {
  it('is kept in the Secret Service and never in the web view storage', async () => {
    const s = await openSettings();
    const typed = await s.run<{ secret: string | null; stored: string }>(
      `
      const [selector, key] = args;
      const input = document.querySelector(selector);
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      setValue.call(input, key);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      let secret = null;
      for (let i = 0; i < 100 && secret !== key; i++) {
        await new Promise((r) => setTimeout(r, 50));
        secret = await __SIVELO__.invoke('get_credential', { name: 'models:deepseek' });
      }
      // The card's save writes the record.
      const buttons = document.querySelectorAll('[data-card="models:deepseek"] button');
      [...buttons].find((b) => b.textContent === '保存').click();
      await new Promise((r) => setTimeout(r, 100));
      const stored = Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\\n');
      return { secret, stored };`,
      [keyField, KEY],
    );
    expect(typed.secret).toBe(KEY);
    expect(typed.stored).toContain('quillery-settings=');
    expect(typed.stored).not.toContain(KEY);
    writeFileSync(screenshotPath('settings-window'), await s.screenshot());
    await closeApp();

    const again = await openSettings();
    const shown = await again.run<string>(
      `
      const input = document.querySelector(args[0]);
      for (let i = 0; i < 100 && !input.value; i++) await new Promise((r) => setTimeout(r, 50));
      return input.value;`,
      [keyField],
    );
    expect(shown).toBe(KEY);
  });
});
