// Local storage and a model adapter for the novel tests.
import type { ModelAdapter, GenerateRequest } from '../../../ui/ai/types';
import type { Chapter } from '../../../ui/novel/chapters';
import type { StorageArea } from '../../../ui/platform/storage';

export interface TestStorage extends StorageArea {
  items: Map<string, string>;
  /** Keys of every accepted write, in order. */
  writes: string[];
  /** While true, every write throws as a full storage does. */
  full: boolean;
}

export function testStorage(initial: Record<string, string> = {}): TestStorage {
  const storage: TestStorage = {
    items: new Map(Object.entries(initial)),
    writes: [],
    full: false,
    getItem: (key) => storage.items.get(key) ?? null,
    setItem: (key, value) => {
      if (storage.full) throw new DOMException('quota', 'QuotaExceededError');
      storage.writes.push(key);
      storage.items.set(key, value);
    },
  };
  return storage;
}

/** A chapter as the page adds it by hand, with some fields replaced. */
export function handChapter(id: string, order: number, extra: Partial<Chapter> = {}): Chapter {
  return { id, order, title: `第${order}章`, content: '', status: 'draft', ...extra };
}

/** One scripted answer: a piece every `PIECE_MS`, then the end (or the failure) `PIECE_MS` later. */
export interface Script {
  pieces: string[];
  fail?: Error;
  /** Time between pieces; `PIECE_MS` when not given. */
  gapMs?: number;
}

export const PIECE_MS = 10;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/** An adapter whose streams follow scripts, one script per `generate`, on the (fake) clock. */
export class FakeAdapter implements ModelAdapter {
  readonly requests: GenerateRequest[] = [];
  readonly scripts: Script[];
  /** Streams whose reader let go before their end. */
  released = 0;

  constructor(scripts: Script[] = []) {
    this.scripts = [...scripts];
  }

  async *generate(request: GenerateRequest): AsyncGenerator<string, void, undefined> {
    this.requests.push(request);
    const script = this.scripts.shift() ?? { pieces: [] };
    let finished = false;
    try {
      const gap = script.gapMs ?? PIECE_MS;
      for (const piece of script.pieces) {
        await sleep(gap);
        yield piece;
      }
      await sleep(gap);
      finished = true;
      if (script.fail) throw script.fail;
    } finally {
      if (!finished) this.released += 1;
    }
  }

  analyzeImage(): Promise<string> {
    return Promise.reject(new Error('not used'));
  }

  getName(): string {
    return 'fake';
  }
}
