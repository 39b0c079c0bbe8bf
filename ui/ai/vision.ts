// Whether a model can look at images, decided from its name alone.

const VISION_KEYWORDS: readonly string[] = [
  'vision',
  'vl',
  '4v',
  '4o',
  'multimodal',
  'gpt-4-turbo',
  'gpt-4o',
  'claude-4',
  'gemini',
  'cogvlm',
  'qwen-vl',
  'internvl',
  'pixtral',
  'moondream',
  'gemma3',
  // Further families that read images and whose names none of the above catch.
  'llava',
  'minicpm-v',
  'claude-3',
  'gpt-4.1',
  'gpt-5',
  'llama-4',
  'qvq',
  'paligemma',
  'molmo',
];

/** True when the lower-cased name contains one of the vision keywords anywhere. */
export function isVisionModel(model: string | null | undefined): boolean {
  if (!model) return false;
  const name = model.toLowerCase();
  return VISION_KEYWORDS.some((keyword) => name.includes(keyword));
}
