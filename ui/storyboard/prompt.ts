// The two prompts of a group-form storyboard run: the system prompt (global rules, the episode's
// inputs, the camera rules and avoid lists, and an output template of two example groups that the
// model copies field for field) and the user prompt (the episode's beats, the shot requirements and
// the screenplay). The template's field names, order and punctuation are what the storyboard
// page's group parser reads back, so `exampleGroupLines` is exported for its tests.
//
//   const plan = planShots(episode.duration, is2D);
//   const system = buildStoryboardSystemPrompt(options, plan);
//   const user = buildStoryboardUserPrompt(segmentBeats(episode.content), plan, episode.content);

import type { Beat, ShotPlan } from './beats';
import { GROUP_SECONDS } from './beats';
import { formatCameraAvoid, formatCameraRules } from './camera';

export interface StoryboardPromptOptions {
  /** 1-based position of the episode; not part of the text. */
  episodeNumber: number;
  /** Not part of the text. */
  totalEpisodes: number;
  /** Seconds. */
  episodeDuration: number;
  /** Names the style in the inputs, labels the example groups and closes the rules. */
  styleName: string;
  /** "" when none; not part of the text. */
  stylePrompt: string;
  /** "" when none; not part of the text. */
  characterStyle: string;
  /** "" when none; its input line is left out then. */
  sceneStyle: string;
  /** The page passes ""; not part of the text. */
  propStyle: string;
  /** Such as 16:9. */
  aspectRatio: string;
  /** The chosen style belongs to the 2d category. */
  is2D: boolean;
  /** A fixed value set by the page; not part of the text. */
  model: string;
}

/**
 * Label of the example group headers when the style name gives none. The header's label may hold
 * no colon or line break (the parser ends it at the first colon and skips a group whose header
 * does not parse), so those are taken out of the style name; a name of nothing else falls back
 * to this.
 */
export const FALLBACK_GROUP_LABEL = '分镜';

/**
 * The label of the example group headers: the style name, the same field that decides whether the
 * closing style rule is written.
 */
export function groupLabel(styleName: string): string {
  const label = styleName.replace(/[\r\n：:]+/g, ' ').replace(/ {2,}/g, ' ').trim();
  return label === '' ? FALLBACK_GROUP_LABEL : label;
}

const TIMELINE_TEMPLATE_TAIL = '[运镜类型]画面动作描述 (音效:环境音，动作音) (台词:【角色名】台词内容，语气)';

/** Both example groups show the same four timeline lines, spans held by X, Y and Z. */
const EXAMPLE_TIMELINE = ['0-X', 'X-Y', 'Y-Z', 'Z-15'].map((span) => `${span}秒${TIMELINE_TEMPLATE_TAIL}`);

/**
 * The two example groups of the output template, from the first header through the empty line
 * after the second group's "---". The timeline spans hold the placeholders X, Y and Z; everything
 * but the label is the same for every request.
 */
export function exampleGroupLines(styleName: string): string[] {
  const label = groupLabel(styleName);
  return [
    `第1组·15秒-${label}：`,
    '镜头1一开场锚定(建立时空与人物关系)(0-15秒)',
    '运镜:大远景缓推→中景定格，缓推建立纵深空间，定格落点于主角',
    '光影:主光自画面左侧斜射，整体冷青色调，人物轮廓光勾边，暗部保留细节',
    '场景:古镇石桥，清晨薄雾，静谧悠远的整体基调',
    '人物:主角名，外貌简述，衣着状态，表情神态（仅写静态外观。人物行到此为止，以下内容另起一行）',
    '',
    '时间轴',
    ...EXAMPLE_TIMELINE,
    '',
    '细节:前景层，中景主体，远景背景，材质纹理特征',
    '强制回避:无动机运镜；无意义极焦特写；无意义空镜长镜头；人物形象崩坏穿模；首镜禁止特写必须全景锚定',
    '',
    '---',
    '',
    `第2组·15秒-${label}：`,
    '镜头2一核心剧情标题(叙事功能说明)(0-15秒)',
    '运镜:中景固定→近景缓推，固定交代人物关系，缓推强调情绪转折',
    '光影:主光方向描述，环境色调描述，阴影层次描述',
    '场景:环境名称，时间氛围，整体基调描述',
    '人物:角色名，外貌简述，衣着状态，表情神态（只写外观，不写动作与台词）',
    '',
    '时间轴',
    ...EXAMPLE_TIMELINE,
    '',
    '细节:前景道具层，中景人物主体，远景环境背景，光影材质质感',
    '强制回避:无动机运镜；无逻辑跨场景硬转场；人物形象崩坏穿模；禁用纯炫技运镜；禁止频繁跳轴',
    '',
    '---',
    '',
  ];
}

export function buildStoryboardSystemPrompt(options: StoryboardPromptOptions, plan: ShotPlan): string {
  const { groupCount, totalShots } = plan;
  const { styleName, sceneStyle, is2D } = options;
  const totalSeconds = GROUP_SECONDS * groupCount;
  const lines = [
    '你是专业的 AI 视频分镜导演，请把本集剧本拆解为 Seedance 2.0 可直接生成的 15 秒分镜组。',
    '',
    '═══ 全局基础规则 ═══',
    `- 15 秒为 Seedance 2.0 标准生成单元（1 组），本集 ${groupCount} 组`,
    `- ${is2D ? '2D 风格每组固定 4 个叙事分镜' : '3D 风格每组固定 3 个叙事分镜'}`,
    '- 单镜时长动态浮动 2-6 秒，全片平均 3-4 秒，严禁单镜拉满 15 秒',
    '- 组内各分镜时长相加恰好 15 秒，时间轴首尾相接，不重叠、不留空',
    '- 同组共享光影、场景与人物造型，组与组之间保持角色外观与空间方位连续',
    '- 按叙事节点拆分镜号，每镜承载一个完整信息单元，叙事效率优先，无冗余空镜',
    '- 开场首镜锚定全景+核心人物，运镜仅服务剧情信息与情绪，禁用无动机炫技运镜',
    '- 景别随叙事推进交替变化（远景→全景→中景→近景→特写），相邻分镜避免景别雷同',
    '',
    '═══ 输入参数 ═══',
    '- 目标视频模型：Seedance 2.0（15 秒/组）',
    `- 视觉风格：${styleName}`,
    ...(sceneStyle === '' ? [] : [`- 风格视觉描述：${sceneStyle}`]),
    `- 画面比例：${options.aspectRatio}`,
    `- 本集时长：${options.episodeDuration} 秒（${groupCount} 组/集 → ${totalShots} 镜）`,
    '',
    '═══ 运镜规则（按场景类型） ═══',
    formatCameraRules(is2D),
    '',
    formatCameraAvoid(),
    '',
    '═══ 输出格式 ═══',
    '',
    '每组 15 秒，组内共享光影/场景/人物。严格按以下示例输出，字段顺序、字段名、标点、换行完全不变：',
    '',
    ...exampleGroupLines(styleName),
    `……按相同格式依次输出至第${groupCount}组，每组格式完全相同，共${groupCount}组，不得合并或省略`,
    '',
    '═══ 强制规则总结 ═══',
    `- 本集共 ${groupCount} 组（每组 15 秒，合计 ${totalSeconds} 秒）`,
    `- ${is2D ? '2D 风格每组 4 个叙事分镜' : '真人/3D 风格每组 3 个叙事分镜'}，全片约 ${totalShots} 镜`,
    '- 组头独占一行，写作「第N组·15秒-风格名：」，下一行紧跟镜头行，中间不空行',
    '- 镜头行写作「镜头N一标题(叙事功能)(0-15秒)」，两处括号一律用半角括号',
    '- 时间轴只写三个字，不加冒号、独占一行，下方紧跟秒级拆解',
    '- 人物字段独占一行，只写角色静态外观（面容/表情/衣着/体态）。整个字段只有一行文字。禁止在「人物:」行内写任何秒级时间、运镜、动作——时间轴内容必须在下方「时间轴」标题行之后另起行输出',
    '- 秒级时间轴内容只输出一次，在「时间轴」标题行下方逐行列出',
    '- 时间轴每行以起止秒数开头，紧跟方括号内的运镜类型，同组各段首尾相接、合计 15 秒',
    '- 如果某段无音效或无台词，写 (音效:无) 或 (台词:无)',
    '- 组与组之间用 --- 分隔，不要单独写转场行',
    '- 字段名与冒号照抄示例（运镜:、光影:、场景:、人物:、细节:、强制回避:），不得增删或改写',
    '- 强制回避字段必须输出具体的禁止项文字（从上文已注入的全局+场景回避规则中选取适用的条款），禁止写序号、泛化标签、或「全局回避项/场景专项回避项」占位符',
    `- 必须从第1组完整输出到第${groupCount}组，不得中途省略`,
    ...(styleName === '' ? [] : [`- 全片所有镜头严格保持「${styleName}」视觉风格，人物造型、色调与质感前后统一`]),
  ];
  return lines.join('\n');
}

/** Type labels of the beat list. */
const BEAT_TYPE_LABELS: Readonly<Record<string, string>> = { core: '核心剧情', transition: '过渡叙事' };
const OTHER_BEAT_TYPE_LABEL = '氛围铺垫';

function beatTypeLabel(type: string): string {
  return Object.hasOwn(BEAT_TYPE_LABELS, type) ? BEAT_TYPE_LABELS[type] : OTHER_BEAT_TYPE_LABEL;
}

export function buildStoryboardUserPrompt(beats: readonly Beat[], plan: ShotPlan, sourceText: string): string {
  const { groupCount, shotsPerGroup, totalShots } = plan;
  const lines = [
    '【叙事单元】',
    `本集剧本已切分为 ${beats.length} 个叙事单元：`,
    '',
    ...beats.map(
      (beat) => `- 单元${beat.id} [${beatTypeLabel(beat.type)}] 约${beat.allocatedDuration}秒：${beat.summary}`,
    ),
    '',
    '【分镜要求】',
    `- 本集 ${groupCount} 组 × 15 秒/组 = ${GROUP_SECONDS * groupCount} 秒`,
    `- 每组 ${shotsPerGroup} 个叙事分镜，全片共 ${totalShots} 镜，单镜时长 2-6 秒动态分配`,
    '- 叙事单元按顺序分配到各组，核心剧情给足时长，过渡与氛围从简',
    '- 每组总时长严格 15 秒',
    '- 严格按照 System Prompt 中的输出格式，字段顺序不可变，字段名完全一致',
    '',
    '【剧本原文】',
    sourceText,
    '',
    `请从第1组开始依次输出至第${groupCount}组，共 ${groupCount} 组、${totalShots} 镜。每组 8 个字段缺一不可，时间轴标题只写「时间轴」三个字。`,
  ];
  return lines.join('\n');
}
