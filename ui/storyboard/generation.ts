// What a storyboard run sends and shows: the form (15-second groups for comic scripts, a table of
// shots for every other type), the two prompts of each form, the continuation of a paused run,
// the token limit, and the progress texts of the episode.
//
//   const form = formOf(project.output);                 // 'group' | 'table'
//   const { systemPrompt, userPrompt } = runPrompts(project, episode, styles, previousAnswer);
import { planShots, segmentBeats, type ShotPlan } from './beats';
import { buildStoryboardSystemPrompt, buildStoryboardUserPrompt } from './prompt';
import type { StoredScriptOutput, StoryboardEpisode, StoryboardProject } from './records';
import type { StoryboardForm } from './stream-parse';

export interface StoryboardType {
  label: string;
  desc: string;
}

export const storyboardTypes = {
  movie: { label: '电影', desc: '电影级分镜' },
  tv: { label: '电视剧', desc: '电视剧分镜' },
  short: { label: '短剧', desc: '竖屏短剧分镜' },
  comic: { label: '漫剧', desc: 'AI 漫剧视频分镜' },
} as const satisfies Record<string, StoryboardType>;

/** The type's entry, the movie entry for a type the table lacks. */
export function storyboardType(scriptType: string): StoryboardType {
  return Object.hasOwn(storyboardTypes, scriptType)
    ? storyboardTypes[scriptType as keyof typeof storyboardTypes]
    : storyboardTypes.movie;
}

/** The label a project row shows: 漫剧 for every type but movie, tv and short. */
export function projectTypeLabel(scriptType: string): string {
  return scriptType === 'movie' || scriptType === 'tv' || scriptType === 'short'
    ? storyboardTypes[scriptType].label
    : storyboardTypes.comic.label;
}

export function formOf(output: Pick<StoredScriptOutput, 'scriptType'>): StoryboardForm {
  return output.scriptType === 'comic' ? 'group' : 'table';
}

export const TEMPERATURE = 0.7;
/** The `model` of the group form's prompt options; the builder does not use it. */
export const PROMPT_MODEL = 'seedance2';

export function maxTokensFor(form: StoryboardForm, duration: number): number {
  if (form === 'group') return 8192;
  if (duration <= 120) return 4096;
  if (duration <= 180) return 6144;
  if (duration <= 240) return 8192;
  return 10240;
}

/** The texts a run takes from the project's style. */
export interface RunStyle {
  name: string;
  prompt: string;
  character: string;
  scene: string;
  is2D: boolean;
}

export interface StyleLookup {
  getStyleName(id: string | null): string;
  getStylePrompt(id: string | null): string;
  getStyleCharacter(id: string | null): string;
  getStyleScene(id: string | null): string;
  getStyleProp(id: string | null): string;
  isStyle2D(id: string | null): boolean;
}

export function runStyle(styleId: string | null, styles: StyleLookup): RunStyle {
  return {
    name: styles.getStyleName(styleId),
    prompt: styles.getStylePrompt(styleId),
    character: styles.getStyleCharacter(styleId),
    scene: styles.getStyleScene(styleId),
    is2D: Boolean(styleId) && styles.isStyle2D(styleId),
  };
}

/** Before the aspect ratio in the table form's system prompt. */
export const RATIO_LABEL = ', 画面比例: ';

export function tableSystemPrompt(output: StoredScriptOutput, style: RunStyle): string {
  const type = storyboardType(output.scriptType).label;
  const stylePart = style.prompt ? `, 风格视觉: ${style.prompt}` : '';
  return (
    `你是专业分镜师。将剧本拆分为标准分镜脚本。【输入参数】剧本类型: ${type}${RATIO_LABEL}${output.aspectRatio}, ` +
    `视觉风格: ${style.name}${stylePart}。【格式】镜头号 | 景别 | 角度 | 运镜 | 时长(s) | 画面描述(不少于30字) | 台词 | 备注。` +
    '【规则】画面描述需包含场景环境+人物动作+环境细节; 台词必须来自剧本; 景别丰富变化; 运镜合理; 风格一致; 每镜有实质内容。'
  );
}

export function tableUserPrompt(content: string): string {
  return `请将以下剧本转换为详细分镜脚本:\n\n${content}\n\n格式: 镜头号 | 景别 | 角度 | 运镜 | 时长(s) | 画面描述 | 台词 | 备注`;
}

export const CONTINUATION =
  '\n\n【续写指令】以上是之前已生成的分镜内容。请从停止处继续，不要重复已生成的分镜组。继续按格式输出剩余部分。';

export interface RunPrompts {
  systemPrompt: string;
  userPrompt: string;
  /** The group form's plan; null for the table form. */
  plan: ShotPlan | null;
}

/** The prompts of a run of `episode`; `previous` is the answer a paused run had received ("" for none). */
export function runPrompts(
  project: Pick<StoryboardProject, 'output' | 'episodes'>,
  episode: Pick<StoryboardEpisode, 'id' | 'content' | 'duration'>,
  form: StoryboardForm,
  style: RunStyle,
  previous: string,
): RunPrompts {
  let prompts: RunPrompts;
  if (form === 'group') {
    const plan = planShots(episode.duration, style.is2D);
    const position = project.episodes.findIndex((e) => e.id === episode.id);
    const systemPrompt = buildStoryboardSystemPrompt(
      {
        episodeNumber: position + 1,
        totalEpisodes: project.episodes.length,
        episodeDuration: episode.duration,
        styleName: style.name,
        stylePrompt: style.prompt,
        characterStyle: style.character,
        sceneStyle: style.scene,
        propStyle: '',
        aspectRatio: project.output.aspectRatio,
        is2D: style.is2D,
        model: PROMPT_MODEL,
      },
      plan,
    );
    prompts = { systemPrompt, userPrompt: buildStoryboardUserPrompt(segmentBeats(episode.content), plan, episode.content), plan };
  } else {
    prompts = { systemPrompt: tableSystemPrompt(project.output, style), userPrompt: tableUserPrompt(episode.content), plan: null };
  }
  if (previous !== '') prompts.userPrompt = `${prompts.userPrompt}\n\n${previous}${CONTINUATION}`;
  return prompts;
}

export const STARTING = '正在准备生成...';
export const FAILED = '生成失败';

/** While the answer streams in. */
export function streamingProgress(count: number, plan: ShotPlan | null): string {
  return plan ? `生成中：计划 ${plan.groupCount}组 · 已解析 ${count}镜头` : `生成中：已解析 ${count}镜头`;
}

export function pausedProgress(count: number): string {
  return `已暂停(${count}组)`;
}

/**
 * After the answer ended. A group-form answer with fewer groups than planned says both counts, so
 * that an answer cut short does not look finished.
 */
export function finishedProgress(count: number, plan: ShotPlan | null): string {
  const done = `生成完成：${count}组`;
  return plan && count < plan.groupCount ? `${done}（计划 ${plan.groupCount} 组，回答可能不完整）` : done;
}
