import { describe, expect, it } from 'vitest';
import { headChars, shortened, tailChars, withLineFeeds } from '../../../ui/script/text';

const hasLoneSurrogate = (text: string) => /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text);

describe('cutting text by length', () => {
  it.each([
    // text, n, head, tail
    ['甲乙丙丁', 2, '甲乙', '丙丁'],
    ['甲乙', 5, '甲乙', '甲乙'],
    ['甲乙', 0, '', ''],
    ['a😀b', 2, 'a', 'b'],
    ['a😀b', 3, 'a😀', '😀b'],
    ['😀😀', 1, '', ''],
  ])('%j cut to %i units', (text, n, head, tail) => {
    expect(headChars(text, n)).toBe(head);
    expect(tailChars(text, n)).toBe(tail);
  });

  it('never leaves half a character at any cut', () => {
    const text = '雨夜😀里𠀀的**陈默**🎬。'.repeat(3);
    for (let n = 0; n <= text.length; n += 1) {
      expect(hasLoneSurrogate(headChars(text, n)), `head ${n}`).toBe(false);
      expect(hasLoneSurrogate(tailChars(text, n)), `tail ${n}`).toBe(false);
      expect(hasLoneSurrogate(shortened(text, n)), `shortened ${n}`).toBe(false);
    }
  });

  it('ends a shortened text with an ellipsis only when it was cut', () => {
    expect(shortened('一二三', 3)).toBe('一二三');
    expect(shortened('一二三四', 3)).toBe('一二三…');
  });

  it('reads CRLF and CR line ends as line feeds', () => {
    expect(withLineFeeds('第一段\r\n\r\n第二段\r第三行\n')).toBe('第一段\n\n第二段\n第三行\n');
  });
});
