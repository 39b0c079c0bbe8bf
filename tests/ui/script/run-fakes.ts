// A fake model and the run's other neighbours, for the run and revision tests. Replies are
// scripted per request: pieces 10 ms apart on the (fake) timers, a failure after some pieces, or a
// stream the test feeds by hand.
import { vi } from 'vitest';
import type { AdapterConfig, GenerateRequest, ModelAdapter } from '../../../ui/ai/types';
import { createScriptProjectStore, createProject } from '../../../ui/script/projects';
import { defaultScriptConfig, type ScriptConfig, type ScriptEpisode, type ScriptProject } from '../../../ui/script/records';
import type { RunDeps } from '../../../ui/script/run';
import { memoryStorage } from '../support/memory-storage';

export const PIECE_GAP_MS = 10;

/** A stream the test feeds: `push` a piece, `end` it or `fail` it. */
export class HandFedStream {
  private queue: string[] = [];
  private ended = false;
  private failure: Error | null = null;
  private wake: (() => void) | null = null;
  /** Pieces the reader took. */
  readonly taken: string[] = [];

  push(piece: string): void {
    this.queue.push(piece);
    this.wake?.();
  }
  end(): void {
    this.ended = true;
    this.wake?.();
  }
  fail(message: string): void {
    this.failure = new Error(message);
    this.wake?.();
  }
  async *pieces(): AsyncGenerator<string> {
    for (;;) {
      if (this.queue.length > 0) {
        const piece = this.queue.shift()!;
        this.taken.push(piece);
        yield piece;
        continue;
      }
      if (this.failure) throw this.failure;
      if (this.ended) return;
      await new Promise<void>((resolve) => (this.wake = resolve));
      this.wake = null;
    }
  }
}

export type Reply = string[] | { pieces: string[]; error: string } | HandFedStream;

export interface FakeModel {
  adapter: ModelAdapter;
  requests: GenerateRequest[];
  replies: Reply[];
}

export function fakeModel(replies: Reply[] = []): FakeModel {
  const requests: GenerateRequest[] = [];
  const model: FakeModel = {
    requests,
    replies,
    adapter: {
      async *generate(request) {
        requests.push(request);
        const reply = model.replies.shift() ?? [];
        if (reply instanceof HandFedStream) {
          yield* reply.pieces();
          return;
        }
        const pieces = Array.isArray(reply) ? reply : reply.pieces;
        for (const piece of pieces) {
          await new Promise((resolve) => setTimeout(resolve, PIECE_GAP_MS));
          yield piece;
        }
        if (!Array.isArray(reply)) throw new Error(reply.error);
      },
      analyzeImage: async () => '',
      getName: () => 'fake',
    },
  };
  return model;
}

export const MODEL_CONFIG: AdapterConfig = { adapter: 'agnes', name: '测试', apiKey: 'k', endpoint: 'http://127.0.0.1:9/v1', model: 'test-model' };

export function episode(n: number, status: ScriptEpisode['status'] = 'pending', content = ''): ScriptEpisode {
  return { episode: n, title: `第${n}集`, content, status, charCount: content.length };
}

export function projectWith(id: string, episodes: ScriptEpisode[], config: Partial<ScriptConfig> = {}): ScriptProject {
  const base = createProject({
    id,
    name: id,
    config: { ...defaultScriptConfig(), sourceMode: 'idea', ideaText: '一个雨夜的故事。', episodeCount: episodes.length, ...config },
    uploadedText: null,
    now: 1,
  });
  return { ...base, episodes };
}

/** The run's neighbours, with a store in memory holding `projects`. */
export function runDeps(model: FakeModel, projects: ScriptProject[] = []) {
  const storage = memoryStorage();
  const store = createScriptProjectStore({ storage });
  for (const p of projects) store.add(p);
  const deps = {
    store,
    readModel: vi.fn(async () => MODEL_CONFIG),
    createAdapter: vi.fn(() => model.adapter),
    sourceOf: (config: ScriptConfig) => (config.sourceMode === 'idea' ? config.ideaText : ''),
    episodeRequest: vi.fn((_snapshot, n: number, names: readonly string[], previous: string) => ({
      systemPrompt: `系统${n}`,
      userPrompt: `第${n}集|${names.join(',')}|${previous}`,
      wordLimit: 20,
    })),
    askConfirm: vi.fn(async () => true),
    showError: vi.fn(),
    openSettings: vi.fn(),
    now: () => 100,
  } satisfies RunDeps;
  return { deps, store, storage };
}
