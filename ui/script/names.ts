// Character names found in screenplay text, which later episodes must keep unchanged. Names come
// from the name lines above dialogue (eight spaces, then the name) and from the bold marks of a
// first appearance (**陈默**). A run keeps one ordered set; later episodes get its newest names.

/** How many names of the set an episode prompt locks. */
export const LOCKED_NAME_LIMIT = 50;

// Eight spaces exactly (the ninth character is no white space), then one to six characters that
// are not white space, digits or an opening parenthesis.
const NAME_LINE = /^ {8}([^\s\d（(]{1,6})/;
const BOLD_NAME = /\*\*([^*]{1,6})\*\*/g;
// Transitions, layout marks and voice marks that stand where a name line would.
const NOT_NAMES = ['淡出', '切至', '闪回', '叠化', '空一', '画外', 'v.o', 'o.s', '['];

function isNotName(candidate: string): boolean {
  const lower = candidate.toLowerCase();
  return NOT_NAMES.some((prefix) => lower.startsWith(prefix));
}

/** Adds the names that `text` names to `names`, in order of appearance; a name already there stays where it is. */
export function collectCharacterNames(text: string, names: Set<string>): void {
  for (const line of text.split('\n')) {
    const match = NAME_LINE.exec(line);
    if (!match) continue;
    const name = match[1].trim();
    if (name && !isNotName(name)) names.add(name);
  }
  for (const match of text.matchAll(BOLD_NAME)) {
    const name = match[1].trim();
    if (name) names.add(name);
  }
}

/** The newest `LOCKED_NAME_LIMIT` names of the set, oldest first. */
export function lockedNames(names: ReadonlySet<string>): string[] {
  return [...names].slice(-LOCKED_NAME_LIMIT);
}
