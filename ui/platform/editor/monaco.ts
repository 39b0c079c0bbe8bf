// Loads the text editor on first use, once for the whole interface.
//
//   const monaco = await loadMonaco();
//   const editor = monaco.editor.create(element, { value, language: 'plaintext' });

export type Monaco = typeof import('./monaco-bundle').monaco;

let loading: Promise<Monaco> | null = null;

/** The editor's API; a failed load is tried again by the next call. */
export function loadMonaco(): Promise<Monaco> {
  loading ??= import('./monaco-bundle').then(
    (bundle) => bundle.monaco,
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** How a new value reaches an editor that shows `shown`: not at all, as an append, or whole. */
export type ValueUpdate = { kind: 'none' } | { kind: 'append'; text: string } | { kind: 'replace' };

/**
 * Streamed text grows at its end; appending only the new part keeps the cost of a piece
 * independent of the length of the text already shown.
 */
export function valueUpdate(shown: string, next: string): ValueUpdate {
  if (next === shown) return { kind: 'none' };
  if (next.length > shown.length && next.startsWith(shown)) return { kind: 'append', text: next.slice(shown.length) };
  return { kind: 'replace' };
}
