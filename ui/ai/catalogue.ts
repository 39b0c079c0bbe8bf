// The twelve providers the system knows, in the order the settings page lists them.

export type ProviderCategory = 'text' | 'image' | 'video';

export interface ProviderInfo {
  /** Provider id; also the `adapter` key of configurations and settings entries. */
  id: string;
  name: string;
  /** "remote" for a hosted service, "local" for a server on the user's own machine. */
  type: 'remote' | 'local';
  /** Whether the settings page shows and requires a key field. */
  needsKey: boolean;
  category: ProviderCategory;
}

const CATALOGUE: readonly Readonly<ProviderInfo>[] = [
  { id: 'deepseek', name: 'DeepSeek', type: 'remote', needsKey: true, category: 'text' },
  { id: 'agnes', name: 'Agnes', type: 'remote', needsKey: true, category: 'text' },
  { id: 'glm', name: '智谱 GLM', type: 'remote', needsKey: true, category: 'text' },
  { id: 'qwen', name: 'Qwen', type: 'remote', needsKey: true, category: 'text' },
  { id: 'longcat', name: 'LongCat', type: 'remote', needsKey: true, category: 'text' },
  { id: 'ollama', name: 'Ollama (本地)', type: 'local', needsKey: false, category: 'text' },
  { id: 'lmstudio', name: 'LM Studio (本地)', type: 'local', needsKey: false, category: 'text' },
  {
    id: 'doubao-seedream',
    name: '即梦 Doubao-Seedream-4.0',
    type: 'remote',
    needsKey: true,
    category: 'image',
  },
  { id: 'qwen-image', name: 'Qwen-Image', type: 'remote', needsKey: true, category: 'image' },
  { id: 'gpt-image2', name: 'GPT Image 2', type: 'remote', needsKey: true, category: 'image' },
  { id: 'seedance', name: 'Seedance 视频', type: 'remote', needsKey: true, category: 'video' },
  {
    id: 'seedance-fast',
    name: 'Seedance Fast 视频',
    type: 'remote',
    needsKey: true,
    category: 'video',
  },
];

/** A fresh copy of the catalogue on every call: callers may change what they get. */
export function getProviderCatalogue(): ProviderInfo[] {
  return CATALOGUE.map((row) => ({ ...row }));
}

/** The catalogue's rows of one category, in catalogue order; none for an unknown category. */
export function getProvidersByCategory(category: string): ProviderInfo[] {
  return getProviderCatalogue().filter((row) => row.category === category);
}
