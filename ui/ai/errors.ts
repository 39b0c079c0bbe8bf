// The model client's error type. Callers show only `message`; `code` classifies the failure.

export type AdapterErrorCode =
  | 'AUTH_FAILED'
  | 'RATE_LIMITED'
  | 'NOT_FOUND'
  | 'UNKNOWN'
  | 'TIMEOUT'
  | 'NETWORK_ERROR'
  | 'CONNECTION_REFUSED'
  | 'STREAM_ERROR'
  | 'EMPTY_RESPONSE'
  | 'INVALID_ENDPOINT'
  | 'HTTP_ERROR';

export class AdapterError extends Error {
  readonly code: AdapterErrorCode;

  constructor(code: AdapterErrorCode, message: string, cause?: unknown) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'AdapterError';
    this.code = code;
  }
}

// Keys shorter than this are not worth hiding and would garble the message.
const MIN_REDACTED_KEY = 4;

/**
 * `text` with every occurrence of `key` replaced by "***". Providers sometimes echo the key they
 * were given in an error body, and such text is shown to the user.
 */
export function withoutKey(text: string, key: string): string {
  const secret = key.trim();
  if (secret.length < MIN_REDACTED_KEY) return text;
  return text.split(secret).join('***');
}
