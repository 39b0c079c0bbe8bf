// Reading a model's storyboard answer back into shots, in the two forms the page asks for:
//
// - group form: 15-second groups in the fixed template of the group-form prompt, each a header
//   ("第N组·15秒-名称：" and "镜头N一标题(功能)(0-15秒)") and the fields 运镜, 光影, 场景, 人物,
//   时间轴 (timed lines), 细节 and 强制回避;
// - table form: one table row per shot, "镜头号 | 景别 | 角度 | 运镜 | 时长(s) | 画面描述 | 台词 | 备注".
//
//   parseGroupOutput(answer)   // the groups of a whole answer
//   parseTableOutput(answer)   // the rows of a whole answer
//
// These read a whole text; stream-parse.ts reads an answer while it streams in, with the same
// result, and uses the rules below.

import { newId } from '../platform/uuid';
import type { GroupShot, TableShot, TimelineEntry } from './records';

/** Between the group number and the header's name in a group's `timecode`: 第1组·15秒-名称. */
export const GROUP_JOINER = '组·15秒-';

// A group begins at a line 第N组· (U+00B7); the line break before it belongs to neither piece.
const GROUP_CUT = /\n(?=第\d+组·)/;
export const GROUP_HEADER =
  /^第(\d+)组·15秒-([^\n：:]+)[：:]\s*\n\s*镜头(\d+)一(.+?)\((.+?)\)\((\d+)\s*[-~到]\s*(\d+)\s*秒\)/;

export type FieldKey = 'camera' | 'lighting' | 'description' | 'character' | 'timeline' | 'details' | 'constraints';

export interface FieldRule {
  key: FieldKey;
  /** The field's name as it begins its line. */
  name: string;
  /** What follows the name up to where the value begins. */
  opener: string;
  /** Where the value ends. */
  ends: string;
  /** The ends that later text cannot undo (all but the two at the end of the piece). */
  stableEnds: string;
}

// A value ends before a line with another field's name and a colon, before a line 第N组, at a
// line "---", or at the end of the piece (trailing line breaks left out).
const COMMON_ENDS = String.raw`\n第\d+组|\n---\s*$|\n---\n|\n*$`;
const STABLE_COMMON_ENDS = String.raw`\n第\d+组|\n---\n`;
const COLON = String.raw`\s*[：:]\s*`;

function rule(key: FieldKey, name: string, opener: string, ends: string): FieldRule {
  return {
    key,
    name,
    opener,
    ends: ends ? `${ends}|${COMMON_ENDS}` : COMMON_ENDS,
    stableEnds: ends ? `${ends}|${STABLE_COMMON_ENDS}` : STABLE_COMMON_ENDS,
  };
}

export const FIELD_RULES: readonly FieldRule[] = [
  rule('camera', '运镜', COLON, String.raw`\n(?:光影|场景|人物|时间轴|细节|强制回避)\s*[：:]`),
  rule('lighting', '光影', COLON, String.raw`\n(?:场景|人物|时间轴|细节|强制回避|运镜)\s*[：:]`),
  rule('description', '场景', COLON, String.raw`\n(?:人物|时间轴|细节|强制回避|运镜|光影)\s*[：:]`),
  rule('character', '人物', COLON, String.raw`\n时间轴\s*[：:\n]|\n(?:细节|强制回避|运镜|光影|场景)\s*[：:]`),
  // The timeline's title may carry a colon or not; its lines begin on the next line.
  rule('timeline', '时间轴', String.raw`\s*(?:[：:]\s*)?\n`, String.raw`\n(?:细节|强制回避)\s*[：:]`),
  rule('details', '细节', COLON, String.raw`\n(?:强制回避|运镜|光影|场景|人物|时间轴)\s*[：:]`),
  rule('constraints', '强制回避', COLON, ''),
];

// A field's name counts only at the start of a line (after blanks), so that a header name such
// as "夜场景：" is not read as the 场景 field.
const LINE_START = String.raw`(?:^|\n)[^\S\n]*`;

/** The field's pattern: its name at a line start, its opener, and the value up to its first end. */
export function fieldSource(field: FieldRule): string {
  return `${LINE_START}${field.name}${field.opener}([\\s\\S]*?)(?=${field.ends})`;
}

const FIELD_SEARCH = FIELD_RULES.map((field) => new RegExp(fieldSource(field)));

export const TIMELINE_ENTRY =
  /(\d+)\s*[-~到]\s*(\d+)\s*秒\s*\[([^\]]+)\]\s*([^\n(]+)(?:\s*\(\s*音效\s*[：:]\s*([^\n)]*)\s*\))?(?:\s*\(\s*台词\s*[：:]\s*([^\n)]*)\s*\))?/g;

export function timelineEntry(match: RegExpMatchArray): TimelineEntry {
  return {
    startSec: Number(match[1]),
    endSec: Number(match[2]),
    cameraType: match[3].trim(),
    visualAction: match[4].trim(),
    sound: (match[5] ?? '').trim(),
    dialogue: (match[6] ?? '').trim(),
  };
}

/** The timed lines of a 时间轴 body. */
export function parseTimeline(body: string): TimelineEntry[] {
  const entries: TimelineEntry[] = [];
  TIMELINE_ENTRY.lastIndex = 0;
  for (let match = TIMELINE_ENTRY.exec(body); match; match = TIMELINE_ENTRY.exec(body)) entries.push(timelineEntry(match));
  return entries;
}

/** Field values by the field's place in FIELD_RULES. */
export type FieldValues = readonly string[];

/** What a group's header gives its shot. */
export interface HeaderParts {
  order: number;
  timecode: string;
  duration: number;
  title: string;
  function: string;
}

export function headerParts(header: RegExpExecArray): HeaderParts {
  const order = Number(header[1]);
  return {
    order,
    timecode: `第${order}${GROUP_JOINER}${header[2]}`.trim(),
    duration: Number(header[7]) - Number(header[6]),
    title: header[4].trim(),
    function: header[5].trim(),
  };
}

const PLACE = Object.fromEntries(FIELD_RULES.map((field, place) => [field.key, place])) as Record<FieldKey, number>;

export function groupShot(id: string, header: HeaderParts, values: FieldValues, timeline: TimelineEntry[]): GroupShot {
  return {
    id,
    order: header.order,
    timecode: header.timecode,
    duration: header.duration,
    title: header.title,
    function: header.function,
    camera: values[PLACE.camera],
    lighting: values[PLACE.lighting],
    description: values[PLACE.description],
    character: values[PLACE.character],
    dialogue: '',
    sound: '',
    details: values[PLACE.details],
    constraints: values[PLACE.constraints],
    timeline,
  };
}

/** One piece of a group-form answer as a shot, or null when it does not begin with a group header. */
export function parseGroupPiece(piece: string, id: string = newId()): GroupShot | null {
  const header = GROUP_HEADER.exec(piece);
  if (!header) return null;
  const values: string[] = [];
  let body = '';
  for (const [place, field] of FIELD_RULES.entries()) {
    const match = FIELD_SEARCH[place].exec(piece);
    values.push(match ? match[1].trim() : '');
    if (field.key === 'timeline' && match) body = match[1];
  }
  return groupShot(id, headerParts(header), values, parseTimeline(body));
}

/** The groups of a group-form answer, in the order of the text; text before the first group is skipped. */
export function parseGroupOutput(text: string): GroupShot[] {
  const shots: GroupShot[] = [];
  for (const piece of text.split(GROUP_CUT)) {
    const shot = parseGroupPiece(piece);
    if (shot) shots.push(shot);
  }
  return shots;
}

// ---- Table form -------------------------------------------------------------------------------

// Column names as a model writes them in its header row, parenthesised parts left out.
const COLUMN_NAMES = new Set(['镜头号', '镜号', '镜头', '序号', '景别', '角度', '运镜', '时长', '画面描述', '台词', '备注']);
const PARENTHESISED = /[（(][^）)]*[）)]/g;
export const SEPARATOR_CELL = /^:?-+:?$/;
/**
 * A row with this many cells that are column names is the header. A shot's own cells rarely are
 * (a dialogue of 台词, say), never three of them.
 */
export const HEADER_NAMES = 3;

/** The trimmed cells of a table line; one leading and one trailing bar are not cell borders. */
function tableCells(line: string): string[] {
  const cells = line.split('|');
  if (cells.length > 1 && cells[0].trim() === '') cells.shift();
  if (cells.length > 1 && cells[cells.length - 1].trim() === '') cells.pop();
  return cells.map((cell) => cell.trim());
}

/** Whether a table line's cells are the table's header or its separator row rather than a shot. */
function isLayoutRow(cells: readonly string[]): boolean {
  if (cells.every((cell) => cell === '' || SEPARATOR_CELL.test(cell))) return true;
  let names = 0;
  for (const cell of cells) if (isColumnName(cell) && ++names >= HEADER_NAMES) return true;
  return false;
}

export function isColumnName(cell: string): boolean {
  if (cell.length > 16) return false; // longer than any column name with its unit
  return COLUMN_NAMES.has(cell.includes('(') || cell.includes('（') ? cell.replace(PARENTHESISED, '').trim() : cell);
}

export const LEADING_INTEGER = /^[+-]?\d+/;

function tableShot(id: string, order: number, cells: readonly string[]): TableShot {
  const seconds = LEADING_INTEGER.exec(cells[4] ?? '');
  return {
    id,
    order,
    shotType: cells[1] ?? '',
    angle: cells[2] ?? '',
    movement: cells[3] ?? '',
    duration: seconds ? Number(seconds[0]) : 0,
    description: cells[5] ?? '',
    dialogue: cells[6] ?? '',
  };
}

/** The cells of a line that is a shot row, or null for any other line. */
function shotCells(line: string): string[] | null {
  if (!line.includes('|')) return null;
  const cells = tableCells(line);
  return isLayoutRow(cells) ? null : cells;
}

/** The rows of a table-form answer, numbered in order; header, separator and other lines are not shots. */
export function parseTableOutput(text: string): TableShot[] {
  const shots: TableShot[] = [];
  for (const line of text.split('\n')) {
    const cells = shotCells(line);
    if (cells) shots.push(tableShot(newId(), shots.length + 1, cells));
  }
  return shots;
}
