// Retired model names and their successors, applied when a configuration is formed and once to
// the stored settings record.

export const modelAliases: Readonly<Record<string, string>> = Object.freeze({
  'deepseek-chat': 'deepseek-v4-flash',
  'deepseek-reasoner': 'deepseek-v4-pro',
});

function aliasOf(name: string): string | undefined {
  return Object.hasOwn(modelAliases, name) ? modelAliases[name] : undefined;
}

/** The trimmed name, or its successor when it is a retired name; "" for none. */
export function resolveModelAlias(model: string | null | undefined): string {
  if (!model) return '';
  const name = model.trim();
  return aliasOf(name) ?? name;
}

const MODEL_MAPS = ['models', 'imageModels', 'videoModels'] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Rewrites retired model names in the entries of a settings record's three model maps, in place,
 * and tells whether anything changed. Anything that is not an object is passed over.
 */
export function migrateModelAliases(record: unknown): boolean {
  if (!isRecord(record)) return false;
  let changed = false;
  for (const key of MODEL_MAPS) {
    const map = record[key];
    if (!isRecord(map)) continue;
    for (const entry of Object.values(map)) {
      if (!isRecord(entry) || typeof entry.model !== 'string' || entry.model === '') continue;
      const successor = aliasOf(entry.model.trim());
      if (successor === undefined) continue;
      entry.model = successor;
      changed = true;
    }
  }
  return changed;
}
