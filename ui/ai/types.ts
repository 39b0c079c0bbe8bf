// Records shared by every adapter: what an adapter is built from and what a caller asks for.

/** One connection of the settings record, chosen by the caller. */
export interface AdapterConfig {
  /** Provider id of the catalogue; selects the adapter. */
  adapter: string;
  /** Display name. */
  name: string;
  /** The provider's key; may be empty. Held only while a request runs, never logged or shown. */
  apiKey: string;
  /** Base address of the provider's API as entered, normally ending in its version path. */
  endpoint: string;
  /** Model name, already passed through the alias table. */
  model: string;
}

/** One completion as a caller asks for it; every field is sent as given. */
export interface GenerateRequest {
  model: string;
  systemPrompt: string;
  userPrompt: string;
  temperature: number;
  maxTokens: number;
}

/** What every provider adapter answers, so callers never need to know which one they hold. */
export interface ModelAdapter {
  /** The answer as text pieces in arrival order; their concatenation is the whole answer. */
  generate(request: GenerateRequest): AsyncGenerator<string, void, undefined>;
  /** Describes one image (normally a data address) as asked by `question`. */
  analyzeImage(imageUrl: string, question: string): Promise<string>;
  getName(): string;
}

/** Time limits and pacing of the client. Defaults are the product's; tests shorten them. */
export interface AdapterTimings {
  /** Longest silence of a browser stream, before the head or between two blocks. */
  streamIdleMs: number;
  /** Time limit of a direct completion. */
  directTimeoutMs: number;
  /** Time limit of an image analysis. */
  imageTimeoutMs: number;
  /** Pause after each paced piece of a direct completion. */
  paceMs: number;
}

export const DEFAULT_TIMINGS: Readonly<AdapterTimings> = Object.freeze({
  streamIdleMs: 120_000,
  directTimeoutMs: 300_000,
  imageTimeoutMs: 60_000,
  paceMs: 30,
});
