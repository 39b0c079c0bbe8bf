// The texts of the capacity dialog, which compares the episodes planned for an uploaded source
// with the count the duration's budget recommends, before the run starts.

export interface CapacityFacts {
  /** Length of the uploaded source. */
  sourceLength: number;
  /** The user's episode count C. */
  count: number;
  /** The recommended count R. */
  recommended: number;
  /** Whether the check passed. */
  valid: boolean;
  /** The duration's label D. */
  durationLabel: string;
  /** The 1-episode word range of the duration. */
  wordsPerEpisode: readonly [number, number];
  dialogueMax: number;
  hookWords: number;
  sourceRatio: number;
}

export type PlanTone = 'match' | 'fine' | 'alarm';

export interface CapacityRow {
  label: string;
  value: string;
  tone?: PlanTone;
}

export interface CapacityChoice {
  count: number;
  caption: string;
  line: string;
}

export interface CapacityTexts {
  rows: CapacityRow[];
  note: string;
  choices: CapacityChoice[];
}

export const CAPACITY_TITLE = '⚙ 集数与时长适配评估';
export const CAPACITY_SUBTITLE = '根据源内容长度与单集时长，检查计划集数能否容纳全部情节';

/** The per-episode target T: the middle of the 1-episode word range. */
export function targetWords(range: readonly [number, number]): number {
  return Math.round((range[0] + range[1]) / 2);
}

export function capacityTexts(f: CapacityFacts): CapacityTexts {
  const t = targetWords(f.wordsPerEpisode);
  const d = f.durationLabel;
  const same = f.count === f.recommended;
  const tone: PlanTone = !f.valid ? 'alarm' : same ? 'match' : 'fine';
  const note = !f.valid
    ? `⚠ 源内容与计划集数不匹配。无论选哪个方案，AI 都会按 ${t} 字/集硬上限生成——选方案B可能导致情节严重裁切。`
    : same
      ? `✅ 用户配置与算法推荐一致。AI 将严格按 ${t} 字/集生成。`
      : `ℹ 用户配置在可接受范围内。AI 将严格按 ${t} 字/集生成。`;
  const choices: CapacityChoice[] = [
    {
      count: f.recommended,
      caption: `方案A：采用系统推荐 — ${f.recommended} 集 × ${d}`,
      line: `按 ${t} 字/集上限生成，字数严格控制不超限`,
    },
  ];
  if (!same) {
    choices.push({
      count: f.count,
      caption: `方案B：保持我的设置 — ${f.count} 集 × ${d}`,
      line: `AI 按每集 ${t} 字上限强行裁剪内容，可能丢失情节`,
    });
  }
  return {
    rows: [
      { label: '源内容字数', value: `${f.sourceLength} 字` },
      { label: '单集时长', value: `${d}（严格上限 ${t} 字/集）` },
      { label: '算法基准', value: `300字/分钟 · 中文配音 4字/秒 · 对白≤${f.dialogueMax}字 · 钩子≤${f.hookWords}字` },
      { label: '改编压缩比', value: `源内容约 ${f.sourceRatio} 字改编为剧本 1 字（${f.sourceRatio}:1）` },
      { label: '用户方案', value: `${f.count} 集 × ${d}（约 ${f.count * t} 字）`, tone },
      {
        label: same ? '系统推荐（与用户方案一致）' : '系统推荐',
        value: `${f.recommended} 集 × ${d}（约 ${f.recommended * t} 字）`,
      },
    ],
    note,
    choices,
  };
}
