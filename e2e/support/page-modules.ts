// Interface modules that no page of the embedded build imports yet, bundled from their sources
// and run inside a page of the real window. They then talk to the window's own host bridge, under
// the application's origin and policy, exactly as a page that imported them would.
//
//   const code = await bundleForPage({ ai: 'ui/ai/factory.ts' });
//   await openPage(session, '/', '#root > *');
//   await loadIntoPage(session, code);
//   await session.run(`const { ai } = window.__modules; ...`);
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { repoRoot } from './browser';
import { type Session, WebDriverError } from './window';

/** The page global the bundle puts its modules on, by the names given to `bundleForPage`. */
export const MODULES_GLOBAL = '__modules';

/** One classic script that puts each module's exports on `window.__modules[name]`. */
export async function bundleForPage(modules: Record<string, string>): Promise<string> {
  const dir = mkdtempSync(join(tmpdir(), 'page-modules-'));
  try {
    const entry = join(dir, 'entry.ts');
    const names = Object.keys(modules);
    writeFileSync(
      entry,
      names.map((name, i) => `import * as m${i} from ${JSON.stringify(join(repoRoot, modules[name]))};\n`).join('') +
        `Object.assign(window, { ${MODULES_GLOBAL}: { ${names.map((name, i) => `${JSON.stringify(name)}: m${i}`).join(', ')} } });\n`,
    );
    const result = await build({
      configFile: false,
      logLevel: 'silent',
      build: {
        write: false,
        minify: false,
        lib: { entry, formats: ['iife'], name: 'pageModules', fileName: 'page-modules' },
      },
    });
    const outputs = Array.isArray(result) ? result : [result];
    const chunk = (outputs[0] as { output: { type: string; code?: string }[] }).output.find((o) => o.type === 'chunk');
    if (!chunk?.code) throw new Error('the page bundle has no code');
    return chunk.code;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** Runs the bundle in the session's current document; a navigation drops it again. */
export async function loadIntoPage(session: Session, code: string): Promise<void> {
  const loaded = await session.execute<boolean>(`${code}\n;return typeof window.${MODULES_GLOBAL} === 'object';`);
  if (!loaded) throw new Error('the page bundle did not load');
}

/** Opens `path` of the interface and waits until `ready` matches an element of the new document. */
export async function openPage(session: Session, path: string, ready: string): Promise<void> {
  await session.navigate(`sivelo://localhost${path}`);
  // The previous document may still be unloading when the navigation answers: ask again then.
  for (let attempt = 0; ; attempt += 1) {
    try {
      const shown = await session.run<boolean>(
        `for (let i = 0; i < 200 && !document.querySelector(args[1]); i++) await new Promise((r) => setTimeout(r, 50));
        return location.pathname === args[0] && document.querySelector(args[1]) !== null;`,
        [path, ready],
      );
      if (shown) return;
      if (attempt >= 20) throw new Error(`${path} did not show ${ready}`);
    } catch (error) {
      if (!(error instanceof WebDriverError) || attempt >= 20) throw error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
