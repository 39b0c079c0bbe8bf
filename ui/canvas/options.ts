// The option tables of video generation on the canvas: aspect ratios with the labels the local
// service's director node accepts, output sizes in megapixels, and each video model's durations.

import { DEFAULT_ASPECT_LABEL } from '../generation/workflow';

export interface SelectOption<V extends string | number = string> {
  value: V;
  label: string;
}

export const LOCAL_VIDEO_MODEL = 'k4-local';

/** The director node's aspect labels: its `aspect_ratio` input takes exactly these texts. */
export const WORKFLOW_ASPECT_LABELS: Readonly<Record<string, string>> = {
  '16:9': DEFAULT_ASPECT_LABEL,
  '9:16': '9:16 竖屏',
  '4:3': '4:3 横屏',
  '3:4': '3:4 竖屏',
  '1:1': '1:1 方形',
  '21:9': '21:9 超宽屏',
};
/** The label of a ratio without one of its own. */
export const FALLBACK_WORKFLOW_ASPECT_LABEL = DEFAULT_ASPECT_LABEL;

export const ASPECT_RATIO_OPTIONS: readonly SelectOption[] = [
  { value: '16:9', label: WORKFLOW_ASPECT_LABELS['16:9'] },
  { value: '9:16', label: WORKFLOW_ASPECT_LABELS['9:16'] },
  { value: '4:3', label: '4:3' },
  { value: '3:4', label: '3:4' },
  { value: '1:1', label: '1:1 方形' },
  { value: '21:9', label: '21:9 超宽' },
];
export const DEFAULT_ASPECT_RATIO = '16:9';

const ASPECT_VALUES = new Set(ASPECT_RATIO_OPTIONS.map((o) => o.value));

/** One of the six ratios: full-width colons read as ":", surrounding space is ignored. */
export function normalizeAspectRatio(value: string | null | undefined): string {
  const ratio = typeof value === 'string' ? value.replaceAll('：', ':').trim() : '';
  return ASPECT_VALUES.has(ratio) ? ratio : DEFAULT_ASPECT_RATIO;
}

/** The text the local service's workflow takes for a ratio. */
export function aspectWorkflowLabel(value: string | null | undefined): string {
  const ratio = normalizeAspectRatio(value);
  return Object.hasOwn(WORKFLOW_ASPECT_LABELS, ratio) ? WORKFLOW_ASPECT_LABELS[ratio] : FALLBACK_WORKFLOW_ASPECT_LABEL;
}

const MEGAPIXEL_STEPS = ['0.2', '0.3', '0.4', '0.5', '0.6', '0.7', '0.8', '0.9', '0.98', '1.0', '1.2', '1.5', '1.8', '2.0'];

export const MEGAPIXEL_OPTIONS: readonly SelectOption[] = MEGAPIXEL_STEPS.map((value) => ({ value, label: `${value} MP` }));
/** The output size of a shot that has not chosen one; also what an unusable size reads as. */
export const DEFAULT_MEGAPIXELS = '0.5';
const FALLBACK_MEGAPIXELS = 0.5;
const MEGAPIXEL_RANGE = { min: 0.1, max: 16 };

export const defaultMegapixels = (): string => DEFAULT_MEGAPIXELS;

export function isMegapixelStep(value: unknown): value is string {
  return typeof value === 'string' && MEGAPIXEL_STEPS.includes(value);
}

/** The size as a number within 0.1 to 16 megapixels, else 0.5. */
export function parseMegapixels(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) && n >= MEGAPIXEL_RANGE.min && n <= MEGAPIXEL_RANGE.max ? n : FALLBACK_MEGAPIXELS;
}

const seconds = (values: number[]): SelectOption<number>[] => values.map((value) => ({ value, label: `${value} 秒` }));

const DURATIONS: Readonly<Record<string, { options: SelectOption<number>[]; default: number }>> = {
  [LOCAL_VIDEO_MODEL]: { options: seconds([4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]), default: 5 },
  seedance: { options: seconds([5, 10, 15]), default: 5 },
  'seedance-fast': { options: seconds([5, 10, 15]), default: 5 },
};
const OTHER_MODEL_DURATIONS = seconds([5]);
const FALLBACK_DURATION = 5;

export function durationOptionsFor(modelId: string | null | undefined): SelectOption<number>[] {
  return modelId && Object.hasOwn(DURATIONS, modelId) ? DURATIONS[modelId].options : OTHER_MODEL_DURATIONS;
}

export function defaultDurationFor(modelId: string | null | undefined): number {
  if (modelId && Object.hasOwn(DURATIONS, modelId)) return DURATIONS[modelId].default;
  return OTHER_MODEL_DURATIONS[0]?.value ?? FALLBACK_DURATION;
}

/** The duration a shot shows: its own when the options offer it, else the first option, else 5. */
export function shownDuration(duration: unknown, options: readonly SelectOption<number>[]): number {
  if (typeof duration === 'number' && options.some((o) => o.value === duration)) return duration;
  return options[0]?.value ?? FALLBACK_DURATION;
}
