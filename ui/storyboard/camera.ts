// Camera vocabulary of the storyboard system prompt: per scene category the camera work a model
// must use and the moves it must not, one table for 2D styles and one for live-action and 3D
// styles, and the avoid lists shared by all styles; with the two formatters that turn them into
// blocks of prompt lines. Table cells hold no "；" and no line feed: the formatters join list
// items with "；" and rule lines with line feeds.

export type SceneCategory = 'opening' | 'walking' | 'dialogue' | 'emotion' | 'action' | 'transition' | 'daily';

export const sceneCategories: readonly SceneCategory[] = [
  'opening',
  'walking',
  'dialogue',
  'emotion',
  'action',
  'transition',
  'daily',
];

export interface CameraRule {
  category: SceneCategory;
  /** Short Chinese label of the scene category. */
  description: string;
  /** The prescribed camera work. */
  cameraPlan: string;
  /** Forbidden moves, in order. */
  forbidden: readonly string[];
}

/** Live-action and 3D styles. */
export const cameraRulesLive3d: readonly CameraRule[] = [
  {
    category: 'opening',
    description: '开场首镜',
    cameraPlan: '大远景缓推至全景，建立空间纵深后落幅于核心人物',
    forbidden: ['避免直接特写开场', '禁止无锚定虚焦'],
  },
  {
    category: 'walking',
    description: '行走/赶路',
    cameraPlan: '全景跟拍+中景切镜',
    forbidden: ['禁止跟拍速度与人物步速脱节', '禁止行进方向跨镜反转'],
  },
  {
    category: 'dialogue',
    description: '对话场景',
    cameraPlan: '过肩正反打+双人中景，情绪递进时缓推至近景',
    forbidden: ['禁止越轴导致人物方位错乱', '禁止快速变焦推拉'],
  },
  {
    category: 'emotion',
    description: '情绪爆发',
    cameraPlan: '特写推镜+慢推，仅服务情绪落点',
    forbidden: ['禁止快速切镜打断情绪', '禁止无关背景元素干扰'],
  },
  {
    category: 'action',
    description: '动作冲突',
    cameraPlan: '全景稳定跟拍+关键动作特写切镜，动作方向前后连贯',
    forbidden: ['禁用无逻辑环绕', '禁止频繁颠簸手持抖动', '禁止动作碎片化频繁切镜'],
  },
  {
    category: 'transition',
    description: '转场/氛围铺垫',
    cameraPlan: '空镜缓摇或前景遮挡转场，前后镜运动方向一致',
    forbidden: ['禁止无逻辑跨场景硬转场', '禁止氛围空镜拖沓超3秒'],
  },
  {
    category: 'daily',
    description: '日常生活',
    cameraPlan: '中景固定+细节切镜，自然生活感',
    forbidden: ['禁止过度戏剧化运镜', '禁止无意义极焦特写'],
  },
];

/** 2D styles. */
export const cameraRules2d: readonly CameraRule[] = [
  {
    category: 'opening',
    description: '开场首镜',
    cameraPlan:
      '降镜头：高空远景缓慢下降至场景中景，完成「宏观→微观」过渡；或横pan卷轴式场景展开+前景/后景分层视差。起幅与落幅均为完整稳定构图',
    forbidden: ['禁止直接特写开场', '禁止无锚定虚焦', '禁止大透视运镜开场', '禁止首镜无全景空间锚定'],
  },
  {
    category: 'walking',
    description: '行走/赶路',
    cameraPlan: '全景横移+前后景图层视差表现行进，中景切镜衔接步伐',
    forbidden: ['禁止单镜头长距离连续跟拍', '禁止背景循环重复穿帮', '禁止行进方向跨镜反转'],
  },
  {
    category: 'dialogue',
    description: '对话场景',
    cameraPlan:
      '固定中景+极缓微推（单镜头运镜幅度≤画面15%）；情绪递进时缓慢推至单人特写。以手部/物品特写+空镜穿插替代频繁正反打，摒弃常规正反打切换',
    forbidden: ['禁止频繁正反打切镜', '禁止对话中大幅度运镜', '禁止快速跳切打断对话节奏'],
  },
  {
    category: 'emotion',
    description: '情绪爆发',
    cameraPlan: '中景定格后缓推至面部特写，以背景色调变化或效果线强化情绪',
    forbidden: ['禁止快速切镜打断情绪', '禁止情绪特写突然拉远', '禁止背景元素抢夺情绪焦点'],
  },
  {
    category: 'action',
    description: '动作冲突',
    cameraPlan:
      '多机位剪辑拼接+速度线/动态模糊图层叠加；可添加小幅高频画面震动（幅度≤画面2%）。图层视差快速横移营造速度感，不修改原始素材',
    forbidden: ['禁止单镜头长跟拍', '禁用无逻辑环绕', '禁止动作方向前后矛盾', '禁止拉伸人物比例'],
  },
  {
    category: 'transition',
    description: '转场/氛围铺垫',
    cameraPlan:
      '遮挡转场（门框/树丛/列车等前景元素划过画面）或匹配运动转场（前后镜运动方向一致）；空镜缓速运动承接情绪过渡',
    forbidden: ['禁止无逻辑场景跳跃', '禁止过渡空镜超3秒', '禁止硬切无过渡'],
  },
  {
    category: 'daily',
    description: '日常生活',
    cameraPlan: '固定中景+细节特写切镜，运镜克制，突出生活质感',
    forbidden: ['禁止过度戏剧化运镜', '禁止无意义极焦特写', '禁止镜头运动盖过画内元素'],
  },
];

export const globalCameraAvoid: readonly string[] = [
  '禁止无动机运镜（每次运镜须有剧情或情绪动机）',
  '禁止无意义极焦特写',
  '禁止无意义空镜长镜头',
  '禁止频繁跳轴与越轴',
  '禁止人物形象崩坏、穿模或比例失调',
  '禁用纯炫技运镜（运镜仅服务剧情信息与情绪，不炫技）',
];

export const sceneCameraAvoid: Readonly<Record<SceneCategory, readonly string[]>> = {
  opening: ['禁止特写开场', '禁止首镜缺少核心人物', '首镜必须建立空间认知'],
  walking: ['禁止长距离单镜跟拍', '禁止频繁跳轴致方向混乱', '跟拍速度需与人物步速匹配'],
  dialogue: ['禁止越轴导致人物方位错乱', '禁止快速变焦推拉打断对话', '禁止对话中插入过长空镜'],
  emotion: ['禁止快速切镜打断情绪', '禁止在情绪高潮插入无关背景元素', '情绪特写禁止突然拉远'],
  action: ['禁用无逻辑环绕翻转发', '禁止剧烈手持抖动', '禁止动作碎片化频繁切镜（单动作 ≥2 秒）'],
  transition: ['禁止无逻辑跨场景硬转场', '禁止过渡空镜超3秒', '禁止转场前后运动方向相反'],
  daily: ['禁止过度戏剧化运镜', '禁止无意义极焦特写', '禁止无动机推拉摇移'],
};

/**
 * The field that labels each camera rule line, in both tables: the Chinese description reads as
 * part of the prompt, where the English key would be a stray code word.
 */
export const CAMERA_RULE_LABEL_FIELD = 'description' satisfies keyof CameraRule;

/** Joins the forbidden items of a rule, and the items of an avoid list. */
const ITEM_JOINER = '；';

/** Between the camera plan and the forbidden moves, 2D lines. */
const FORBIDDEN_SEPARATOR_2D = '。禁止：';

/**
 * Between the camera plan and the forbidden moves, live-action and 3D lines. "禁忌" rather than
 * "禁止" because the first item of the opening rule begins with "避免".
 */
export const FORBIDDEN_SEPARATOR_LIVE_3D = '。禁忌：';

/** Text before the 2D rule lines; its line feed puts the first rule on a line of its own. */
export const CAMERA_RULES_2D_LEAD_IN = '2D 动画以图层视差与剪辑节奏代替三维空间运镜，按场景类型执行：\n';

/** Text after the 2D rule lines; its line feed puts it on a line of its own. */
export const CAMERA_RULES_2D_CLOSING = '\n（2D 运镜幅度宁小勿大，以构图与节奏传达情绪，起幅落幅保持完整稳定构图）';

/** First line of the avoid block, naming the list that the closing rules call 全局回避项. */
export const GLOBAL_AVOID_HEADING = '═══ 全局回避项 ═══';

const SCENE_AVOID_HEADING = '═══ 场景专项回避项 ═══';

function ruleLine(rule: CameraRule, separator: string): string {
  return `- ${rule[CAMERA_RULE_LABEL_FIELD]}：${rule.cameraPlan}${separator}${rule.forbidden.join(ITEM_JOINER)}`;
}

/** The camera rules block: the 2D table with its lead-in and closing, or the live-action/3D table. */
export function formatCameraRules(is2D: boolean): string {
  if (is2D) {
    const lines = cameraRules2d.map((rule) => ruleLine(rule, FORBIDDEN_SEPARATOR_2D));
    return CAMERA_RULES_2D_LEAD_IN + lines.join('\n') + CAMERA_RULES_2D_CLOSING;
  }
  return cameraRulesLive3d.map((rule) => ruleLine(rule, FORBIDDEN_SEPARATOR_LIVE_3D)).join('\n');
}

/** The avoid block: the numbered global list, an empty line, then one line per scene category. */
export function formatCameraAvoid(): string {
  return [
    GLOBAL_AVOID_HEADING,
    ...globalCameraAvoid.map((item, i) => `${i + 1}. ${item}`),
    '',
    SCENE_AVOID_HEADING,
    ...sceneCategories.map((category) => `【${category}】${sceneCameraAvoid[category].join(ITEM_JOINER)}`),
  ].join('\n');
}
