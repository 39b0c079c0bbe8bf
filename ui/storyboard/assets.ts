// The characters, scenes and props of an episode, collected from its shots by fixed text rules,
// each with an image prompt for a separate image model. No model takes part.
//
//   const assets = extractAssets(episode.shots, assetStyles(project.output.styleId, styles));
//   // { characters: [{ name: '林舟', prompt: '横向16:9，…' }], scenes: [...], props: [...] }
//
// Characters come from the 人物 field, scenes from 场景 (and 光影), props from 细节 and the
// objects the timeline's actions name. Table-form shots have only a description, so they give
// scenes alone.
import { charLength, firstChars } from '../platform/text';
import type { StyleLookup } from './generation';
import type { AssetItem, EpisodeAssets, GroupShot, StoryboardShot } from './records';

/** The style texts of an extraction, each the registry's own text or else the fallback. */
export interface AssetStyles {
  character: string;
  scene: string;
  prop: string;
}

/** The registry accessors an extraction reads. */
export type AssetStyleLookup = Omit<StyleLookup, 'isStyle2D'>;

/** The fallback text is the style's name, with its prompt after "，" when it has one. */
export function assetStyles(styleId: string | null, styles: AssetStyleLookup): AssetStyles {
  const prompt = styles.getStylePrompt(styleId);
  const fallback = prompt ? `${styles.getStyleName(styleId)}，${prompt}` : styles.getStyleName(styleId);
  return {
    character: styles.getStyleCharacter(styleId) || fallback,
    scene: styles.getStyleScene(styleId) || fallback,
    prop: styles.getStyleProp(styleId) || fallback,
  };
}

export const CHARACTER_PROMPT_OPENING = '横向16:9，纯白色极简背景。视觉风格:';
export const CHARACTER_PROMPT_JOINER = ' 角色设定:';
export const CHARACTER_PROMPT_CLOSING = '。三视图站姿,头身比约1:6.5,符合剧情设定风格审美。';
export const SCENE_PROMPT_OPENING = '场景概念设计图，视觉风格:';
export const SCENE_PROMPT_EMPTY = '。不能出现其他人,无人,纯场景,no humans,empty,landscape only。';
export const SCENE_PROMPT_LIGHT = '。光照:';
export const SCENE_PROMPT_CLOSING = '。同一物理空间不同角度和时间变体保持空间布局一致。';
export const PROP_PROMPT_OPENING = '道具设计图，视觉风格:';
export const PROP_PROMPT_JOINER = ' 道具:';
export const PROP_PROMPT_CLOSING = '。外形细节对应剧本剧情。';

/** Longest character name; a longer "name" is a phrase, not a person. */
const NAME_LIMIT = 8;
const MIN_SCENE_KEY = 2;
const PROP_KEY_RANGE = [2, 20] as const;
const MAX_PROPS = 30;
const PROP_NAME_LENGTH = 20;
/** A description already collected whose text holds a new one's first this many characters makes it a repeat. */
const DESCRIPTION_PREFIX = 30;

const field = (shot: StoryboardShot, name: keyof GroupShot): string => {
  const value = (shot as Partial<GroupShot>)[name];
  return typeof value === 'string' ? value : '';
};

// A comma or semicolon that begins the next person: after it (and blanks) a run of name
// characters that ends at an opening parenthesis or at the end of the text.
const NEXT_PERSON = /\s*[^\s(（,，;；]+(?:[（(]|$)/y;
const PERSON_NAME = /^([^\s(（,，;；]+)/;
const OPENING = new Set(['(', '（']);
const CLOSING = new Set([')', '）']);
const PART_MARKS = new Set(['，', ',', '；', ';']);

/**
 * The parts of a 人物 text, one per person. Only a mark outside parentheses cuts, so a
 * description such as "李四（老人，拄拐）" stays whole.
 */
export function characterParts(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (OPENING.has(c)) depth += 1;
    else if (CLOSING.has(c)) depth = Math.max(0, depth - 1);
    else if (depth === 0 && PART_MARKS.has(c)) {
      NEXT_PERSON.lastIndex = i + 1;
      if (NEXT_PERSON.test(text)) {
        parts.push(text.slice(from, i));
        from = i + 1;
      }
    }
  }
  parts.push(text.slice(from));
  return parts;
}

export function extractCharacters(shots: readonly StoryboardShot[], characterStyle: string): AssetItem[] {
  const descriptions = new Map<string, string[]>();
  for (const shot of shots) {
    const text = field(shot, 'character');
    if (text === '' || text === '无') continue;
    for (const raw of characterParts(text)) {
      const part = raw.trim();
      const name = PERSON_NAME.exec(part)?.[1];
      if (!name || name === '无' || charLength(name) > NAME_LIMIT || name.includes('同前')) continue;
      const list = descriptions.get(name);
      if (list) list.push(part);
      else descriptions.set(name, [part]);
    }
  }
  return Array.from(descriptions, ([name, parts]) => ({
    name,
    prompt: `${CHARACTER_PROMPT_OPENING}${characterStyle}${CHARACTER_PROMPT_JOINER}${parts[0]}${CHARACTER_PROMPT_CLOSING}`,
  }));
}

const DASH = /[—\-–]/;
const PARENTHESISED = /[（(][^)）]*[)）]/g;
const SETTING_WORDS = /外景|内景|外观|内部/g;
const TIME_PHRASE = /[—\-–]\s*([^—\-–，,]*?(?:黄昏|深夜|夜晚|白天|清晨|凌晨|午后|上午|傍晚|午夜|黎明|正午)[^—\-–，,]*)/;

/** Index of the first dash when it is not the text's first character, else -1. */
function cuttingDash(text: string): number {
  const at = text.search(DASH);
  return at > 0 ? at : -1;
}

interface SceneEntry {
  times: string[];
  descriptions: string[];
  lights: string[];
}

export function extractScenes(shots: readonly StoryboardShot[], sceneStyle: string): AssetItem[] {
  const scenes = new Map<string, SceneEntry>();
  for (const shot of shots) {
    const description = field(shot, 'description');
    if (description.trim() === '') continue;
    const dash = cuttingDash(description);
    const base = dash > 0 ? description.slice(0, dash).trim() : description;
    const key = base.replace(PARENTHESISED, '').trim().replace(SETTING_WORDS, '').trim();
    if (charLength(key) < MIN_SCENE_KEY) continue;
    let entry = scenes.get(key);
    if (!entry) scenes.set(key, (entry = { times: [], descriptions: [], lights: [] }));
    const time = TIME_PHRASE.exec(description)?.[1].trim();
    if (time && !entry.times.some((t) => t.includes(time))) entry.times.push(time);
    const head = firstChars(description, DESCRIPTION_PREFIX);
    if (!entry.descriptions.some((d) => d.includes(head))) entry.descriptions.push(description);
    const lighting = field(shot, 'lighting');
    if (lighting !== '' && !entry.lights.includes(lighting)) entry.lights.push(lighting);
  }
  return Array.from(scenes, ([key, entry]) => ({
    name: entry.times.length > 0 ? `${key}（${entry.times.join('、')}）` : key,
    prompt:
      `${SCENE_PROMPT_OPENING}${sceneStyle}${SCENE_PROMPT_EMPTY}` +
      entry.descriptions.map(afterDash).join('；') +
      `${SCENE_PROMPT_LIGHT}${entry.lights.join('；')}${SCENE_PROMPT_CLOSING}`,
  }));
}

/** The text after its first dash, trimmed, when that dash is not the first character. */
function afterDash(text: string): string {
  const dash = cuttingDash(text);
  return dash > 0 ? text.slice(dash + 1).trim() : text;
}

const DETAIL_MARKS = /[，,；;、]/;
const LAYER_WORD = /^(前景层|中景|后景|远景)[为：:]?\s*/;
// Longer words before the single characters they contain.
export const OBJECT_WORDS = [
  '铁锅', '炒勺', '泔水桶', '弹簧刀', '蒜头', '毛巾', '搪瓷', '麻绳', '围裙', '铜钟', '灶台', '砧板', '菜刀', '挂钟', '回锅肉',
  '碗', '盘', '筷', '桌', '椅', '门', '窗', '灯', '锅', '刀', '勺', '盆', '桶', '钟',
];
const OBJECT_WORD = new RegExp(OBJECT_WORDS.join('|'), 'g');

export function extractProps(shots: readonly StoryboardShot[], propStyle: string): AssetItem[] {
  const texts: string[] = [];
  const seen = new Set<string>();
  for (const shot of shots) {
    for (const raw of field(shot, 'details').split(DETAIL_MARKS)) {
      const part = raw.trim();
      if (part === '') continue;
      const key = part.replace(LAYER_WORD, '').trim();
      const length = charLength(key);
      if (length < PROP_KEY_RANGE[0] || length > PROP_KEY_RANGE[1] || seen.has(key)) continue;
      seen.add(key);
      texts.push(part);
    }
  }
  for (const shot of shots) {
    const timeline = (shot as Partial<GroupShot>).timeline;
    if (!Array.isArray(timeline)) continue;
    for (const entry of timeline) {
      // The action is the text that names what is on screen.
      for (const [word] of (entry?.visualAction ?? '').matchAll(OBJECT_WORD)) {
        if (seen.has(word)) continue;
        seen.add(word);
        texts.push(word);
      }
    }
  }
  return texts.slice(0, MAX_PROPS).map((text) => ({
    name: firstChars(text, PROP_NAME_LENGTH),
    prompt: `${PROP_PROMPT_OPENING}${propStyle}${PROP_PROMPT_JOINER}${text}${PROP_PROMPT_CLOSING}`,
  }));
}

/** Every asset of an episode's shots. */
export function extractAssets(shots: readonly StoryboardShot[], styles: AssetStyles): EpisodeAssets {
  return {
    characters: extractCharacters(shots, styles.character),
    scenes: extractScenes(shots, styles.scene),
    props: extractProps(shots, styles.prop),
  };
}
