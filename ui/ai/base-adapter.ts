// The adapter for chat-completion services of the common JSON form, and the three ways it runs a
// completion: through the host's `stream_chat` inside the desktop shell, fetched and parsed here
// in a plain browser, or as one direct request whose answer is handed out at a steady pace.
//
//   const adapter = createAdapter(config);
//   for await (const piece of adapter.generate(request)) append(piece);

import { createChannel, errorText, invoke, isDesktopShell } from '../platform/bridge';
import { AdapterError, withoutKey, type AdapterErrorCode } from './errors';
import { errorBodyMessage, messageContent, NOT_JSON, parseJson, readStreamLine } from './sse';
import { isSuccess, postJsonXhr, RequestFailure, slices } from './transport';
import {
  DEFAULT_TIMINGS,
  type AdapterConfig,
  type AdapterTimings,
  type GenerateRequest,
  type ModelAdapter,
} from './types';

/** The `request` argument of the host's `stream_chat` command. */
export interface HostChatRequest {
  url: string;
  apiKey: string;
  model: string;
  systemPrompt: string;
  userPrompt: string;
  temperature: number;
  maxTokens: number;
  extraBody: Record<string, unknown>;
}

export const STREAM_TIMEOUT_MESSAGE = '生成超过 2 分钟无响应，已中止';
export const NO_STREAM_CONTENT_MESSAGE =
  '流式响应已结束，但未收到任何内容（可能接口异常或返回了错误格式）';
const DIRECT_SLICE = 30;
const IMAGE_MAX_TOKENS = 2048;
const IMAGE_DETAIL = 'high';
export const IMAGE_ANALYSIS_INSTRUCTION =
  '你是一名专业的视觉分析师。请仔细观察用户提供的图片，按照用户的要求进行分析，用中文作答。';

type Pieces = AsyncGenerator<string, void, undefined>;

const HTTP_ERROR_CODES: Readonly<Record<number, AdapterErrorCode>> = {
  401: 'AUTH_FAILED',
  404: 'NOT_FOUND',
  429: 'RATE_LIMITED',
};

/** The errors of a direct request that produced no usable answer. */
interface DirectFailures {
  timeout(): Error;
  network(): Error;
  unreadable(): Error;
  empty(): Error;
}

const DIRECT_FAILURES: DirectFailures = {
  timeout: () => new AdapterError('TIMEOUT', '请求超时（5分钟）'),
  network: () => new AdapterError('NETWORK_ERROR', '网络请求失败'),
  unreadable: () => new Error('API 返回的内容无法解析（不是有效的 JSON）'),
  empty: () => new Error('API 未返回内容（可能思考阶段消耗了全部 token 预算）'),
};

const IMAGE_FAILURES: DirectFailures = {
  timeout: () => new Error('图片分析超时（60秒），请稍后重试'),
  network: () => new Error('图片分析请求失败，请检查网络连接'),
  unreadable: () => new Error('图片分析结果无法解析'),
  empty: () => new Error('图片分析未返回内容，该模型可能不支持图片输入'),
};

// The system message is sent also when it is empty.
function chatBody(request: GenerateRequest, stream: boolean): Record<string, unknown> {
  return {
    model: request.model,
    messages: [
      { role: 'system', content: request.systemPrompt },
      { role: 'user', content: request.userPrompt },
    ],
    stream,
    temperature: request.temperature,
    max_tokens: request.maxTokens,
  };
}

export class BaseAdapter implements ModelAdapter {
  protected readonly config: AdapterConfig;
  protected readonly timings: AdapterTimings;

  constructor(config: AdapterConfig, timings: Partial<AdapterTimings> = {}) {
    this.config = config;
    this.timings = { ...DEFAULT_TIMINGS, ...timings };
  }

  /**
   * The provider's completion: the streamed one here. A provider that answers directly overrides
   * this with `nonStreamGenerate`, for all its requests.
   */
  generate(request: GenerateRequest): Pieces {
    return this.streamGenerate(request);
  }

  getName(): string {
    return this.config.name;
  }

  getEndpoint(): string {
    return this.config.endpoint;
  }

  getChatCompletionsUrl(): string {
    return `${this.getEndpoint()}/chat/completions`;
  }

  /** Extra members of the streamed request body. */
  getExtraBody(): Record<string, unknown> {
    return {};
  }

  buildHeaders(): Record<string, string> {
    const headers: Record<string, string> = { 'Content-Type': 'application/json' };
    if (this.config.apiKey) headers.Authorization = `Bearer ${this.config.apiKey}`;
    return headers;
  }

  mapHttpError(status: number, body: string): AdapterError {
    const message = errorBodyMessage(body) ?? `HTTP ${status}`;
    return new AdapterError(HTTP_ERROR_CODES[status] ?? 'UNKNOWN', this.hideKey(message));
  }

  /** The host path inside the desktop shell, else the browser path; chosen per request. */
  streamGenerate(request: GenerateRequest): Pieces {
    return isDesktopShell() ? this.streamViaHost(request) : this.streamViaFetch(request);
  }

  /**
   * Streams through the host. Channel pieces are handed out as they arrive; when the command
   * answers, whatever of its whole text was not yet handed out follows as one last piece. A
   * consumer that stops early closes the channel: the host ends the provider's request at its
   * next piece, so no tokens are spent on an answer nobody reads.
   */
  async *streamViaHost(request: GenerateRequest): Pieces {
    const hostRequest = this.hostRequest(request);
    const queue: string[] = [];
    let wake: (() => void) | undefined;
    let outcome: { text: string } | { error: Error } | undefined;
    const notify = () => {
      const resume = wake;
      wake = undefined;
      resume?.();
    };

    const channel = createChannel<unknown>((message) => {
      queue.push(typeof message === 'string' ? message : String(message));
      notify();
    });
    invoke<unknown>('stream_chat', { request: hostRequest, onChunk: channel }).then(
      (result) => {
        outcome = { text: typeof result === 'string' ? result : '' };
        notify();
      },
      (error: unknown) => {
        outcome = { error: new Error(this.hideKey(errorText(error))) };
        notify();
      },
    );

    let handedOut = 0;
    try {
      for (;;) {
        while (queue.length > 0) {
          const piece = queue.shift() as string;
          handedOut += piece.length;
          yield piece;
        }
        if (outcome) {
          if ('error' in outcome) throw outcome.error;
          if (outcome.text.length > handedOut) yield outcome.text.slice(handedOut);
          return;
        }
        await new Promise<void>((resolve) => {
          wake = resolve;
        });
      }
    } finally {
      channel.close();
    }
  }

  /**
   * Fetches the stream and reads its events here. An idle limit runs from sending and restarts
   * with every block received; leaving the sequence for any reason aborts the request.
   */
  async *streamViaFetch(request: GenerateRequest): Pieces {
    const body = { ...chatBody(request, true), ...this.getExtraBody() };
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let timedOut = false;
    const restartTimer = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        timedOut = true;
        controller.abort();
      }, this.timings.streamIdleMs);
    };
    const stopTimer = () => {
      clearTimeout(timer);
      timer = undefined;
    };
    const timeout = () => new AdapterError('TIMEOUT', STREAM_TIMEOUT_MESSAGE);
    let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;

    try {
      restartTimer();
      let response: Response;
      try {
        response = await fetch(this.getChatCompletionsUrl(), {
          method: 'POST',
          headers: this.buildHeaders(),
          body: JSON.stringify(body),
          signal: controller.signal,
        });
      } catch {
        throw timedOut ? timeout() : new AdapterError('NETWORK_ERROR', '网络请求失败');
      }

      if (!isSuccess(response.status)) {
        stopTimer();
        const text = await response.text().catch(() => '');
        throw this.mapHttpError(response.status, text);
      }

      if (!response.body) {
        stopTimer();
        const text = await response.text().catch(() => '');
        const pieces = this.parseSSELines(text);
        if (pieces.length === 0) {
          throw new AdapterError(
            'EMPTY_RESPONSE',
            text.trim() ? '接口返回了非流式响应，无法解析出内容' : '接口返回了空响应（0 字节）',
          );
        }
        yield* pieces;
        return;
      }

      reader = response.body.getReader();
      const decoder = new TextDecoder('utf-8');
      let buffer = '';
      let contentPieces = 0;
      restartTimer();
      for (;;) {
        let block: ReadableStreamReadResult<Uint8Array>;
        try {
          block = await reader.read();
        } catch {
          throw timedOut
            ? timeout()
            : new AdapterError('CONNECTION_REFUSED', '网络连接中断，生成失败');
        }
        if (block.done) break;
        restartTimer();
        buffer += decoder.decode(block.value, { stream: true });
        const lines = buffer.split('\n');
        buffer = lines.pop() ?? '';
        for (const line of lines) {
          const read = readStreamLine(line);
          if (read.kind === 'error') throw new AdapterError('STREAM_ERROR', this.hideKey(read.message));
          if (read.kind === 'content') {
            contentPieces += 1;
            yield read.text;
          }
        }
      }
      // The unfinished last line, if any, is dropped like the host does.
      if (contentPieces === 0) throw new AdapterError('EMPTY_RESPONSE', NO_STREAM_CONTENT_MESSAGE);
    } finally {
      stopTimer();
      controller.abort();
      reader?.cancel().catch(() => {});
    }
  }

  /** The content pieces of a whole event-stream text. */
  parseSSELines(text: string): string[] {
    const pieces: string[] = [];
    for (const line of text.split('\n')) {
      const read = readStreamLine(line);
      if (read.kind === 'content') pieces.push(read.text);
    }
    return pieces;
  }

  /** One direct request (no extra body, 5-minute limit), handed out in paced slices. */
  async *nonStreamGenerate(request: GenerateRequest): Pieces {
    const body = chatBody(request, false);
    const content = await this.postForContent(
      this.getChatCompletionsUrl(),
      body,
      this.timings.directTimeoutMs,
      DIRECT_FAILURES,
    );
    yield* slices(content, DIRECT_SLICE, this.timings.paceMs);
  }

  async analyzeImage(imageUrl: string, question: string): Promise<string> {
    const body = {
      model: this.config.model,
      messages: [
        { role: 'system', content: IMAGE_ANALYSIS_INSTRUCTION },
        {
          role: 'user',
          content: [
            { type: 'text', text: question },
            { type: 'image_url', image_url: { url: imageUrl, detail: IMAGE_DETAIL } },
          ],
        },
      ],
      stream: false,
      max_tokens: IMAGE_MAX_TOKENS,
    };
    // The provider's own base address, not `getChatCompletionsUrl`.
    return this.postForContent(
      `${this.getEndpoint()}/chat/completions`,
      body,
      this.timings.imageTimeoutMs,
      IMAGE_FAILURES,
    );
  }

  /**
   * One XMLHttpRequest POST whose answer's message text is the result. HTTP error statuses are
   * mapped; the other failures throw the errors of `failures`.
   */
  protected async postForContent(
    url: string,
    body: unknown,
    timeoutMs: number,
    failures: DirectFailures,
  ): Promise<string> {
    let answer;
    try {
      answer = await postJsonXhr(url, this.buildHeaders(), body, timeoutMs);
    } catch (error) {
      const timedOut = error instanceof RequestFailure && error.kind === 'timeout';
      throw timedOut ? failures.timeout() : failures.network();
    }
    if (!isSuccess(answer.status)) throw this.mapHttpError(answer.status, answer.text);
    const parsed = parseJson(answer.text);
    if (parsed === NOT_JSON) throw failures.unreadable();
    const content = messageContent(parsed);
    if (content === undefined) throw failures.empty();
    return content;
  }

  /** The request handed to the host; its key is the one the headers would carry. */
  protected hostRequest(request: GenerateRequest): HostChatRequest {
    const authorization = this.buildHeaders().Authorization;
    return {
      url: this.getChatCompletionsUrl(),
      apiKey: authorization?.startsWith('Bearer ') ? authorization.slice(7) : '',
      model: request.model,
      systemPrompt: request.systemPrompt,
      userPrompt: request.userPrompt,
      temperature: request.temperature,
      maxTokens: request.maxTokens,
      extraBody: this.getExtraBody(),
    };
  }

  /** Text from outside (a provider or the host) with this adapter's key masked. */
  protected hideKey(text: string): string {
    return withoutKey(text, this.config.apiKey);
  }
}
