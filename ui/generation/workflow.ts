// The video workflow: the host's exported template with the director node's inputs and the seeds
// filled in for one job.

import { invoke, isDesktopShell } from '../platform/bridge';
import { folderArgs } from './service';

export const DIRECTOR_CLASS = 'RIV4EvirevazidEzedavur';
export const MAX_REFERENCES = 9;
export const DEFAULT_ASPECT_LABEL = '16:9 横屏';
export const NOT_DESKTOP_TEMPLATE = '加载 K4 工作流模板需要在桌面应用中运行';
export const NO_DIRECTOR_NODE = `工作流模板中未找到 ${DIRECTOR_CLASS} 节点，请确认模板是「砚舟V4oru工作流」的 API 格式导出`;

/** Director node input names. */
export const DIRECTOR_INPUTS = {
  mode: 'mode',
  duration: 'duration_seconds',
  aspect: 'aspect_ratio',
  refSize: 'ref_image_size',
  references: 'references_json',
  megapixels: 'output_megapixels',
  multiple: 'resolution_multiple',
  extra: 'extra_prompt',
} as const;

/** Sampling nodes of the workflow and the input that holds their seed. */
export const SEED_INPUTS: Readonly<Record<string, string>> = {
  KSampler: 'seed',
  KSamplerAdvanced: 'noise_seed',
  RandomNoise: 'noise_seed',
};

export interface VideoJobRequest {
  prompt: string;
  reference_images?: string[];
  duration?: number;
  aspect_ratio?: string;
  output_megapixels?: number | null;
  seed?: number;
}

export interface WorkflowNode {
  class_type?: unknown;
  inputs?: Record<string, unknown>;
  [key: string]: unknown;
}

export type Workflow = Record<string, WorkflowNode>;

/** Seconds of the job: 5 when absent or 0, then held to 4..15. */
export function clampDuration(duration: number | null | undefined): number {
  const seconds = typeof duration === 'number' && Number.isFinite(duration) && duration !== 0 ? duration : 5;
  return Math.min(15, Math.max(4, seconds));
}

/** The director node's references input: the uploaded files in order with the job prompt. */
export function itemsText(prompt: string, files: string[], duration: number, now = Date.now()): string {
  return JSON.stringify({
    version: 1,
    globalPrompt: '',
    allReferencePrompt: prompt,
    gridImage: null,
    items: files.map((file, index) => ({
      id: `item_${now}_${index}`,
      kind: 'image',
      file,
      name: `参考图${index + 1}`,
      start: 0,
      duration,
      prompt: '',
      sound: '',
    })),
  });
}

export function chooseSeed(seed: number | null | undefined, random = Math.random()): number {
  if (typeof seed === 'number' && Number.isInteger(seed) && seed >= 0) return seed;
  return Math.floor(random * 2 ** 31);
}

/** Parses the host's template text; it must be an API-format workflow object. */
export function parseTemplate(text: string): Workflow {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    throw new Error(`K4 工作流模板不是有效的 JSON: ${(error as Error).message}`);
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    throw new Error('K4 工作流模板不是 API 格式的工作流（应为节点 id 到节点的对象）');
  }
  return parsed as Workflow;
}

/** The template of the service folder `comfyDir`; null lets the host look for the folder. */
export async function loadTemplate(comfyDir: string | null): Promise<Workflow> {
  if (!isDesktopShell()) throw new Error(NOT_DESKTOP_TEMPLATE);
  return parseTemplate(await invoke<string>('read_k4_workflow_template', folderArgs(comfyDir)));
}

/**
 * A copy of `template` with the director node set up for `request` and its uploaded `files`, and
 * every sampling node seeded. The template itself is left as it was.
 */
export function fillWorkflow(
  template: Workflow,
  request: VideoJobRequest,
  files: string[],
  options: { now?: number; random?: number } = {},
): Workflow {
  const workflow = structuredClone(template);
  const director = Object.values(workflow).find(
    (node) => typeof node === 'object' && node !== null && node.class_type === DIRECTOR_CLASS,
  );
  if (!director) throw new Error(NO_DIRECTOR_NODE);
  const duration = clampDuration(request.duration);
  const inputs = (director.inputs ??= {});
  inputs[DIRECTOR_INPUTS.mode] = '全能参考';
  inputs[DIRECTOR_INPUTS.duration] = duration;
  inputs[DIRECTOR_INPUTS.aspect] = request.aspect_ratio || DEFAULT_ASPECT_LABEL;
  inputs[DIRECTOR_INPUTS.refSize] = '匹配输出（推荐）';
  inputs[DIRECTOR_INPUTS.references] = itemsText(request.prompt ?? '', files, duration, options.now);
  inputs[DIRECTOR_INPUTS.megapixels] = request.output_megapixels ?? 0.5;
  inputs[DIRECTOR_INPUTS.multiple] = 32;
  inputs[DIRECTOR_INPUTS.extra] = '';

  const seed = chooseSeed(request.seed, options.random);
  for (const node of Object.values(workflow)) {
    const kind = node?.class_type;
    const input = typeof kind === 'string' && Object.hasOwn(SEED_INPUTS, kind) ? SEED_INPUTS[kind] : undefined;
    if (input) (node.inputs ??= {})[input] = seed;
  }
  return workflow;
}
