// Reference-image analysis for a new custom style: which images are taken, what the model is asked,
// and the page's bridge from the selector to the enabled text model.
//
//   <StyleSelector modelSupportsVision={await enabledModelReadsImages()} onAnalyzeImage={analyzeStyleImage} … />
import { createAdapter } from '../ai/factory';
import type { AdapterConfig, ModelAdapter } from '../ai/types';
import { isVisionModel } from '../ai/vision';
import { readEnabledModel } from '../settings/record';

export const styleAnalysisInstruction = [
  '请分析这张参考图片的视觉风格，用中文分条简要描述：',
  '1. 色调与配色',
  '2. 光影与照明',
  '3. 构图与镜头感',
  '4. 材质与质感',
  '5. 整体氛围与适合的题材',
  '最后用两三句话概括，写成可直接用作画面提示词的风格描述。',
].join('\n');

export const STYLE_IMAGE_MAX_BYTES = 10 * 1024 * 1024;
export const NOT_AN_IMAGE = '请选择图片文件（JPG、PNG、WebP 等）';
export const IMAGE_TOO_LARGE = '图片不能超过 10MB';
export const NO_IMAGE_ANALYSIS = '当前模型不支持图片识别，请在设置中启用支持视觉的模型';

/** Why a file cannot be analysed, or null when it can. */
export function styleImageError(file: Pick<File, 'type' | 'size'>): string | null {
  if (!file.type.startsWith('image/')) return NOT_AN_IMAGE;
  if (file.size > STYLE_IMAGE_MAX_BYTES) return IMAGE_TOO_LARGE;
  return null;
}

export interface StyleAnalysisDeps {
  readEnabledModel: () => Promise<AdapterConfig>;
  createAdapter: (config: AdapterConfig) => Partial<ModelAdapter>;
}

const defaultDeps: StyleAnalysisDeps = { readEnabledModel, createAdapter };

/** Whether the enabled text model can look at images; false when none is enabled or it cannot be read. */
export async function enabledModelReadsImages(deps: Pick<StyleAnalysisDeps, 'readEnabledModel'> = defaultDeps): Promise<boolean> {
  try {
    return isVisionModel((await deps.readEnabledModel()).model);
  } catch {
    return false;
  }
}

/** The enabled model's description of an image (a data URL); rejects with the failure's message. */
export async function analyzeStyleImage(
  image: string,
  instruction: string,
  deps: StyleAnalysisDeps = defaultDeps,
): Promise<string> {
  const adapter = deps.createAdapter(await deps.readEnabledModel());
  if (typeof adapter.analyzeImage !== 'function') throw new Error(NO_IMAGE_ANALYSIS);
  return adapter.analyzeImage(image, instruction);
}
