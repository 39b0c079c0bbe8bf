// A fake model for the tests of runs that stream a model's answer. Replies are scripted per
// request: pieces 10 ms apart on the (fake) timers, a failure after some pieces, or a stream the
// test feeds by hand.
import type { GenerateRequest, ModelAdapter } from '../../../ui/ai/types';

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
