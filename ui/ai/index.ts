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
export {
  buildModelMap,
  createSettingsStore,
  defaultEndpointFor,
  defaultModelNameFor,
  enabledModelConfig,
  NO_ENABLED_MODEL,
  readEnabledModel,
  readScriptPresets,
  readSettings,
  selectTextModel,
  SETTINGS_KEY,
  settingsStore,
  writeSettings,
  type EnabledModelConfig,
  type InterfaceSettings,
  type ModelEntry,
  type ModelMap,
  type ScriptPresets,
} from '../settings/record';
export { credentialName, type CredentialStore, type ModelMapKey } from '../settings/credentials';
export { testConnection, type ConnectionOutcome } from '../settings/connection';
