// Reading of chat-completion event streams: one "data:" line at a time, no event joining.

export type StreamLine =
  | { kind: 'skip' }
  | { kind: 'content'; text: string }
  | { kind: 'error'; message: string };

const SKIP: StreamLine = { kind: 'skip' };
export const STREAM_ERROR_FALLBACK = '流式响应返回错误';

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

export function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

export const NOT_JSON: unique symbol = Symbol('not JSON');

/** The parsed JSON value, or `NOT_JSON` for text that is not JSON. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return NOT_JSON;
  }
}

/**
 * Classifies one line of an event stream. Only lines starting with "data:" count; "[DONE]" and
 * payloads that are not JSON are skipped, an "error" member ends the stream, and a non-empty
 * `choices[0].delta.content` is content. Reasoning and other delta members are ignored.
 */
export function readStreamLine(line: string): StreamLine {
  const trimmed = line.trim();
  if (!trimmed.startsWith('data:')) return SKIP;
  const payload = trimmed.slice(5).trim();
  if (payload === '[DONE]') return SKIP;
  const event = parseJson(payload);
  if (!isObject(event)) return SKIP;
  if ('error' in event) {
    const error = event.error;
    // Providers of the common form put the text in "message"; some only name the "type".
    const message = isObject(error)
      ? (nonEmptyText(error.message) ?? nonEmptyText(error.type))
      : undefined;
    return { kind: 'error', message: message ?? STREAM_ERROR_FALLBACK };
  }
  const choices = event.choices;
  const first = Array.isArray(choices) ? (choices[0] as unknown) : undefined;
  const delta = isObject(first) ? first.delta : undefined;
  const content = isObject(delta) ? nonEmptyText(delta.content) : undefined;
  return content === undefined ? SKIP : { kind: 'content', text: content };
}

/** The message text of a non-streamed answer (`choices[0].message.content`), if any. */
export function messageContent(answer: unknown): string | undefined {
  if (!isObject(answer)) return undefined;
  const choices = answer.choices;
  const first = Array.isArray(choices) ? (choices[0] as unknown) : undefined;
  const message = isObject(first) ? first.message : undefined;
  return isObject(message) ? nonEmptyText(message.content) : undefined;
}

/** The provider's own error text in an error body: `error.message`, else top-level `message`. */
export function errorBodyMessage(body: string): string | undefined {
  const parsed = parseJson(body);
  if (!isObject(parsed)) return undefined;
  const nested = isObject(parsed.error) ? nonEmptyText(parsed.error.message) : undefined;
  return nested ?? nonEmptyText(parsed.message);
}
