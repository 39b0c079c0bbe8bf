// The request that writes one episode: which part of the source it adapts, the word budget, the
// system prompt, the user prompt with its continuity block, and the limits sent with it. Every
// input is a value (the style's texts, the format text and the duration's budget are looked up
// by the caller), so the texts here can be checked against golden copies.
//
//   const { systemPrompt, userPrompt } = buildEpisodePrompts(input);
//   adapter.generate({ model, temperature: EPISODE_TEMPERATURE, maxTokens: episodeMaxTokens(g), systemPrompt, userPrompt });
import type { DurationProfile } from './durations';
import type { ScriptType, SourceMode } from './records';
import { scriptTypeInfo } from './script-types';
import { firstChars, lastChars } from '../platform/text';

export const EPISODE_TEMPERATURE = 0.7;
/** No episode asks for more tokens than this. */
export const EPISODE_TOKEN_CEILING = 8192;
/** How much of the previous episode's end the next episode reads. */
export const PREVIOUS_TAIL_CHARS = 700;

/** What a duration asks of one episode: its profile, how much source it may read, and its labels. */
export type EpisodeBudget = DurationProfile & {
  /** Source characters per script character. */
  sourceRatio: number;
  /** The duration's own label ("3分钟"), or "" when it has none. */
  label: string;
  /** The label, else the duration in whole minutes ("7分钟"). */
  minutesLabel: string;
};

// The joining texts of the word-budget block, in their places.
export const BUDGET_OVER_LIMIT = ' 字即为失败。其中对白 ';
export const BUDGET_VISUAL = ' 字，动作/场面描写 ';
export const BUDGET_CHAIN_OPEN = ' 拍：';
export const BUDGET_PER_BEAT = '，每拍约 ';
export const BUDGET_HOOK = ' 字，结尾钩子不超过 ';
export const BUDGET_LINE_END = ' 字';
/** The stage chain's texts between the counts, hook first; the turn stage only when it has beats. */
export const STAGE_CHAIN = {
  open: '钩子(',
  development: '拍) → 发展(',
  conflict: '拍) → 高潮/冲突(',
  turn: '拍) → 反转(',
  suspense: '拍) → 悬念(',
  close: '拍)',
} as const;

// The system prompt's style and picture lines.
export const STYLE_HEADING = '\n【视觉风格】';
export const NARRATIVE_LEAD = '叙事指引：';
export const NO_NARRATIVE = '无特殊风格，按常规';
export const ASPECT_LEAD = '\n【画面比例】';

// The user prompt's joining texts.
export const EXPLANATION_CLOSE = '），只改编下方提供的片段。\n\n';
export const WINDOW_OPEN = '字）：\n';
export const REQUEST_EPISODE = '集剧本，字数严格控制在 ';
export const REQUEST_CLOSE = ' 字之间。';
export const REQUEST_WHOLE_OPEN = '请生成第';
export const REQUEST_WHOLE_OF = '集剧本（共 ';
export const REQUEST_WHOLE_WORDS = ' 集），字数严格控制在 ';
export const SOURCE_HEADINGS: Readonly<Record<SourceMode, string>> = { novel: '小说原文', idea: '创意内容' };
export const PREVIOUS_TAIL_HEADING = '【上集结尾（本集从这里接续）】';

const NAMES_PART_HEAD = `【角色连续性 — 硬性约束，违反视为生成失败】
以下角色已在前面剧集中登场，角色名已锁定，你必须原封不动使用：
`;
const NAMES_PART_RULES = `

规则：
- 已有角色名一个字都不能改，不得替换、合并、或用称谓代替代
- 新增角色仅限于剧情必需的新出场人物，且用 **角色名** 标注首次出场
- 禁止把已有角色"改名换姓"当作新角色使用

`;
const TAIL_PART_RULES = `

---上集结尾结束---

本集开头规则：
- 场景/时间/人物从上集结尾处自然延续
- 角色名必须与上集完全一致
- 情节从上集停止处继续推进，禁止倒回、重置、或另起平行宇宙

`;
const ADAPTATION_PRINCIPLES = `【改编原则】
1. 动作描写用【】包裹
2. 对话格式：[人物名]（情绪）台词
3. 去心理描写，用动作/对白表现
4. 每集结尾有钩子（电影除外）
5. 严格按上述格式输出，不要自由发挥格式`;

/** The upper word bound g of an episode. */
export function wordLimit(budget: Pick<EpisodeBudget, 'wordsPerEpisode'>): number {
  return budget.wordsPerEpisode[1];
}

/** The token limit of an episode whose upper word bound is `limit`: 1.8 tokens a character and 300 more. */
export function episodeMaxTokens(limit: number): number {
  return Math.min(EPISODE_TOKEN_CEILING, Math.ceil((limit * 18) / 10) + 300);
}

/** Whether an episode of this type and total adapts its own slice of the source. */
export function usesSlicing(type: ScriptType, total: number): boolean {
  return scriptTypeInfo(type).supportsDuration && total > 1;
}

function sentencesOf(text: string): string[] {
  return text.split(/(?<=[。！？.!?])/).filter((s) => s.trim() !== '');
}

/**
 * The part of `source` that episode `episode` of `total` adapts: its share of the paragraphs (or
 * sentences, for a one-paragraph source), a quarter share of the previous episode's end before it
 * and half a share of the next one's beginning after it, cut to what the budget may read.
 */
export function sliceSourceForEpisode(
  source: string,
  episode: number,
  total: number,
  budget: Pick<EpisodeBudget, 'wordsPerEpisode' | 'sourceRatio'>,
): string {
  if (source.trim() === '' || total <= 1) return source;
  let units = source.split(/\n{2,}/).filter((p) => p.trim() !== '');
  let joiner = '\n\n';
  if (units.length <= 1) {
    const sentences = sentencesOf(source);
    if (sentences.length <= 2 * total) return source;
    units = sentences;
    joiner = '';
  }
  const count = units.length;
  const share = Math.ceil(count / total);
  const start = (episode - 1) * share;
  const end = Math.min(start + Math.ceil((3 * share) / 2), count);
  const begin = Math.max(0, start - Math.floor(share / 4));
  const window = units.slice(begin, end).join(joiner);
  const readable = Math.min(source.length, Math.ceil((wordLimit(budget) * budget.sourceRatio * 3) / 2));
  return firstChars(window, readable);
}

function stageChain({ structure }: Pick<EpisodeBudget, 'structure'>): string {
  const { open, development, conflict, turn, suspense, close } = STAGE_CHAIN;
  const s = structure;
  const turnPart = s.turn === 0 ? '' : `${turn}${s.turn}`;
  return `${open}${s.hook}${development}${s.development}${conflict}${s.conflict}${turnPart}${suspense}${s.suspense}${close}`;
}

/** The word-budget block of the system prompt. */
export function buildWordBudget(budget: EpisodeBudget): string {
  const [u, p] = budget.wordsPerEpisode;
  const [dl, dh] = budget.dialogueWords;
  const [vl, vh] = budget.visualWords;
  const perBeat = Math.round((u + p) / 2 / budget.beats);
  return [
    '【字数硬约束 — 违反视为生成失败】',
    `- 本集目标时长：${budget.minutesLabel}`,
    `- 节奏特征：${budget.rhythmNote}`,
    `- 总字数必须严格在 ${u}—${p} 字之间（含标点符号），超出 ${p}${BUDGET_OVER_LIMIT}${dl}—${dh}${BUDGET_VISUAL}${vl}—${vh} 字`,
    `- 节拍结构：共 ${budget.beats}${BUDGET_CHAIN_OPEN}${stageChain(budget)}${BUDGET_PER_BEAT}${perBeat} 字`,
    `- 单条对白上限：${budget.dialogueMax}${BUDGET_HOOK}${budget.hookWords}${BUDGET_LINE_END}`,
  ].join('\n');
}

/** Everything one episode's request is made from. */
export interface EpisodePromptInput {
  /** 1-based. */
  episode: number;
  /** The project's episode count. */
  total: number;
  /** The whole source text. */
  source: string;
  sourceMode: SourceMode;
  scriptType: ScriptType;
  aspectRatio: string;
  budget: EpisodeBudget;
  /** The style registry's name of the project's style (its default label for none). */
  styleName: string;
  /** The style's narrative text, "" for none. */
  styleNarrative: string;
  /** The screenplay format text of the script type. */
  formatText: string;
  /** Names the episode must keep, oldest first. */
  lockedNames: readonly string[];
  /** The nearest earlier done episode's text, or "". */
  previousText: string;
}

export function buildSystemPrompt(input: EpisodePromptInput): string {
  const [x, g] = input.budget.wordsPerEpisode;
  const sourceWord = input.sourceMode === 'novel' ? '小说' : '创意';
  const narrative = input.styleNarrative ? `${NARRATIVE_LEAD}${input.styleNarrative}` : NO_NARRATIVE;
  return [
    `你是专业编剧AI。将${sourceWord}片段改编为${scriptTypeInfo(input.scriptType).label}剧本的一集。`,
    '',
    '【格式要求 — 必须严格遵守，违反格式视为失败】',
    input.formatText,
    '',
    `${buildWordBudget(input.budget)}${STYLE_HEADING}${input.styleName}`,
    `${narrative}${ASPECT_LEAD}${input.aspectRatio}`,
    '',
    ADAPTATION_PRINCIPLES,
    '',
    '【致命规则 — 违反立即失败】',
    `- 你只生成第${input.episode}集，不是全部剧集`,
    `- 输出必须严格在 ${x}—${g} 字之间，超过 ${g} 字即为失败`,
    '- 只改编提供的片段内容，不概括全剧',
  ].join('\n');
}

/** The locked names and the previous episode's end; empty for episode 1. */
export function buildContinuityBlock(input: Pick<EpisodePromptInput, 'episode' | 'lockedNames' | 'previousText'>): string {
  if (input.episode <= 1) return '';
  let block = '';
  if (input.lockedNames.length > 0) {
    block += `${NAMES_PART_HEAD}${input.lockedNames.map((name) => `- ${name}`).join('\n')}${NAMES_PART_RULES}`;
  }
  if (input.previousText !== '') {
    block += `${PREVIOUS_TAIL_HEADING}\n${lastChars(input.previousText, PREVIOUS_TAIL_CHARS)}${TAIL_PART_RULES}`;
  }
  return block;
}

export function buildUserPrompt(input: EpisodePromptInput): string {
  const { episode: e, total: t, budget } = input;
  const [x, g] = budget.wordsPerEpisode;
  const continuity = buildContinuityBlock(input);
  if (usesSlicing(input.scriptType, t)) {
    const window = sliceSourceForEpisode(input.source, e, t, budget);
    const note =
      e > 1 ? `注意：这集是第${e}集，前面的剧情和角色已经确定，必须延续。场景号从1开始递增（不要继承上一集的场号）。` : '';
    return (
      `【改编说明】\n你要改编的是第 ${e} / ${t} 集（${budget.label}，字数 ${x}-${g}${EXPLANATION_CLOSE}` +
      `${continuity}【源内容片段】（${window.length}${WINDOW_OPEN}${window}\n\n` +
      `请生成第${e}${REQUEST_EPISODE}${x}-${g}${REQUEST_CLOSE}${note}`
    );
  }
  return (
    `【${SOURCE_HEADINGS[input.sourceMode]}】（${input.source.length}字）:\n${input.source}\n\n` +
    `${continuity}${REQUEST_WHOLE_OPEN}${e}${REQUEST_WHOLE_OF}${t}${REQUEST_WHOLE_WORDS}${x}-${g}${REQUEST_CLOSE}`
  );
}

export function buildEpisodePrompts(input: EpisodePromptInput): { systemPrompt: string; userPrompt: string } {
  return { systemPrompt: buildSystemPrompt(input), userPrompt: buildUserPrompt(input) };
}
