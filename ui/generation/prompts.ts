// Texts for a shot's local video: the video prompt and the legend that tells the model which
// uploaded reference image shows what.

import { MAX_REFERENCES } from './workflow';

export interface TimelineEntry {
  startSec?: number;
  endSec?: number;
  cameraType?: string;
  visualAction?: string;
  sound?: string;
  dialogue?: string;
}

export interface ShotText {
  title?: string;
  camera?: string;
  lighting?: string;
  description?: string;
  character?: string;
  sound?: string;
  details?: string;
  constraints?: string;
  timeline?: TimelineEntry[];
}

export interface ImageNodeRef {
  imageUrl?: string;
  name?: string;
}

const MENTION = /@\[[^\]]+\]/g;

function text(value: unknown): string {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

/** A field without "@[name]" mentions, runs of blanks folded, trimmed. */
export function cleanField(value: unknown): string {
  return text(value).replace(MENTION, '').replace(/[ \t]{2,}/g, ' ').trim();
}

function seconds(value: unknown): string {
  const n = typeof value === 'number' ? value : Number(value);
  return (Number.isFinite(n) ? n : 0).toFixed(1);
}

function timelineLine(entry: TimelineEntry): string {
  let line = `  [${seconds(entry.startSec)}s-${seconds(entry.endSec)}s] ${text(entry.cameraType)} ${text(entry.visualAction)}`;
  if (text(entry.sound)) line += ` (音效: ${text(entry.sound)})`;
  if (text(entry.dialogue)) line += ` (台词: ${text(entry.dialogue)})`;
  return line;
}

export function composeShotVideoPrompt(shot: ShotText): string {
  const lines: string[] = [];
  const add = (label: string, value: unknown) => {
    const cleaned = cleanField(value);
    if (cleaned) lines.push(label + cleaned);
  };
  add('[Shot] ', shot.title);
  add('运镜: ', shot.camera);
  add('光影: ', shot.lighting);
  add('场景: ', shot.description);
  add('人物: ', shot.character);
  add('音效: ', shot.sound);
  add('细节: ', shot.details);
  const timeline = Array.isArray(shot.timeline)
    ? shot.timeline.filter((entry) => typeof entry === 'object' && entry !== null)
    : [];
  if (timeline.length > 0) lines.push(`时间线:\n${timeline.map(timelineLine).join('\n')}`);
  add('强制回避: ', shot.constraints);
  return lines.join('\n');
}

/** Shot fields in the order that decides a mentioned name's role, with the role's label. */
const ROLE_FIELDS: [keyof ShotText, string][] = [
  ['character', '人物'],
  ['description', '场景'],
  ['lighting', '光影'],
  ['camera', '运镜'],
  ['details', '细节'],
  ['sound', '音效'],
  ['title', '标题'],
  ['constraints', '强制回避'],
];

function roles(shot: ShotText): Map<string, string> {
  const found = new Map<string, string>();
  for (const [field, label] of ROLE_FIELDS) {
    for (const match of text(shot[field]).matchAll(/@\[([^\]]+)\]/g)) {
      if (!found.has(match[1])) found.set(match[1], label);
    }
  }
  return found;
}

/**
 * One line per reference image the job sends, numbered like the director node's items. Only the
 * first nine references are uploaded, so only they are described.
 */
export function composeReferenceLegend(
  shot: ShotText,
  imageNodes: ImageNodeRef[],
  references: string[],
): string {
  const sent = (references ?? []).slice(0, MAX_REFERENCES);
  if (sent.length === 0) return '';
  const named = roles(shot);
  const lines = sent.map((address, index) => {
    const name = imageNodes.find((node) => node.imageUrl === address)?.name;
    let description = '参考图';
    if (name) {
      const role = named.get(name);
      description = role ? `${role}（${name}）` : `参考素材（${name}）`;
    }
    return `- 参考图${index + 1}：${description}`;
  });
  return `\n【参考图】\n${lines.join('\n')}`;
}
