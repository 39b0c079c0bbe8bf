// The model client: provider catalogue, adapter factory, model aliases and the adapters.

export { AdapterError, type AdapterErrorCode } from './errors';
export type { AdapterConfig, AdapterTimings, GenerateRequest, ModelAdapter } from './types';
export { BaseAdapter, type HostChatRequest } from './base-adapter';
export * from './adapters';
export { OllamaClient, isHttpUrl } from './ollama';
export { isVisionModel } from './vision';
export {
  getProviderCatalogue,
  getProvidersByCategory,
  type ProviderCategory,
  type ProviderInfo,
} from './catalogue';
export { createAdapter } from './factory';
export { modelAliases, resolveModelAlias, migrateModelAliases } from './aliases';
