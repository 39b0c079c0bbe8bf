// The media address in a model's reply: the first web address of an image or video, or the first
// base64 image data address. Replies are free text (Markdown, HTML, Chinese sentences), so an
// address ends where the text around it begins: at white space, quotes, angle brackets, square
// brackets, full-width punctuation, and without a closing mark or bracket it does not open.
// Nothing but http(s) and "data:image/…;base64," addresses is ever taken from a reply.
//
//   imageAddress('图片：![海报](https://cdn.example.com/a.png?x=1)。')  // "https://cdn.example.com/a.png?x=1"

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp'];
const VIDEO_EXTENSIONS = ['mp4', 'webm', 'mov', 'avi'];

// A run that starts with a web scheme and stops before the first character no address holds raw.
const WEB_RUN = /https?:\/\/[^\s"'<>`[\]（）【】《》〈〉「」『』，。；：！？、…]+/gi;
// Sentence marks that end a sentence, not an address.
const TRAILING_MARKS = /[.,;:!?]+$/;
const IMAGE_DATA = /data:image\/[\w.+-]+;base64,[A-Za-z0-9+/=_-]+/;

function count(text: string, char: string): number {
  let n = 0;
  for (const c of text) if (c === char) n += 1;
  return n;
}

/** `run` without the sentence marks and unopened closing parentheses at its end. */
function trimRun(run: string): string {
  let address = run;
  for (;;) {
    const trimmed = address.replace(TRAILING_MARKS, '');
    if (trimmed.endsWith(')') && count(trimmed, ')') > count(trimmed, '(')) {
      address = trimmed.slice(0, -1);
      continue;
    }
    if (trimmed === address) return address;
    address = trimmed;
  }
}

function webAddress(reply: string, extensions: readonly string[]): string | null {
  const named = new RegExp(`^https?://.+\\.(?:${extensions.join('|')})`, 'i');
  for (const match of reply.matchAll(WEB_RUN)) {
    const address = trimRun(match[0]);
    if (named.test(address)) return address;
  }
  return null;
}

/** The first image address of `reply`: a web address of an image file, else a base64 data address. */
export function imageAddress(reply: string): string | null {
  return webAddress(reply, IMAGE_EXTENSIONS) ?? IMAGE_DATA.exec(reply)?.[0] ?? null;
}

/** The first web address of a video file in `reply`. */
export function videoAddress(reply: string): string | null {
  return webAddress(reply, VIDEO_EXTENSIONS);
}
