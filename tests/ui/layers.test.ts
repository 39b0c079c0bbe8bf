// The lint rule that holds the direction of the interface's imports, run on texts of files that do
// not exist: each case is one import in one file of ui/.
import { resolve } from 'node:path';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const eslint = new ESLint({ cwd: resolve(import.meta.dirname, '..', '..') });

/** The messages of the import rules for `code` as the file `filePath`. */
async function importErrors(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages
    .filter((m) => m.ruleId === 'no-restricted-imports' || m.ruleId === 'no-restricted-syntax' || m.fatal)
    .map((m) => m.message);
}

const LAYER = /imports (only|no other)/;
const PAGE = /Only ui\/app imports a page/;

// file, import, the message expected (null: allowed).
const cases: [string, string, RegExp | null][] = [
  // The platform imports no other folder of ours.
  ['ui/platform/scratch.ts', '../ai/types', LAYER],
  ['ui/platform/scratch.ts', './bridge', null],
  ['ui/platform/deep/er/scratch.ts', '../../../settings/record', LAYER],
  ['ui/platform/deep/scratch.ts', '../bridge', null],
  // The model client: the platform only.
  ['ui/ai/scratch.ts', '../platform/bridge', null],
  ['ui/ai/scratch.ts', '../settings/record', LAYER],
  ['ui/ai/scratch.ts', '../generation', LAYER],
  ['ui/ai/scratch.ts', '../app/routes', LAYER],
  ['ui/ai/scratch.ts', '../../tests/ui/ai/fake-provider', LAYER],
  ['ui/ai/scratch.ts', 'react', null],
  // The generation client: the platform only.
  ['ui/generation/scratch.ts', '../platform/uuid', null],
  ['ui/generation/scratch.ts', '../settings/record', LAYER],
  ['ui/generation/scratch.ts', '../ai/transport', LAYER],
  // Settings: the platform, the model client and the generation client.
  ['ui/settings/scratch.ts', '../generation', null],
  ['ui/settings/scratch.ts', '../ai/factory', null],
  ['ui/settings/scratch.ts', '../app/routes', LAYER],
  ['ui/settings/scratch.ts', '../novel/chapters', LAYER],
  // The tools: the four shared folders, the tools a tool reads from, never the frame.
  ['ui/novel/scratch.ts', '../settings/record', null],
  ['ui/novel/panel/scratch.tsx', '../../generation/run', null],
  ['ui/novel/scratch.ts', '../app/routes', LAYER],
  ['ui/novel/panel/scratch.tsx', '../../app/routes', LAYER],
  ['ui/novel/scratch.ts', '../script/records', LAYER],
  ['ui/script/scratch.ts', '../novel/chapters', null],
  ['ui/script/scratch.ts', '../storyboard/records', LAYER],
  ['ui/storyboard/scratch.ts', '../script/styles', null],
  ['ui/storyboard/scratch.ts', '../novel/chapters', LAYER],
  ['ui/canvas/nodes/scratch.tsx', '../../storyboard/records', null],
  ['ui/canvas/scratch.ts', '../script/records', null],
  ['ui/canvas/scratch.ts', '../library/assets', LAYER],
  ['ui/library/scratch.ts', '../storyboard/records', null],
  ['ui/library/scratch.ts', '../script/records', null],
  ['ui/library/scratch.ts', '../canvas/boards', LAYER],
  ['ui/library/a/b/c/d/scratch.ts', '../../../../../app/pages', LAYER],
  // Pages: the frame imports them, nothing else does.
  ['ui/app/scratch.tsx', '../novel/NovelPage', null],
  ['ui/app/scratch.tsx', '../settings/SettingsPage', null],
  ['ui/script/scratch.tsx', '../settings/SettingsPage', PAGE],
  ['ui/canvas/scratch.tsx', '../storyboard/StoryboardPage.tsx', PAGE],
  ['ui/script/scratch.tsx', '../novel/NovelPage', PAGE],
  ['ui/script/scratch.tsx', '../novel/page-model', null],
  ['ui/script/scratch.tsx', './ScriptPage', null],
];

describe('the direction of interface imports', () => {
  it.each(cases)('%s importing %s', async (file, source, expected) => {
    for (const code of [`import { x } from '${source}';\nexport { x };\n`, `export const x = () => import('${source}');\n`]) {
      const errors = await importErrors(file, code);
      if (expected === null) expect(errors, code).toEqual([]);
      else expect(errors, code).toEqual([expect.stringMatching(expected)]);
    }
  });

  it('also holds for type imports and re-exports', async () => {
    expect(await importErrors('ui/ai/scratch.ts', "import type { Route } from '../app/routes';\nexport type R = Route;\n")).toEqual([
      expect.stringMatching(LAYER),
    ]);
    expect(await importErrors('ui/platform/scratch.ts', "export * from '../ai/types';\n")).toEqual([expect.stringMatching(LAYER)]);
  });
});
