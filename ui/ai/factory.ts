// Turns a connection into the adapter of its provider; a new adapter on every call.

import {
  AgnesAdapter,
  DeepSeekAdapter,
  DoubaoSeedreamAdapter,
  GlmAdapter,
  GptImageAdapter,
  LmStudioAdapter,
  LongCatAdapter,
  QwenAdapter,
  QwenImageAdapter,
  SeedanceAdapter,
  SeedanceFastAdapter,
} from './adapters';
import { OllamaClient } from './ollama';
import type { AdapterConfig, ModelAdapter } from './types';

const ADAPTERS: Readonly<Record<string, new (config: AdapterConfig) => ModelAdapter>> = {
  deepseek: DeepSeekAdapter,
  agnes: AgnesAdapter,
  glm: GlmAdapter,
  qwen: QwenAdapter,
  longcat: LongCatAdapter,
  ollama: OllamaClient,
  lmstudio: LmStudioAdapter,
  'doubao-seedream': DoubaoSeedreamAdapter,
  'qwen-image': QwenImageAdapter,
  'gpt-image2': GptImageAdapter,
  seedance: SeedanceAdapter,
  'seedance-fast': SeedanceFastAdapter,
};

/** The adapter for `config.adapter` (exact, case-sensitive id); throws for an unknown provider. */
export function createAdapter(config: AdapterConfig): ModelAdapter {
  const id = config.adapter;
  const Adapter = Object.hasOwn(ADAPTERS, id) ? ADAPTERS[id] : undefined;
  if (!Adapter) throw new Error(`不支持的模型提供商：${id}`);
  return new Adapter(config);
}
