// JSON text of the board list, remembered per record. Records are replaced, never changed in
// place, so a record's text stays right for as long as the record lives: a save after one edit
// writes out only the records along the edited path and reuses the text of everything else.

const texts = new WeakMap<object, string>();

/** The same text as `JSON.stringify(value)` for plain data (no `toJSON`, no cycles). */
export function stringifyRecords(value: unknown): string {
  if (typeof value !== 'object' || value === null) return JSON.stringify(value) ?? 'null';
  const known = texts.get(value);
  if (known !== undefined) return known;
  let text: string;
  if (Array.isArray(value)) {
    text = `[${value.map((item) => (item === undefined || typeof item === 'function' ? 'null' : stringifyRecords(item))).join(',')}]`;
  } else {
    const parts: string[] = [];
    for (const [key, item] of Object.entries(value)) {
      if (item === undefined || typeof item === 'function' || typeof item === 'symbol') continue;
      parts.push(`${JSON.stringify(key)}:${stringifyRecords(item)}`);
    }
    text = `{${parts.join(',')}}`;
  }
  texts.set(value, text);
  return text;
}
