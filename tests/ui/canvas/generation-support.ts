// A canvas store for the import and generation tests: loaded at once with the given boards, saving
// into memory, with one board open; and a model adapter factory whose replies the test decides.
import type { AdapterConfig, GenerateRequest, ModelAdapter } from '../../../ui/ai/types';
import type { SaveResult } from '../../../ui/canvas/board-store';
import { CanvasStore, type Selection } from '../../../ui/canvas/canvas-store';
import type { Board } from '../../../ui/canvas/types';
import { jsonStore } from '../../../ui/platform/storage';
import type { EnabledModelConfig } from '../../../ui/settings/record';
import { memoryStorage } from '../support/memory-storage';

export async function openStore(boards: Board[], open: string | null = boards[0]?.id ?? null) {
  const saves: Board[][] = [];
  const ok: SaveResult = { ok: true, flush: { flushed: 0, failed: 0, reasons: [] } };
  const store = new CanvasStore({
    persistence: {
      loadBoards: async () => ({ boards, status: 'loaded', skipped: 0, backedUp: false }),
      saveBoards: async (list) => {
        saves.push([...list]);
        return ok;
      },
    },
    selection: jsonStore<Selection>('quillery-canvas-selection', () => ({ projectId: open, episodeIndex: 0 }), () => true, memoryStorage()),
  });
  await store.start();
  return { store, saves };
}

export const modelConfig = (name: string, id = 'doubao-seedream'): EnabledModelConfig => ({
  id,
  adapter: id,
  name,
  apiKey: 'sk-test',
  endpoint: 'https://ark.example.com/api/v3',
  model: `${id}-model`,
});

/** One pending reply: the test finishes it (pieces, then end or a failure) when it likes. */
export interface PendingReply {
  config: AdapterConfig;
  request: GenerateRequest;
  finish(pieces: string[]): void;
  fail(error: unknown): void;
}

/** An adapter factory whose every `generate` call waits for the test to answer it. */
export function scriptedAdapters() {
  const pending: PendingReply[] = [];
  const waiters: (() => void)[] = [];
  const factory = (config: AdapterConfig): ModelAdapter => ({
    getName: () => config.name,
    analyzeImage: async () => '',
    async *generate(request) {
      const answer = await new Promise<string[]>((resolve, reject) => {
        pending.push({ config, request, finish: resolve, fail: reject });
        for (const wake of waiters.splice(0)) wake();
      });
      for (const piece of answer) yield piece;
    },
  });
  /** The next request made, once it has been made. */
  async function next(): Promise<PendingReply> {
    while (pending.length === 0) await new Promise<void>((wake) => waiters.push(wake));
    return pending.shift()!;
  }
  return { factory, pending, next };
}

export const settle = () => new Promise((r) => setTimeout(r, 0));
