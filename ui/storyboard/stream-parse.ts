// Reading a storyboard answer while it streams in. After every piece the parser gives the same
// shots as `parseGroupOutput` or `parseTableOutput` give for the answer so far (ids aside: a shot
// keeps its id while it grows), at a cost that follows the piece rather than the answer.
//
//   const parser = createStreamParser('group');
//   for await (const piece of adapter.generate(request)) episode.shots = parser.push(piece);
//
// How: groups and rows that are complete are read once and kept. Of the one still being written,
// only what can still change is read again: a header that reads does not change; a field's value
// is kept once it ends where later text cannot move the end (another field's line, 第N组, a line
// "---"); an open value is read on from its last line; timeline lines are kept once something
// other than their sound or dialogue part follows them.

import { newId } from '../platform/uuid';
import {
  FIELD_RULES,
  GROUP_HEADER,
  HEADER_NAMES,
  LEADING_INTEGER,
  SEPARATOR_CELL,
  TIMELINE_ENTRY,
  fieldSource,
  groupShot,
  headerParts,
  isColumnName,
  parseTimeline,
  timelineEntry,
  type FieldRule,
  type HeaderParts,
} from './parse';
import type { GroupShot, TableShot, TimelineEntry } from './records';

export type StoryboardForm = 'group' | 'table';

export interface StreamParser<T> {
  /** Appends a piece of the answer; the shots of the whole answer so far. */
  push(piece: string): T[];
  /** The whole answer so far. */
  readonly text: string;
  /** The shots of the last push (a new array whenever they changed). */
  readonly shots: T[];
}

// ---- Group form ---------------------------------------------------------------------------------

interface StreamField extends FieldRule {
  /** Sticky at the line break before the name: the field's name, opener and value. */
  at: RegExp;
  /** Sticky: whether the value's end here is one that later text cannot move. */
  stableEnd: RegExp;
  /** Sticky at a line break: the field's name and opener begin the next line. */
  start: RegExp;
  /** Whether the text from a line break could still become the field's start. */
  couldStart: RegExp;
}

function prefixes(name: string): string {
  const chars = Array.from(name);
  return chars.map((_, i) => chars.slice(0, i + 1).join('')).reverse().join('|');
}

const FIELDS: readonly StreamField[] = FIELD_RULES.map((field) => {
  const openerSoFar = field.key === 'timeline' ? String.raw`\s*(?:[：:]\s*)?` : String.raw`\s*`;
  return {
    ...field,
    at: new RegExp(fieldSource(field), 'y'),
    stableEnd: new RegExp(`(?:${field.stableEnds})`, 'y'),
    start: new RegExp(`\\n[^\\S\\n]*${field.name}${field.opener}`, 'y'),
    couldStart: new RegExp(`^\\n[^\\S\\n]*(?:(?:${prefixes(field.name)})|${field.name}${openerSoFar})?$`),
  };
});

/** A field's place by the first character of its name: at most one field can begin a given line. */
const FIELD_BY_INITIAL = new Map(FIELDS.map((field, place) => [field.name[0], place]));

/** First characters of every end of a value that begins with a line break and some text. */
const END_INITIALS = new Set(['运', '光', '场', '人', '时', '细', '强', '第', '-']);

/** Whether `c` is white space as `\s` and `trim` have it, without a regular expression per character. */
function isBlank(c: string): boolean {
  const code = c.charCodeAt(0);
  if (code < 0x80) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/**
 * Whether a value ends at the line break at `at` by one of the two ends that later text can undo:
 * only line breaks, or a line "---" and white space, up to the end of the text.
 */
function endsAtTextEnd(text: string, at: number): boolean {
  let i = at + 1;
  while (i < text.length && text[i] === '\n') i += 1;
  if (i === text.length) return true;
  if (i !== at + 1 || !text.startsWith('---', i)) return false;
  for (i += 3; i < text.length; i += 1) if (!isBlank(text[i])) return false;
  return true;
}

/** Index of the first character at or after `from` that is not white space; -1 when none. */
function nextNonBlank(text: string, from: number): number {
  for (let i = from; i < text.length; i += 1) if (!isBlank(text[i])) return i;
  return -1;
}

// The optional parts of a timed line, as in TIMELINE_ENTRY: both, and the dialogue alone.
const SOUND_AND_DIALOGUE = /(?:\s*\(\s*音效\s*[：:]\s*([^\n)]*)\s*\))?(?:\s*\(\s*台词\s*[：:]\s*([^\n)]*)\s*\))?/y;
const DIALOGUE = /(?:\s*\(\s*台词\s*[：:]\s*([^\n)]*)\s*\))?/y;

/** `entry` with these texts (a literal: spreading an object is slower, and this runs for every piece). */
function withParts(entry: TimelineEntry, visualAction: string, sound: string, dialogue: string): TimelineEntry {
  return { startSec: entry.startSec, endSec: entry.endSec, cameraType: entry.cameraType, visualAction, sound, dialogue };
}

/** Which optional parts the last timed line matched: none, its sound part only, or its dialogue part. */
const enum Parts {
  None,
  Sound,
  Dialogue,
}

/**
 * The timed lines of a 时间轴 body still being written. A line is kept once the first character
 * after it is neither white space nor "(" (where its sound or dialogue part could still follow).
 * The lines after the kept ones are read again, unless the body grew by text that the last line
 * takes on in a way known without reading it all again: its action running on, a sound or
 * dialogue part closing, or its line ending.
 */
class OpenTimeline {
  private kept: TimelineEntry[] = [];
  /** End of the kept lines in the body. */
  private upTo = 0;
  private entries: TimelineEntry[] = [];
  /** The last read: the body's length, and of its last entry the end and the action as matched. */
  private bodyLength = 0;
  private lastEnd = -1;
  private lastAction = '';
  private parts = Parts.None;
  /** Whether the body has a "]" after the kept lines, a "]" after the last entry, and a line break after it. */
  private bracketAfter = false;
  private bracketAfterLast = false;
  private breakAfter = false;

  /** The entries of `body`, which begins at `offset` of `text`; `grown`: what was appended to the body since the last read, if that is all that changed. */
  read(body: string, text: string, offset: number, grown: string | null): TimelineEntry[] {
    if (grown !== null) {
      const fast = this.grow(body, grown);
      if (fast) return (this.entries = fast);
    }
    if (body.length < this.upTo) {
      this.kept = [];
      this.upTo = 0;
    }
    const entries = this.kept.slice();
    let keeping = true;
    this.lastEnd = -1;
    TIMELINE_ENTRY.lastIndex = this.upTo;
    for (let match = TIMELINE_ENTRY.exec(body); match; match = TIMELINE_ENTRY.exec(body)) {
      const entry = timelineEntry(match);
      entries.push(entry);
      this.lastEnd = TIMELINE_ENTRY.lastIndex;
      this.lastAction = match[4];
      this.parts = match[6] !== undefined ? Parts.Dialogue : match[5] !== undefined ? Parts.Sound : Parts.None;
      const after = nextNonBlank(text, offset + this.lastEnd);
      keeping &&= after !== -1 && text[after] !== '(';
      if (keeping) {
        this.kept.push(entry);
        this.upTo = this.lastEnd;
      }
    }
    this.bodyLength = body.length;
    this.bracketAfter = body.indexOf(']', this.upTo) !== -1;
    this.bracketAfterLast = this.lastEnd >= 0 && body.indexOf(']', this.lastEnd) !== -1;
    this.breakAfter = this.lastEnd >= 0 && body.indexOf('\n', this.lastEnd) !== -1;
    return (this.entries = entries);
  }

  /** The entries after `grown` was appended to the body, when they are sure without reading it all again; else null. */
  private grow(body: string, grown: string): TimelineEntry[] | null {
    const grewAt = this.bodyLength;
    this.bodyLength = body.length;
    if (this.lastEnd <= this.upTo) {
      // No line after the kept ones has read yet: none can before a "]" is there.
      this.bracketAfter ||= grown.indexOf(']') !== -1;
      return this.bracketAfter ? null : this.entries;
    }
    // Text after the last entry with a "]" in it may hold another entry, and with two entries
    // not kept a part closing may join them: read it all again.
    if (this.breakAfter || this.bracketAfterLast || this.entries.length !== this.kept.length + 1) return null;
    const lineBreak = grown.indexOf('\n');
    const sameLine = lineBreak === -1 ? grown : grown.slice(0, lineBreak);
    let entries = this.entries;
    const last = entries.length - 1;
    if (this.lastEnd === grewAt && this.parts === Parts.None) {
      // The action ran to the end of the body and runs on ([^\n(]+) up to a "(".
      const paren = sameLine.indexOf('(');
      const taken = paren === -1 ? sameLine : sameLine.slice(0, paren);
      if (taken !== '') {
        this.lastAction += taken;
        this.lastEnd += taken.length;
        entries = entries.slice();
        entries[last] = withParts(entries[last], this.lastAction.trim(), entries[last].sound, entries[last].dialogue);
      }
    }
    if (this.parts !== Parts.Dialogue && sameLine.indexOf(')') !== -1) {
      // A sound or dialogue part may have closed: the parts are read where the entry ends.
      const pattern = this.parts === Parts.None ? SOUND_AND_DIALOGUE : DIALOGUE;
      pattern.lastIndex = this.lastEnd;
      const match = pattern.exec(body)!;
      if (match[0] !== '') {
        const sound = this.parts === Parts.None ? match[1] : undefined;
        const dialogue = this.parts === Parts.None ? match[2] : match[1];
        if (entries === this.entries) entries = entries.slice();
        const entry = entries[last];
        entries[last] = withParts(
          entry,
          entry.visualAction,
          sound === undefined ? entry.sound : sound.trim(),
          dialogue === undefined ? entry.dialogue : dialogue.trim(),
        );
        this.lastEnd += match[0].length;
        this.parts = dialogue !== undefined ? Parts.Dialogue : Parts.Sound;
      }
    }
    // An action stops at "(", so another entry may begin after it on the same line.
    if (sameLine.indexOf(']', Math.max(0, this.lastEnd - grewAt)) !== -1) return null;
    if (lineBreak === -1) return entries;
    // The line ended. With nothing left after the entry on it, an action with some text in it
    // (white space alone may still give way to text on a later line), and a next line that begins
    // with neither "(" nor ")", no later text can change the entry: it is kept.
    if (this.lastEnd !== grewAt + lineBreak || this.lastAction.trim() === '') return null;
    const next = nextNonBlank(grown, lineBreak);
    if (next === -1) {
      this.breakAfter = true;
      return entries;
    }
    if (grown[next] === '(' || grown[next] === ')') return null;
    this.kept.push(entries[last]);
    this.upTo = this.lastEnd;
    this.bracketAfter = grown.indexOf(']', lineBreak) !== -1;
    // A new line with its "]" may read already: that is the full way, from the kept lines.
    return this.bracketAfter ? null : this.kept.slice();
  }
}

/** A field of the open group from the line where it begins. Indices are into `text`. */
interface OpenField {
  field: StreamField;
  /** The field's place in FIELDS. */
  place: number;
  /** Index in the group of the line break before the field's name. */
  at: number;
  /** The group's text from `at` on (its own copy, so that reading it never copies the whole group). */
  text: string;
  /** Index of the line break that begins the last line with something other than white space. */
  filledLine: number;
  /** Index of the last line break. */
  lastBreak: number;
  /** Where the value begins, once something other than white space follows the opener; else -1. */
  valueStart: number;
  /** Where to look for the value's end again: no end before it can still change. */
  resume: number;
  /** Where the value ended at the last read. */
  end: number;
  /** The field's text length at the last read. */
  readLength: number;
  /** The text appended since the last read. */
  fresh: string;
  /** The value's text as last read, untrimmed. */
  raw: string;
  /** `filledLine` at the last read. */
  filledAtRead: number;
  /** The value ends where later text cannot move it. */
  final: boolean;
  /** When final: the end of the text that told so (the end and what follows it that matched). */
  decidedTo: number;
  timeline: OpenTimeline | null;
}

function openField(place: number, at: number, text: string): OpenField {
  const field = FIELDS[place];
  const open: OpenField = {
    field,
    place,
    at,
    text: '',
    filledLine: -1,
    lastBreak: -1,
    valueStart: -1,
    resume: -1,
    end: -1,
    readLength: 0,
    decidedTo: -1,
    fresh: '',
    raw: '',
    filledAtRead: -3,
    final: false,
    timeline: field.key === 'timeline' ? new OpenTimeline() : null,
  };
  scanLines(text);
  extendField(open, text);
  return open;
}

/**
 * Whether the value's start at `at` can no longer move. An opener ends in white space, which may
 * still grow while nothing else follows it; the 时间轴 title's opener may also still take a colon
 * and the white space after it, if a line break comes next.
 */
function openerSettled(field: StreamField, text: string, at: number): boolean {
  if (field.key !== 'timeline') return at < text.length;
  let i = at;
  while (i < text.length && text[i] !== '\n' && isBlank(text[i])) i += 1;
  if (i < text.length && (text[i] === ':' || text[i] === '：')) {
    i += 1;
    while (i < text.length && text[i] !== '\n' && isBlank(text[i])) i += 1;
  }
  return i < text.length;
}

/** Whether the field's value ends for good at `end` of its text; records how far that looked. */
function endsForGood(open: OpenField, text: string, end: number): boolean {
  const { stableEnd } = open.field;
  stableEnd.lastIndex = end;
  const match = stableEnd.exec(text);
  if (match) open.decidedTo = end + match[0].length;
  return match !== null;
}

/** Gives a field its text anew (shorter than before) and reads it again from its value's start. */
function rewindField(open: OpenField, text: string): void {
  open.text = '';
  open.filledLine = -1;
  open.lastBreak = -1;
  scanLines(text);
  extendField(open, text);
  if (open.valueStart >= text.length) open.valueStart = -1;
  open.resume = open.valueStart;
  open.readLength = -1;
  open.filledAtRead = -3;
  open.final = false;
}

// What `scanLines` found in a piece of text: its last line break, and the line break before its
// last character that is not white space (-1 when there is none before it; -2 when the text is all
// white space). Module variables rather than an object: this runs for every piece.
let scannedBreak = -1;
let scannedFilled = -1;

function scanLines(text: string): void {
  // By hand: the text is short, and lastIndexOf is no fast built-in.
  let i = text.length - 1;
  scannedBreak = -1;
  while (i >= 0 && isBlank(text[i])) {
    if (scannedBreak < 0 && text[i] === '\n') scannedBreak = i;
    i -= 1;
  }
  if (i < 0) {
    scannedFilled = -2;
    return;
  }
  while (i >= 0 && text[i] !== '\n') i -= 1;
  scannedFilled = i;
  if (scannedBreak < 0) scannedBreak = i;
}

/** Appends text to a field's copy, keeping track of its last lines; `scanLines(text)` must have run. */
function extendField(open: OpenField, text: string): void {
  const offset = open.text.length;
  open.text += text;
  open.fresh += text;
  if (scannedFilled !== -2) open.filledLine = scannedFilled >= 0 ? offset + scannedFilled : open.lastBreak;
  if (scannedBreak >= 0) open.lastBreak = offset + scannedBreak;
}

const NO_VALUES: readonly string[] = FIELDS.map(() => '');

/** The group still being written: the last piece of the answer. */
class OpenGroup {
  private piece = '';
  private header: HeaderParts | null = null;
  /** The piece cannot become a group: it does not begin with 第. */
  private notGroup = false;
  readonly id = newId();
  /** Line breaks (in the piece) whose line may still begin a field. */
  private pending: number[] = [];
  /** The piece from `tailStart` on, which holds every pending line break; read instead of the piece. */
  private tail = '';
  private tailStart = 0;
  /** Fields that have begun, by place. */
  private readonly begun: boolean[] = FIELDS.map(() => false);
  /** Fields whose value can still change. */
  private active: OpenField[] = [];
  /** Every begun field, for `finish`. */
  private all: OpenField[] = [];
  private readonly values: string[] = NO_VALUES.slice();
  private timeline: TimelineEntry[] = [];
  /** The shot of the last read, handed out again while nothing in it changed. */
  private shot: GroupShot | null = null;
  private changed = true;

  get text(): string {
    return this.piece;
  }

  /** Appends text; the group's shot, or null while the piece is not a group. */
  append(text: string): GroupShot | null {
    const from = this.piece.length;
    this.piece += text;
    this.tail += text;
    if (this.active.length > 0) {
      scanLines(text);
      for (const open of this.active) extendField(open, text);
    }
    for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) this.pending.push(from + at);
    if (!this.header) {
      if (this.notGroup) return null;
      const header = GROUP_HEADER.exec(this.piece);
      if (!header) {
        this.notGroup = this.piece !== '' && this.piece[0] !== '第';
        return null;
      }
      this.header = headerParts(header);
    }
    if (this.pending.length > 0) this.findFieldStarts();
    return this.read();
  }

  /**
   * Ends the group at `length` of its text, once the line break there turned out to begin the
   * next group; `missing` is the text up to there not appended yet. What the group had seen past
   * that line break (第N组 before its "·" arrived) is taken back, with every decision made on it.
   */
  finish(length: number, missing: string): GroupShot | null {
    if (this.piece.length <= length) return this.append(missing);
    this.piece = this.piece.slice(0, length);
    this.pending = this.pending.filter((at) => at < length);
    this.tail = this.piece.slice(this.tailStart);
    this.active = [];
    for (const open of this.all) {
      // Only a value whose end was told by text at that line break (before 第N组) or later looked past it.
      if (open.final && open.at + open.decidedTo <= length) continue;
      const text = this.piece.slice(open.at);
      open.field.start.lastIndex = 0;
      if (open.field.start.test(text)) {
        rewindField(open, text);
        this.active.push(open);
      } else {
        // Its opener needed that line break (时间轴 and no line after it): no such field then.
        this.begun[open.place] = false;
        this.setValue(open.place, '');
        if (open.timeline) this.setTimeline([]);
      }
    }
    this.all = this.all.filter((open) => this.begun[open.place]);
    return this.header ? this.read() : null;
  }

  private findFieldStarts(): void {
    const { tail, tailStart } = this;
    const still: number[] = [];
    for (const at of this.pending) {
      const lineBreak = at - tailStart;
      let first = lineBreak + 1;
      while (first < tail.length && tail[first] !== '\n' && isBlank(tail[first])) first += 1;
      if (first >= tail.length) {
        still.push(at);
        continue;
      }
      const place = FIELD_BY_INITIAL.get(tail[first]);
      if (place === undefined || this.begun[place]) continue;
      const field = FIELDS[place];
      field.start.lastIndex = lineBreak;
      if (field.start.test(tail)) {
        const open = openField(place, at, tail.slice(lineBreak));
        this.begun[place] = true;
        this.all.push(open);
        this.active.push(open);
      } else if (field.couldStart.test(tail.slice(lineBreak))) {
        still.push(at);
      }
    }
    this.pending = still;
    const start = still.length > 0 ? still[0] : this.piece.length;
    this.tail = tail.slice(start - tailStart);
    this.tailStart = start;
  }

  private readField(open: OpenField): void {
    const fresh = open.fresh;
    open.fresh = '';
    if (
      open.valueStart >= 0 &&
      open.end === open.readLength &&
      open.resume === open.end &&
      open.filledLine === open.filledAtRead &&
      fresh.indexOf('\n') === -1
    ) {
      // The value ran to the end of the text and the new text has no line break: no end can come
      // before the new end of the text, and nothing but the value's last line grew.
      open.raw += fresh;
      open.end = open.resume = open.readLength = open.text.length;
      if (open.timeline) this.setTimeline(open.timeline.read(open.raw, open.text, open.valueStart, fresh));
      else this.setValue(open.place, open.raw.trim());
      return;
    }
    const { field, text } = open;
    let valueStart = open.valueStart;
    let end: number;
    if (valueStart < 0) {
      // Read through the field's whole pattern; whether its end is stable is told below.
      field.at.lastIndex = 0;
      const match = field.at.exec(text)!;
      end = match[0].length;
      valueStart = end - match[1].length;
      if (openerSettled(field, text, valueStart)) open.valueStart = valueStart;
      if (end < text.length) open.final = endsForGood(open, text, end);
    } else {
      // The first line break from `resume` on where an end matches, else the end of the text.
      end = text.indexOf('\n', open.resume);
      while (end !== -1) {
        if (endsForGood(open, text, end)) {
          open.final = true;
          break;
        }
        if (endsAtTextEnd(text, end)) break;
        end = text.indexOf('\n', end + 1);
      }
      if (end === -1) end = text.length;
    }
    const previousEnd = open.end;
    open.end = end;
    // Every end before `end` was ruled out for good, except one whose line is still being written
    // (a field name or "---" in the making): read on from that line, else from `end`.
    const line = open.filledLine;
    open.resume = line >= valueStart && END_INITIALS.has(text[line + 1]) ? Math.min(end, line) : end;
    open.raw = text.slice(valueStart, end);
    if (open.timeline) {
      // The body grew by exactly the new text when its end was, and is, the end of the text.
      const grown = open.end === text.length && previousEnd === open.readLength ? text.slice(previousEnd) : null;
      this.setTimeline(open.final ? parseTimeline(open.raw) : open.timeline.read(open.raw, text, valueStart, grown));
    } else {
      this.setValue(open.place, open.raw.trim());
    }
    open.readLength = text.length;
    open.filledAtRead = open.filledLine;
    if (open.final) open.text = open.raw = '';
  }

  private setValue(place: number, value: string): void {
    if (this.values[place] === value) return;
    this.values[place] = value;
    this.changed = true;
  }

  private setTimeline(entries: TimelineEntry[]): void {
    if (this.timeline === entries) return;
    this.timeline = entries;
    this.changed = true;
  }

  private read(): GroupShot {
    let finished = false;
    for (const open of this.active) {
      this.readField(open);
      finished ||= open.final;
    }
    if (finished) this.active = this.active.filter((open) => !open.final);
    if (this.changed || !this.shot) this.shot = groupShot(this.id, this.header!, this.values, this.timeline);
    this.changed = false;
    return this.shot;
  }
}

/**
 * The finished shots, kept with a free slot after them: each list handed out is one copy of the
 * right size with the open shot put in the slot (a copy that then grows by a push costs several
 * times as much, and there is one list per piece).
 */
class ShotList<T> {
  private readonly slotted: (T | null)[] = [null];
  /** Whether a shot was added since the last list. */
  private added = false;

  get length(): number {
    return this.slotted.length - 1;
  }

  add(shot: T): void {
    this.slotted[this.slotted.length - 1] = shot;
    this.slotted.push(null);
    this.added = true;
  }

  /** Whether `with` would give a list other than `previous` when there is no open shot. */
  changedSince(previous: readonly T[]): boolean {
    return this.added || previous.length !== this.length;
  }

  /** The finished shots, then `open` when there is one. */
  with(open: T | null): T[] {
    this.added = false;
    const list = this.slotted.slice();
    if (open) list[list.length - 1] = open;
    else list.pop();
    return list as T[];
  }
}

/** A parser over `read`, which takes each piece and gives the shots so far. */
function streamParser<T>(read: (piece: string) => T[]): StreamParser<T> {
  let text = '';
  let shots: T[] = [];
  return {
    get text() {
      return text;
    },
    get shots() {
      return shots;
    },
    push(piece) {
      text += piece;
      return (shots = read(piece));
    },
  };
}

function createGroupStreamParser(): StreamParser<GroupShot> {
  const done = new ShotList<GroupShot>();
  let open = new OpenGroup();
  let shots: GroupShot[] = [];
  let lastShot: GroupShot | null = null;
  // A small machine over the characters finds each cut (a line break before 第, digits, 组 and
  // ·) once, whatever the pieces: state 1 after a line break, 2 after 第, 3 in the digits, 4 after
  // 组. `lineBreak` is the index in the open group of the candidate line break.
  let state = 0;
  let lineBreak = -1;

  return streamParser((piece) => {
    let cutFound = false;
    // The open group is open.text + carry + piece[from...]; `base` is its length before piece[from].
    let carry = '';
    let from = 0;
    let base = open.text.length;
    for (let i = 0; i < piece.length; i += 1) {
      if (state === 0) {
        i = piece.indexOf('\n', i);
        if (i === -1) break;
      }
      const c = piece[i];
      if (c === '\n') {
        state = 1;
        lineBreak = base + i - from;
      } else if (state === 1) state = c === '第' ? 2 : 0;
      else if (state === 2) state = c >= '0' && c <= '9' ? 3 : 0;
      else if (state === 3) state = c >= '0' && c <= '9' ? 3 : c === '组' ? 4 : 0;
      else {
        state = 0;
        if (c === '·') {
          const whole = open.text + carry + piece.slice(from, i + 1);
          const shot = open.finish(lineBreak, whole.slice(open.text.length, lineBreak));
          if (shot) done.add(shot);
          open = new OpenGroup();
          carry = whole.slice(lineBreak + 1);
          from = i + 1;
          base = carry.length;
          cutFound = true;
        }
      }
    }
    const last = open.append(carry + piece.slice(from));
    // A piece that changed nothing the shots show (a sound part still open, white space) keeps the list.
    if (cutFound || last !== lastShot) {
      shots = done.with(last);
      lastShot = last;
    }
    return shots;
  });
}

// ---- Table form ---------------------------------------------------------------------------------

/** Neither blank nor a separator cell such as "---" or ":--:". */
function isContentCell(cell: string): boolean {
  if (cell === '') return false;
  const c = cell[0];
  return (c !== '-' && c !== ':') || !SEPARATOR_CELL.test(cell);
}

/**
 * The line of a table-form answer not ended yet, kept as its closed cells and the text after its
 * last bar. `shot` gives what the whole-text parse gives for the line so far.
 */
class OpenRow {
  /** Trimmed cells that a bar has closed, without the blank one before a leading bar. */
  private readonly closed: string[] = [];
  private bars = 0;
  private tail = '';
  /** Closed cells that are neither blank nor a separator cell, and closed cells that are column names. */
  private content = 0;
  private names = 0;

  append(text: string): void {
    let from = 0;
    for (let bar = text.indexOf('|'); bar !== -1; bar = text.indexOf('|', from)) {
      const cell = (this.tail + text.slice(from, bar)).trim();
      if (this.bars > 0 || cell !== '') {
        this.closed.push(cell);
        if (isContentCell(cell)) this.content += 1;
        if (isColumnName(cell)) this.names += 1;
      }
      this.bars += 1;
      this.tail = '';
      from = bar + 1;
    }
    this.tail += from === 0 ? text : text.slice(from);
  }

  shot(id: string, order: number): TableShot | null {
    if (this.bars === 0) return null;
    const { closed } = this;
    // The text after the last bar is a cell too; it is trimmed only where it counts.
    const tailCell = closed.length;
    let last: string | null = null;
    const lastCell = () => (last ??= this.tail.trim());
    if (this.content === 0 && !isContentCell(lastCell())) return null;
    if (this.names >= HEADER_NAMES || (this.names === HEADER_NAMES - 1 && isColumnName(lastCell()))) return null;
    // A blank last cell (after a trailing bar) is no cell; as a missing one it reads as "" too.
    const cell = (i: number) => (i < tailCell ? closed[i] : i === tailCell ? lastCell() : '');
    const seconds = LEADING_INTEGER.exec(cell(4));
    return {
      id,
      order,
      shotType: cell(1),
      angle: cell(2),
      movement: cell(3),
      duration: seconds ? Number(seconds[0]) : 0,
      description: cell(5),
      dialogue: cell(6),
    };
  }
}

function createTableStreamParser(): StreamParser<TableShot> {
  let row = new OpenRow();
  const done = new ShotList<TableShot>();
  let rowId = newId();
  let shots: TableShot[] = [];
  return streamParser((piece) => {
    let from = 0;
    for (let at = piece.indexOf('\n'); at !== -1; at = piece.indexOf('\n', from)) {
      row.append(piece.slice(from, at));
      const shot = row.shot(rowId, done.length + 1);
      if (shot) {
        done.add(shot);
        rowId = newId();
      }
      row = new OpenRow();
      from = at + 1;
    }
    row.append(piece.slice(from));
    const last = row.shot(rowId, done.length + 1);
    if (last || done.changedSince(shots)) shots = done.with(last);
    return shots;
  });
}

/** A parser for one streamed answer; `push` each piece in order. */
export function createStreamParser(form: 'group'): StreamParser<GroupShot>;
export function createStreamParser(form: 'table'): StreamParser<TableShot>;
export function createStreamParser(form: StoryboardForm): StreamParser<GroupShot> | StreamParser<TableShot>;
export function createStreamParser(form: StoryboardForm): StreamParser<GroupShot> | StreamParser<TableShot> {
  return form === 'group' ? createGroupStreamParser() : createTableStreamParser();
}
