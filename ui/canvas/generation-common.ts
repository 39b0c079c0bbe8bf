// What image and video generation on the canvas share: the board's style added to a prompt, one
// whole reply of a model, and the message of a failure.

import { createAdapter } from '../ai/factory';
import type { AdapterConfig, GenerateRequest, ModelAdapter } from '../ai/types';
import { errorText } from '../platform/bridge';
import { styleSuffix } from './helpers';
import type { Board } from './types';

export const STYLE_SEPARATOR = '\n\n';
export const UNKNOWN_ERROR = '未知错误';

export type AdapterFactory = (config: AdapterConfig) => ModelAdapter;

/** `prompt` followed by the board's style text, when it has one. */
export function withStyle(prompt: string, board: Board): string {
  const suffix = styleSuffix(board);
  return suffix ? `${prompt}${STYLE_SEPARATOR}${suffix}` : prompt;
}

/** The message a failure shows; "未知错误" when it carries none. */
export function failureMessage(error: unknown): string {
  return (error === undefined || error === null ? '' : errorText(error)) || UNKNOWN_ERROR;
}

/** The whole streamed reply of the model `config` names to `userPrompt`, with no system prompt. */
export async function completeText(
  config: AdapterConfig,
  userPrompt: string,
  maxTokens: number,
  factory: AdapterFactory = createAdapter,
): Promise<string> {
  const request: GenerateRequest = { model: config.model, systemPrompt: '', userPrompt, temperature: 0.7, maxTokens };
  let reply = '';
  for await (const piece of factory(config).generate(request)) reply += piece;
  return reply;
}

/** The first `n` characters of a reply, for the status line (a reply may be a megabyte long). */
export function excerpt(reply: string, n: number): string {
  let end = 0;
  for (let taken = 0; taken < n && end < reply.length; taken += 1) {
    end += (reply.codePointAt(end) ?? 0) > 0xffff ? 2 : 1;
  }
  return reply.slice(0, end);
}
