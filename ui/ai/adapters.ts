// The chat-completion providers: thin kinds of BaseAdapter. All of them stream (the base's
// `generate`); two change one detail.

import { BaseAdapter } from './base-adapter';

export class DeepSeekAdapter extends BaseAdapter {
  override getExtraBody(): Record<string, unknown> {
    return { thinking: { type: 'disabled' } };
  }
}

export class AgnesAdapter extends BaseAdapter {}

export class GlmAdapter extends BaseAdapter {}

export class QwenAdapter extends BaseAdapter {}

export class LongCatAdapter extends BaseAdapter {}

/** Port of the interface's development server, which forwards LM Studio requests. */
export const DEV_SERVER_PORT = '1420';
/** Where LM Studio requests go while the interface is served by the development server. */
export const LMSTUDIO_DEV_PROXY_URL = 'http://localhost:1420/lmstudio/v1/chat/completions';

/** LM Studio's local server takes no key: no request of this adapter carries one. */
export class LmStudioAdapter extends BaseAdapter {
  override buildHeaders(): Record<string, string> {
    return { 'Content-Type': 'application/json' };
  }

  override getChatCompletionsUrl(): string {
    if (typeof location !== 'undefined' && location.port === DEV_SERVER_PORT) {
      return LMSTUDIO_DEV_PROXY_URL;
    }
    return `${this.getEndpoint()}/chat/completions`;
  }
}

export class DoubaoSeedreamAdapter extends BaseAdapter {}

export class QwenImageAdapter extends BaseAdapter {}

export class GptImageAdapter extends BaseAdapter {}

export class SeedanceAdapter extends BaseAdapter {}

export class SeedanceFastAdapter extends BaseAdapter {}
