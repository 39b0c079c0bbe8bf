// A cancel flag a stream reader can wait on: cancelling ends the reading at once, without waiting
// for the next piece of the stream.

export interface Cancel {
  readonly cancelled: boolean;
  cancel(): void;
}

const CANCELLED = Symbol('cancelled');

interface Signal extends Cancel {
  readonly whenCancelled: Promise<typeof CANCELLED>;
}

export function createCancel(): Cancel {
  let resolve: (value: typeof CANCELLED) => void = () => {};
  const signal = {
    cancelled: false,
    whenCancelled: new Promise<typeof CANCELLED>((r) => (resolve = r)),
    cancel() {
      signal.cancelled = true;
      resolve(CANCELLED);
    },
  };
  return signal;
}

/** The pieces of `source` until `cancel` is cancelled; the rest is left unread. */
export async function* untilCancelled(source: AsyncIterable<string>, cancel: Cancel): AsyncGenerator<string> {
  const { whenCancelled } = cancel as Signal;
  const iterator = source[Symbol.asyncIterator]();
  try {
    while (!cancel.cancelled) {
      const next = await Promise.race([iterator.next(), whenCancelled]);
      if (next === CANCELLED || next.done) return;
      yield next.value;
    }
  } finally {
    // Not awaited: a stream that is between pieces finishes its step first.
    iterator.return?.(undefined)?.catch(() => {});
  }
}
