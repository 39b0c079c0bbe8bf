// A local Ollama server, spoken to in its own API directly from the interface: no host, no key,
// no streaming.

import { IMAGE_ANALYSIS_INSTRUCTION } from './base-adapter';
import { AdapterError } from './errors';
import { isObject, nonEmptyText } from './sse';
import { isHttpUrl, isSuccess, slices } from './transport';
import type { AdapterConfig, GenerateRequest, ModelAdapter } from './types';

export const INVALID_OLLAMA_ENDPOINT = '无效的 Ollama 地址';
const OLLAMA_CHAT_PATH = '/api/chat';
const OLLAMA_SLICE = 50;
const IMAGE_MAX_TOKENS = 2048;
// Ollama takes images as bare base64; only a plain "data:image/<type>;base64," prefix is removed.
const DATA_IMAGE_PREFIX = /^data:image\/\w+;base64,/;

function replyContent(answer: unknown): string | undefined {
  return isObject(answer) && isObject(answer.message)
    ? nonEmptyText(answer.message.content)
    : undefined;
}

export class OllamaClient implements ModelAdapter {
  private readonly config: AdapterConfig;

  constructor(config: AdapterConfig) {
    this.config = config;
  }

  getName(): string {
    return this.config.name;
  }

  getApiUrl(): string {
    return `${this.config.endpoint}${OLLAMA_CHAT_PATH}`;
  }

  async *generate(request: GenerateRequest): AsyncGenerator<string, void, undefined> {
    if (!isHttpUrl(this.config.endpoint)) {
      throw new AdapterError('INVALID_ENDPOINT', INVALID_OLLAMA_ENDPOINT);
    }
    const response = await this.post({
      model: request.model,
      messages: [
        { role: 'system', content: request.systemPrompt },
        { role: 'user', content: request.userPrompt },
      ],
      stream: false,
      options: { temperature: request.temperature, num_predict: request.maxTokens },
    });
    if (!isSuccess(response.status)) {
      throw new AdapterError('HTTP_ERROR', `Ollama 请求失败：HTTP ${response.status}`);
    }
    const content = replyContent(await response.json());
    if (content === undefined) throw new AdapterError('UNKNOWN', 'Ollama 未返回任何内容');
    yield* slices(content, OLLAMA_SLICE, 0);
  }

  async analyzeImage(imageUrl: string, question: string): Promise<string> {
    if (!isHttpUrl(this.config.endpoint)) throw new Error(INVALID_OLLAMA_ENDPOINT);
    const response = await this.post({
      model: this.config.model,
      stream: false,
      messages: [
        { role: 'system', content: IMAGE_ANALYSIS_INSTRUCTION },
        { role: 'user', content: question, images: [imageUrl.replace(DATA_IMAGE_PREFIX, '')] },
      ],
      options: { num_predict: IMAGE_MAX_TOKENS },
    });
    if (!isSuccess(response.status)) {
      throw new Error(`Ollama 图片分析失败：HTTP ${response.status}`);
    }
    const content = replyContent(await response.json());
    if (content === undefined) {
      throw new Error('Ollama 未返回图片分析内容，该模型可能不支持多模态');
    }
    return content;
  }

  // Only the content type: a key in the configuration is never sent to a local server.
  private post(body: unknown): Promise<Response> {
    return fetch(this.getApiUrl(), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  }
}
