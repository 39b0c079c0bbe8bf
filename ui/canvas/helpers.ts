// Helpers between the board store and the page: images reduced before they enter a board, the
// style text added to generation prompts, the video models a shot can use and the asset kinds.

import { enabledEntries, enabledModelConfig } from '../settings/record';
import { LOCAL_VIDEO_MODEL, type SelectOption } from './options';
import type { AssetType, Board, TableKey } from './types';

export { enabledModelConfig };

export const MAX_IMAGE_SIDE = 1024;
export const JPEG_QUALITY = 0.85;
/** Drawn under reduced images, so transparent parts do not turn black in the JPEG. */
export const REDUCED_IMAGE_BACKGROUND = '#FFFFFF';

const KEPT_AS_IS = /^data:image\/(svg\+xml|gif)[;,]/i;

/** The reduced size: the longest side at most `longest`, no side below 1 px. */
export function reducedSize(width: number, height: number, longest = MAX_IMAGE_SIDE): { width: number; height: number } {
  const factor = Math.min(1, longest / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

function decode(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('image cannot be decoded'));
    image.src = dataUrl;
  });
}

/**
 * The image as a JPEG data URL of at most `longest` px on its longest side; SVG and GIF data come
 * back unchanged, and so does anything that cannot be decoded or drawn. Never fails.
 */
export async function downscaleImage(dataUrl: string, longest = MAX_IMAGE_SIDE, quality = JPEG_QUALITY): Promise<string> {
  if (KEPT_AS_IS.test(dataUrl)) return dataUrl;
  try {
    const image = await decode(dataUrl);
    if (!image.naturalWidth || !image.naturalHeight) return dataUrl;
    const { width, height } = reducedSize(image.naturalWidth, image.naturalHeight, longest);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return dataUrl;
    context.fillStyle = REDUCED_IMAGE_BACKGROUND;
    context.fillRect(0, 0, width, height);
    context.drawImage(image, 0, 0, width, height);
    const reduced = canvas.toDataURL('image/jpeg', quality);
    return reduced.startsWith('data:image/jpeg') ? reduced : dataUrl;
  } catch {
    return dataUrl;
  }
}

/** A dropped or picked file as a reduced data URL; fails only when the file cannot be read. */
export function readImageFile(file: Blob): Promise<string> {
  return new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('file cannot be read'));
    reader.readAsDataURL(file);
  }).then((dataUrl) => downscaleImage(dataUrl));
}

export const STYLE_NAME_LABEL = '视觉风格: ';
export const STYLE_PROMPT_LABEL = '风格提示词: ';
export const ASPECT_RATIO_LABEL = '画面比例: ';

/** The board's style for generation prompts; "" when it has none. */
export function styleSuffix(board: Pick<Board, 'styleName' | 'stylePrompt' | 'aspectRatio'>): string {
  const parts: string[] = [];
  if (board.styleName) parts.push(STYLE_NAME_LABEL + board.styleName);
  if (board.stylePrompt) parts.push(STYLE_PROMPT_LABEL + board.stylePrompt);
  if (board.aspectRatio) parts.push(ASPECT_RATIO_LABEL + board.aspectRatio);
  return parts.join('; ');
}

export const LOCAL_VIDEO_MODEL_LABEL = '本地 K4 (MiniMax-K4)';
export const CLOUD_MODEL_SUFFIX = '（云端）';

/** The local service first, then each enabled cloud video model of the settings, in their order. */
export function videoModelOptions(entries: () => { id: string; name: string }[] = () => enabledEntries('videoModels')): SelectOption[] {
  const options: SelectOption[] = [{ value: LOCAL_VIDEO_MODEL, label: LOCAL_VIDEO_MODEL_LABEL }];
  let enabled: { id: string; name: string }[] = [];
  try {
    enabled = entries();
  } catch {
    // An unreadable record has no enabled model.
  }
  for (const { id, name } of enabled) options.push({ value: id, label: (name || id) + CLOUD_MODEL_SUFFIX });
  return options;
}

export interface AssetKind {
  type: AssetType;
  label: string;
  color: string;
}

export const ASSET_KINDS: Readonly<Record<TableKey, AssetKind>> = {
  characters: { type: 'character', label: '人物', color: '#3B82F6' },
  scenes: { type: 'scene', label: '场景', color: '#10B981' },
  props: { type: 'prop', label: '道具', color: '#F59E0B' },
};

/** The table's label, or the key itself for a table without one. */
export function tableLabel(key: string): string {
  return Object.hasOwn(ASSET_KINDS, key) ? ASSET_KINDS[key as TableKey].label : key;
}

export function tableColor(key: string): string {
  return Object.hasOwn(ASSET_KINDS, key) ? ASSET_KINDS[key as TableKey].color : '#8B8FA3';
}
