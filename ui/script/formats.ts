// The screenplay layout every episode request carries: one rules text, notes per script type and a
// worked example. The texts are sent exactly as they stand, including the places where the rules and
// the examples disagree (hint indentation, the doubled 外景, the 【空一行】 separator lines).

export type ScriptType = 'movie' | 'tv' | 'short' | 'comic';

export const screenplayFormatRules = `【纯文学剧本格式 — 强制遵守，违反视为失败】

═══ 核心原则 ═══
• 纯场面叙事：仅通过场景、动作、对话推进故事
• 禁止出现：镜号、景别（特写/近景等）、运镜（推/拉/摇/移等）、机位、镜头号、表格化分镜
• 不写"他想/他觉得"等心理活动，转化为动作、表情或（画外音）
• 同一人物名称全程统一，与原文一致

═══ 场景标题（场号全局从1连续递增，禁止跳号重复） ═══
格式：[场号]. 【[内外景] [具体地点] [时间]】
• 内外景：仅允许「内景 / 外景 / 内 / 外景」
• 地点：精准明确，禁止"某个房间"等模糊描述
• 时间：仅允许「日 / 夜 / 晨 / 昏 / 连续 / 同前」
• 示例：3. 【内景 老式出租屋客厅 夜】

═══ 动作/场面描述（紧跟场景标题，顶格） ═══
• 纯文本分段，【不】使用任何包裹符号
• 现在时态，仅描写可见的环境、人物行为、声音事件
• 单段不超过3行
• 人物首次出场时名称加粗，附1句简短外形/状态描述
• 示例：狭小的客厅堆满纸箱，唯一的旧台灯亮着昏黄的光。**陈默**坐在折叠桌前，指尖夹着燃到一半的烟，盯着桌上的拆迁通知书出神。敲门声响起，三下，很轻。

═══ 人物名称（对话正上方，独占一行） ═══
• 前方加 8 个半角空格（模拟居中）
• 可选声音标注：（画外音）/（V.O.）/（画外）/（O.S.）
• 示例：        陈默

═══ 表演提示（可选） ═══
• 格式：（简短提示）— 半角圆括号，单条不超过 8 个字
• 人物名与对话之间，前方加 6 个半角空格
• 示例：（没抬头）

═══ 对话（人物名正下方） ═══
• 前方加 4 个半角空格
• 口语化表达，匹配人物身份与性格
• 示例：    门没锁，进来吧。

═══ 转场（可选，仅跨时空/特殊情绪） ═══
• 场景末尾，右下角单独一行
• 枚举值：淡入、淡出、切至、闪回、叠化
• 常规场景切换默认不标注`;

const tvNotes = `【电视剧特有规则】
• 单场景对应 1-3 分钟成片时长，每 8-10 分钟有一个小高潮（钩子）
• 每集结尾必须有悬念，吸引观众看下一集
• 多线叙事时用 A/B 情节标记
• 人物对白性格化，不同角色说话方式不同`;

const movieNotes = `【电影特有规则】
• 三幕结构：建置、对抗、解决，第一幕结尾必须出现推动主角行动的事件
• 每个场景都要推动剧情或揭示人物，删去可有可无的过场
• 能用画面表达的不用对白，视觉化叙事优先
• 对白精炼含蓄，潜台词多于直白表达`;

const shortNotes = `【短剧特有规则】
• 开场 3 秒内抛出冲突或反转，直接进入事件，不做铺垫
• 每集至少一次身份揭露、打脸或反转，情绪直给
• 对白短促有力，多用短句和反问，一句话只说一件事
• 每集结尾卡在冲突最强处，留下让人追看的钩子`;

const comicNotes = `【AI漫剧特有规则】
• 每个场景画面感强，动作与表情写得具体，便于逐格生成画面
• 人物外形与场景描述前后一致，便于保持角色一致性
• 对白简短，适合配音与字幕，避免长段独白
• 内心与背景多用（画外音）交代，每集结尾留悬念`;

const generalExample = `1. 【内景 老式出租屋客厅 夜】

狭小的客厅堆满纸箱，唯一的旧台灯亮着昏黄的光。**陈默**坐在折叠桌前，指尖夹着燃到一半的烟，盯着桌上的拆迁通知书出神。敲门声响起，三下，很轻。

        陈默
    （没抬头）
    门没锁，进来吧。

【空一行】

2. 【外景 出租屋楼道 夜】

楼道声控灯坏了两周没人修。林晓站在门口，手里的塑料袋还在滴水。她没动，等陈默来开门。

        林晓
    （画外）
    陈默，我知道你在里面。`;

const shortDramaExample = `1. 【内景 HR办公室 日】

李薇推门进入，面试官是个穿潮牌卫衣的年轻人。她没认出来。

        王总
    （冷漠）
    你是李薇？简历上写你名校毕业？

        李薇
    （紧张）
    是、是的，北大硕士。

【空一行】

2. 【内景 HR办公室 日】

王总抬头，表情突然变了。他认出了李薇——高中被他抄袭论文、最后被退学的那个王浩。

        王总
    （震惊）
    等等……你是我高中同学？！

        李薇
    （认出对方，捂脸）
    卧槽，你是那个被退学的王浩？！

           切至`;

export interface ScreenplayExample {
  readonly format: string;
  readonly notes: string;
  readonly example: string;
}

export const screenplayExamples: Readonly<Record<ScriptType, ScreenplayExample>> = Object.freeze({
  movie: { format: screenplayFormatRules, notes: movieNotes, example: generalExample },
  tv: { format: screenplayFormatRules, notes: tvNotes, example: generalExample },
  short: { format: screenplayFormatRules, notes: shortNotes, example: shortDramaExample },
  comic: { format: screenplayFormatRules, notes: comicNotes, example: generalExample },
});

/**
 * The format text of a script type: rules, the type's notes, then the worked example. A type that
 * is not one of the four (an old or damaged stored project) gets the film entry.
 */
export function buildScreenplayFormat(type: string): string {
  const entry = Object.hasOwn(screenplayExamples, type)
    ? screenplayExamples[type as ScriptType]
    : screenplayExamples.movie;
  return `${entry.format}\n${entry.notes}\n\n═══ 格式示例 ═══\n${entry.example}`;
}
