// Video prompts of storyboard shots: the video models the page offers, one prompt builder in
// English and one in Chinese, and the bundle that lists a prompt per shot for the chosen model.
//
//   buildVideoPromptBundle({ model: 'seedance2', shots, sceneStyle, aspectRatio: '16:9' }).fullPrompt
//   // "镜头1 (4s):\n少年推门而入, 中景, 推镜 camera, 4s, ..."

import { charLength } from '../platform/text';

export interface VideoModel {
  name: string;
  desc: string;
  features: readonly string[];
}

/** The video models, in the order the page offers them. */
export const videoModels = {
  seedance2: {
    name: 'Seedance 2.0',
    desc: '15 秒叙事分组生成，镜头语言表现力强',
    features: ['15秒分组生成', '多镜头叙事连贯', '复杂运镜支持', '适合叙事性内容'],
  },
  ltx2: {
    name: 'LTX-2',
    desc: 'Lightricks开源模型，适合高质量短视频',
    features: ['开源可本地部署', '生成速度快', '自然语言提示词', '适合快速迭代'],
  },
} as const satisfies Record<string, VideoModel>;

export type VideoModelKey = keyof typeof videoModels;

/** The shot fields the builders read; any of them may be missing. */
export interface VideoPromptShot {
  description?: string;
  dialogue?: string;
  shotType?: string;
  angle?: string;
  movement?: string;
  /** Seconds; 0 counts as absent. */
  duration?: number;
}

export interface VideoPromptEntry {
  shotNumber: number;
  /** The shot's seconds, DEFAULT_SHOT_SECONDS when it has none. */
  duration: number;
  prompt: string;
}

export interface VideoPromptBundle {
  model: string;
  /** Display name of the model; absent for a key the table does not hold. */
  modelName?: string;
  shots: VideoPromptEntry[];
  /** One block per entry, blocks separated by an empty line. */
  fullPrompt: string;
}

export interface VideoPromptBundleRequest {
  model: string;
  shots: readonly VideoPromptShot[];
  sceneStyle: string;
  aspectRatio: string;
}

export const DEFAULT_SHOT_SECONDS = 5;

/** A description longer than this many characters is the whole picture: no dialogue or camera terms. */
const SELF_SUFFICIENT_DESCRIPTION = 50;

const EYE_LEVEL = '平视';
const FIXED_CAMERA = '固定';

/** Opens the English dialogue part, which the builder closes with a double quote. */
export const EN_DIALOGUE_LEAD_IN = 'dialogue: "';
export const ZH_DIALOGUE_LEAD_IN = '台词：';

/** The aspect ratio that gets its own framing phrase besides "1:1". */
export const VERTICAL_ASPECT_RATIO = '9:16';
export const VERTICAL_FRAMING = 'vertical 9:16';
const SQUARE_FRAMING = 'square 1:1';
/** Framing for every other aspect ratio, a missing one included: horizontal, whatever the exact ratio. */
export const DEFAULT_FRAMING = 'landscape frame';

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function seconds(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) && value !== 0 ? value : undefined;
}

interface Wording {
  dialogue: (line: string) => string;
  movement: (movement: string) => string;
  cameraJoiner: string;
  duration: (seconds: number) => string;
  quality: string;
}

const ENGLISH: Wording = {
  dialogue: (line) => `${EN_DIALOGUE_LEAD_IN}${line}"`,
  movement: (movement) => `${movement} camera`,
  cameraJoiner: ', ',
  duration: (n) => `${n}s`,
  quality: 'cinematic 4K',
};

const CHINESE: Wording = {
  dialogue: (line) => `${ZH_DIALOGUE_LEAD_IN}${line}`,
  movement: (movement) => movement,
  cameraJoiner: ' ',
  duration: (n) => `${n}秒`,
  quality: '高质量 电影感',
};

function promptParts(shot: VideoPromptShot, sceneStyle: string, wording: Wording): string[] {
  const parts: string[] = [];
  const description = text(shot.description);
  if (charLength(description) > SELF_SUFFICIENT_DESCRIPTION) {
    parts.push(description);
  } else {
    if (description) parts.push(description);
    const dialogue = text(shot.dialogue);
    if (dialogue) parts.push(wording.dialogue(dialogue));
    const angle = text(shot.angle);
    const movement = text(shot.movement);
    const camera = [
      text(shot.shotType),
      angle === EYE_LEVEL ? '' : angle,
      movement && movement !== FIXED_CAMERA ? wording.movement(movement) : '',
    ].filter(Boolean);
    if (camera.length > 0) parts.push(camera.join(wording.cameraJoiner));
  }
  const duration = seconds(shot.duration);
  if (duration !== undefined) parts.push(wording.duration(duration));
  if (sceneStyle) parts.push(sceneStyle);
  parts.push(wording.quality);
  return parts;
}

function framing(aspectRatio: string): string {
  if (aspectRatio === VERTICAL_ASPECT_RATIO) return VERTICAL_FRAMING;
  if (aspectRatio === '1:1') return SQUARE_FRAMING;
  return DEFAULT_FRAMING;
}

export function buildShotVideoPromptEn(shot: VideoPromptShot, sceneStyle: string, aspectRatio: string): string {
  return [...promptParts(shot, sceneStyle, ENGLISH), framing(aspectRatio)].join(', ');
}

export function buildShotVideoPromptZh(shot: VideoPromptShot, sceneStyle: string): string {
  return promptParts(shot, sceneStyle, CHINESE).join(', ');
}

/** Display name of a model key, undefined for a key the table does not hold. */
export function videoModelName(model: string): string | undefined {
  return Object.hasOwn(videoModels, model) ? videoModels[model as VideoModelKey].name : undefined;
}

/** One prompt per shot, English for seedance2 and Chinese for every other model. */
export function buildVideoPromptBundle(request: VideoPromptBundleRequest): VideoPromptBundle {
  const { model, sceneStyle, aspectRatio } = request;
  const build =
    model === 'seedance2'
      ? (shot: VideoPromptShot) => buildShotVideoPromptEn(shot, sceneStyle, aspectRatio)
      : (shot: VideoPromptShot) => buildShotVideoPromptZh(shot, sceneStyle);
  const shots = request.shots.map((shot, i) => ({
    shotNumber: i + 1,
    duration: seconds(shot.duration) ?? DEFAULT_SHOT_SECONDS,
    prompt: build(shot),
  }));
  const fullPrompt = shots.map((entry) => `镜头${entry.shotNumber} (${entry.duration}s):\n${entry.prompt}`).join('\n\n');
  const modelName = videoModelName(model);
  return { model, ...(modelName === undefined ? {} : { modelName }), shots, fullPrompt };
}
