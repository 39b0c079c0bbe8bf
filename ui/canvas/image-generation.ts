// Image generation of the asset tables: an asset's prompt (with the board's style) goes to the
// enabled image model as a chat completion, and the first image address of the reply becomes the
// asset's image. Generations run side by side, each writing only its own asset, found by id on
// the board as it stands when the result arrives; an asset already generating is not started
// again. "⚡ 全部生图" runs every unfinished asset of the open episode, one after another.
//
//   await imageGeneration.onGenerateImage('characters', 0);
//   await imageGeneration.generateAllImages();

import type { EnabledModelConfig } from '../settings/record';
import { itemIndex, type ItemRef } from './board';
import { canvasStore, type CanvasStore } from './canvas-store';
import { completeText, excerpt, failureMessage, withStyle, type AdapterFactory } from './generation-common';
import { enabledModelConfig } from './helpers';
import { imageAddress } from './reply-address';
import { TABLE_KEYS, type Asset, type TableKey } from './types';

export const IMAGE_MAX_TOKENS = 4096;
export const NO_IMAGE_MODEL_LOG = '❌ 没有启用的图片模型，请先到「设置」中启用一个图片生成模型';
export const NO_IMAGE_ADDRESS = '模型回复中没有图片地址';

export const imageStartLog = (model: string, asset: string) => `⏳ 正在用 ${model} 生成 ${asset}`;
export const imageReplyLog = (asset: string, reply: string) => `📨 ${asset} 的模型回复：${excerpt(reply, 300)}`;
export const imageDoneLog = (asset: string) => `✅ ${asset} 图片已生成`;
export const imageMissingLog = (asset: string, reply: string) =>
  `⚠️ ${asset}：${NO_IMAGE_ADDRESS}，回复开头：${excerpt(reply, 500)}`;
export const imageFailedLog = (asset: string, message: string) => `❌ ${asset} 生图失败：${message}`;

type AssetRef = Extract<ItemRef, { kind: 'asset' }>;

export type ImageStore = Pick<CanvasStore, 'getState' | 'activeItemRef' | 'activeEpisode' | 'updateItem' | 'setGenLog'>;

export interface ImageGenerationDeps {
  store: ImageStore;
  imageModel(): Promise<EnabledModelConfig | null>;
  createAdapter?: AdapterFactory;
}

const refKey = (ref: AssetRef) => JSON.stringify([ref.boardId, ref.episodeId, ref.table, ref.id]);

export function createImageGeneration(deps: ImageGenerationDeps) {
  const { store } = deps;
  // Assets whose generation has begun and not ended, also while the model settings are read.
  const running = new Set<string>();

  function assetOf(ref: AssetRef): Asset | null {
    const board = store.getState().boards.find((b) => b.id === ref.boardId);
    const index = board ? itemIndex(board, ref) : -1;
    return index < 0 ? null : board!.episodes.find((e) => e.id === ref.episodeId)!.assets[ref.table][index];
  }

  /** Generates the image of the asset `ref` names; resolves when its reply has been handled. */
  async function generate(ref: AssetRef): Promise<void> {
    const key = refKey(ref);
    const start = assetOf(ref);
    if (!start || start.mediaStatus === 'generating' || running.has(key)) return;
    running.add(key);
    try {
      const model = await deps.imageModel().catch(() => null);
      if (!model) {
        store.setGenLog(NO_IMAGE_MODEL_LOG);
        return;
      }
      const asset = assetOf(ref);
      const board = store.getState().boards.find((b) => b.id === ref.boardId);
      if (!asset || !board) return;
      store.setGenLog(imageStartLog(model.name, asset.name));
      store.updateItem(ref, { mediaStatus: 'generating', mediaError: undefined });
      try {
        const reply = await completeText(model, withStyle(asset.prompt, board), IMAGE_MAX_TOKENS, deps.createAdapter);
        store.setGenLog(imageReplyLog(asset.name, reply));
        const address = imageAddress(reply);
        if (address) {
          store.updateItem(ref, { mediaStatus: 'done', mediaUrl: address, mediaError: undefined });
          store.setGenLog(imageDoneLog(asset.name));
        } else {
          store.updateItem(ref, { mediaStatus: 'failed', mediaError: NO_IMAGE_ADDRESS });
          store.setGenLog(imageMissingLog(asset.name, reply));
        }
      } catch (error) {
        const message = failureMessage(error);
        store.updateItem(ref, { mediaStatus: 'failed', mediaError: message });
        store.setGenLog(imageFailedLog(asset.name, message));
      }
    } finally {
      running.delete(key);
    }
  }

  return {
    /** Asset `index` of table `tableType` of the open episode; nothing without one. */
    onGenerateImage(tableType: TableKey, index: number): Promise<void> {
      const ref = store.activeItemRef('asset', index, tableType) as AssetRef | null;
      return ref ? generate(ref) : Promise.resolve();
    },

    /** Every asset of the open episode that has no image yet, table by table, one at a time. */
    async generateAllImages(): Promise<void> {
      const episode = store.activeEpisode();
      if (!episode) return;
      const refs: AssetRef[] = [];
      for (const table of TABLE_KEYS) {
        episode.assets[table].forEach((asset, i) => {
          if (asset.mediaStatus === 'done') return;
          const ref = store.activeItemRef('asset', i, table) as AssetRef | null;
          if (ref) refs.push(ref);
        });
      }
      for (const ref of refs) await generate(ref);
    },
  };
}

export type ImageGeneration = ReturnType<typeof createImageGeneration>;

export const imageGeneration: ImageGeneration = createImageGeneration({
  store: canvasStore,
  imageModel: () => enabledModelConfig('imageModels'),
});
