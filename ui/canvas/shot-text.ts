// The shot as one editable text in the item dialog, and that text read back into the shot's
// fields. One line per field that is not empty ("# " title, then "标签：值"); the timeline follows
// "时间轴：" in the line form of `formatTimeline`.
//
//   const text = shotEditText(shot);
//   const patch = shotTextPatch(shot, edited);   // null when the text changes nothing
//
// Reading is the inverse of writing for the texts writing makes: a field whose value spans
// several lines keeps them (a line that starts no field continues the one before), and a text
// without a title line gives an empty title instead of taking the first field for it.

import { formatTimeline } from './board';
import type { Shot, TimelineEntry } from './types';

/** The fields of the text, in the order they are written, with their labels. */
export const SHOT_TEXT_LABELS = [
  ['timecode', '时间码'],
  ['function', '功能'],
  ['camera', '运镜'],
  ['lighting', '光影'],
  ['description', '场景'],
  ['character', '人物'],
  ['details', '细节'],
  ['constraints', '强制回避'],
] as const;

export type ShotTextField = (typeof SHOT_TEXT_LABELS)[number][0];

export const TIMELINE_LABEL = '时间轴';
const TITLE_MARK = '#';
/** The labels after which the timeline has ended. */
const AFTER_TIMELINE: ReadonlySet<string> = new Set(['细节', '强制回避']);

/** The fields the text sets; the shot's other fields are not the text's. */
export type ShotTextPatch = Pick<Shot, ShotTextField | 'title'> & { timeline: TimelineEntry[] };

/** The shot's text for the dialog. */
export function shotEditText(shot: Shot): string {
  const lines: string[] = [];
  if (shot.title) lines.push(`${TITLE_MARK} ${shot.title}`);
  for (const [field, label] of SHOT_TEXT_LABELS) {
    if (field === 'details') {
      const timeline = formatTimeline(shot.timeline);
      if (timeline) lines.push(`${TIMELINE_LABEL}：`, timeline);
    }
    if (shot[field]) lines.push(`${label}：${shot[field]}`);
  }
  return lines.join('\n');
}

const LABELS: readonly string[] = [...SHOT_TEXT_LABELS.map(([, label]) => label), TIMELINE_LABEL];

/** The label a line opens with ("场景：…" or "场景:…") and the rest of the line; null for none. */
function labelled(line: string): { label: string; rest: string } | null {
  for (const label of LABELS) {
    if (!line.startsWith(label)) continue;
    const colon = line.charAt(label.length);
    if (colon === '：' || colon === ':') return { label, rest: line.slice(label.length + 1) };
  }
  return null;
}

const NUMBER = String.raw`(\d+(?:\.\d+)?)`;
const ENTRY_LINE = new RegExp(String.raw`^\s*${NUMBER}\s*-\s*${NUMBER}秒\s*\[([^\]]*)\]\s*(.*)$`);

/**
 * Takes the part "（label：…）" (or with ":") out of `text`, its closing bracket found by
 * counting nested brackets; the value is trimmed. Without such a part, the text as it is.
 */
export function takeBracketed(text: string, label: string): { value: string; rest: string } {
  for (const colon of ['：', ':']) {
    const open = text.indexOf(`（${label}${colon}`);
    if (open < 0) continue;
    const start = open + label.length + 2;
    let depth = 1;
    for (let i = start; i < text.length; i += 1) {
      const c = text[i];
      if (c === '（') depth += 1;
      else if (c === '）' && --depth === 0) {
        return { value: text.slice(start, i).trim(), rest: text.slice(0, open) + text.slice(i + 1) };
      }
    }
  }
  return { value: '', rest: text };
}

function timelineEntry(start: string, end: string, cameraType: string, text: string): TimelineEntry {
  const sound = takeBracketed(text, '音效');
  const dialogue = takeBracketed(sound.rest, '台词');
  return {
    startSec: Number(start),
    endSec: Number(end),
    cameraType,
    visualAction: dialogue.rest.trim(),
    sound: sound.value,
    dialogue: dialogue.value,
  };
}

/** The fields a shot text gives: every field it has no line for is empty. */
export function parseShotText(text: string): ShotTextPatch {
  const lines = text.split(/\r?\n/);
  const values = new Map<string, string[]>();
  const entries: { start: string; end: string; camera: string; lines: string[] }[] = [];
  // What a line that opens nothing continues: a field's lines, an entry's lines, or nothing.
  let current: string[] | null = null;
  let inTimeline = false;
  let timelineSeen = false;

  let body = lines;
  const first = lines[0] ?? '';
  if (first.startsWith(TITLE_MARK) || (first.trim() !== '' && !labelled(first))) {
    current = [first.replace(/^#\s*/, '')];
    values.set('title', current);
    body = lines.slice(1);
  }

  for (const line of body) {
    const opened = labelled(line);
    if (opened?.label === TIMELINE_LABEL) {
      current = null;
      if (timelineSeen) continue;
      timelineSeen = inTimeline = true;
      if (opened.rest.trim() === '') continue;
      // An entry written on the label's own line.
      const entry = ENTRY_LINE.exec(opened.rest);
      if (entry) {
        current = [entry[4]];
        entries.push({ start: entry[1], end: entry[2], camera: entry[3], lines: current });
      }
      continue;
    }
    if (opened) {
      if (AFTER_TIMELINE.has(opened.label)) inTimeline = false;
      if (values.has(opened.label)) {
        current = null; // only the first line of a label counts
      } else {
        current = [opened.rest];
        values.set(opened.label, current);
      }
      continue;
    }
    const entry = inTimeline ? ENTRY_LINE.exec(line) : null;
    if (entry) {
      current = [entry[4]];
      entries.push({ start: entry[1], end: entry[2], camera: entry[3], lines: current });
      continue;
    }
    current?.push(line);
  }

  const value = (key: string) => (values.get(key) ?? []).join('\n').trim();
  const patch = { title: value('title') } as ShotTextPatch;
  for (const [field, label] of SHOT_TEXT_LABELS) patch[field] = value(label);
  patch.timeline = entries.map((e) => timelineEntry(e.start, e.end, e.camera, e.lines.join('\n')));
  return patch;
}

const ENTRY_KEYS = ['startSec', 'endSec', 'cameraType', 'visualAction', 'sound', 'dialogue'] as const;

function sameTimeline(a: readonly TimelineEntry[] | undefined, b: readonly TimelineEntry[]): boolean {
  const left = a ?? [];
  return left.length === b.length && left.every((entry, i) => ENTRY_KEYS.every((k) => entry[k] === b[i][k]));
}

/** The patch the edited text makes to the shot, or null when it would change nothing. */
export function shotTextPatch(shot: Shot, text: string): ShotTextPatch | null {
  const patch = parseShotText(text);
  const same =
    patch.title === (shot.title ?? '') &&
    SHOT_TEXT_LABELS.every(([field]) => patch[field] === (shot[field] ?? '')) &&
    sameTimeline(shot.timeline, patch.timeline);
  return same ? null : patch;
}
