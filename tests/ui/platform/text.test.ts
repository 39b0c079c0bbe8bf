import { describe, expect, it } from 'vitest';
import { charLength, firstChars, lastChars } from '../../../ui/platform/text';

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe('code-point cuts', () => {
  // "𠀀" and "😀" are one code point each but two UTF-16 units.
  it.each([
    ['ab𠀀cd', 3, 'ab𠀀', '𠀀cd'],
    ['😀😀😀', 2, '😀😀', '😀😀'],
    ['短', 5, '短', '短'],
    ['', 3, '', ''],
    ['abc', 0, '', ''],
  ])('%j cut to %i', (text, count, first, last) => {
    expect(firstChars(text, count)).toBe(first);
    expect(lastChars(text, count)).toBe(last);
    for (const cut of [firstChars(text, count), lastChars(text, count)]) {
      expect(cut).not.toMatch(LONE_SURROGATE);
    }
  });

  it('counts code points, not UTF-16 units', () => {
    expect(charLength('a😀𠀀')).toBe(3);
  });
});
