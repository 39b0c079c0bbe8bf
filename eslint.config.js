import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The interface's folders and the folders each may import; arrows run one way. `app` (the frame,
// routes and pages) may import any of them and none may import it; a page (a `*Page` module) is
// imported by `app` alone. A new folder of `ui/` gets a row here.
const UI_LAYERS = {
  platform: [],
  ai: ['platform'],
  generation: ['platform'],
  settings: ['platform', 'ai', 'generation'],
  novel: ['platform', 'ai', 'settings', 'generation'],
  script: ['platform', 'ai', 'settings', 'generation', 'novel'],
  storyboard: ['platform', 'ai', 'settings', 'generation', 'script'],
  canvas: ['platform', 'ai', 'settings', 'generation', 'storyboard', 'script'],
  library: ['platform', 'ai', 'settings', 'generation', 'storyboard', 'script'],
};
// Deepest file below a folder the rule covers: ui/<folder>/a/b/c/d/file.ts.
const UI_MAX_DEPTH = 5;

/**
 * One config per folder and file depth: a relative import that climbs out of the folder to `ui/`
 * must name an allowed folder and no page. Regular expressions over the import text, since the
 * built-in rule does not resolve paths.
 */
function uiLayerConfigs() {
  const configs = [];
  for (const [folder, allowed] of Object.entries(UI_LAYERS)) {
    const names = [folder, ...allowed].join('|');
    const layerMessage = allowed.length
      ? `ui/${folder} imports only ${allowed.join(', ')} of the interface folders.`
      : `ui/${folder} imports no other interface folder.`;
    const pageMessage = 'Only ui/app imports a page.';
    for (let depth = 1; depth <= UI_MAX_DEPTH; depth += 1) {
      const up = `^(?:\\.\\./){${depth}}`;
      const wrongLayer = `${up}(?!(?:${names})(?:/|$))`;
      const page = `${up}[^/]+/(?:[^/]+/)*[^/]*Page(?:\\.tsx?)?$`;
      const dynamic = (regex, message) => ({
        selector: `ImportExpression[source.value=/${regex.replaceAll('/', '\\/')}/]`,
        message,
      });
      configs.push({
        files: [`ui/${folder}/${'*/'.repeat(depth - 1)}*.{ts,tsx}`],
        rules: {
          'no-restricted-imports': [
            'error',
            {
              patterns: [
                { regex: wrongLayer, message: layerMessage, caseSensitive: true },
                { regex: page, message: pageMessage, caseSensitive: true },
              ],
            },
          ],
          'no-restricted-syntax': ['error', dynamic(wrongLayer, layerMessage), dynamic(page, pageMessage)],
        },
      });
    }
  }
  return configs;
}

export default tseslint.config(
  { ignores: ['build/**', 'ui/dist/**', 'node_modules/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['ui/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
    },
  },
  {
    files: ['scripts/**/*.mjs', 'e2e/**/*.ts', 'bench/**/*.{ts,mjs}', 'tests/**/*.{ts,tsx}', '*.config.{js,ts}'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  ...uiLayerConfigs(),
  {
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
);
