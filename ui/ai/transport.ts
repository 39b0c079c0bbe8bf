// Small wrappers over the platform's request and timer facilities used by the adapters, and the
// check of an address before anything is sent to it.

export interface HttpAnswer {
  status: number;
  text: string;
}

/** Why a direct request produced no answer. */
export class RequestFailure extends Error {
  readonly kind: 'network' | 'timeout';
  constructor(kind: 'network' | 'timeout') {
    super(kind === 'timeout' ? 'request timed out' : 'request failed');
    this.name = 'RequestFailure';
    this.kind = kind;
  }
}

/**
 * POSTs `body` as JSON with XMLHttpRequest and resolves with the status and text of any answer;
 * rejects with `RequestFailure` when nothing came back within `timeoutMs` or the request failed.
 */
export function postJsonXhr(
  url: string,
  headers: Record<string, string>,
  body: unknown,
  timeoutMs: number,
): Promise<HttpAnswer> {
  return new Promise((resolve, reject) => {
    try {
      const xhr = new XMLHttpRequest();
      xhr.open('POST', url, true);
      for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
      xhr.timeout = timeoutMs;
      xhr.onload = () => resolve({ status: xhr.status, text: xhr.responseText });
      xhr.onerror = () => reject(new RequestFailure('network'));
      xhr.onabort = () => reject(new RequestFailure('network'));
      xhr.ontimeout = () => reject(new RequestFailure('timeout'));
      xhr.send(JSON.stringify(body));
    } catch {
      // A malformed address or header value: nothing was sent.
      reject(new RequestFailure('network'));
    }
  });
}

/** True for text that parses as an absolute http or https address. */
export function isHttpUrl(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return url.protocol === 'http:' || url.protocol === 'https:';
}

export function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Hands `text` out in slices of `size` UTF-16 code units, pausing `pauseMs` after each (none when
 * 0). A consumer that stops early stops the pacing.
 */
export async function* slices(
  text: string,
  size: number,
  pauseMs: number,
): AsyncGenerator<string, void, undefined> {
  for (let start = 0; start < text.length; start += size) {
    yield text.slice(start, start + size);
    if (pauseMs > 0) await sleep(pauseMs);
  }
}
