// Chapters and a scripted model adapter for the novel tests.
import type { ModelAdapter, GenerateRequest } from '../../../ui/ai/types';
import type { Chapter } from '../../../ui/novel/chapters';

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
