import { describe, expect, it } from 'vitest';
import { shortened, withLineFeeds } from '../../../ui/script/text';

describe('script texts', () => {
  it.each([
    ['一二三', 3, '一二三'],
    ['一二三四', 3, '一二三…'],
    ['😀😀😀😀', 3, '😀😀😀…'],
    ['😀😀😀', 3, '😀😀😀'],
  ])('%j shortened to %i characters', (text, n, expected) => {
    expect(shortened(text, n)).toBe(expected);
  });

  it('reads CRLF and CR line ends as line feeds', () => {
    expect(withLineFeeds('第一段\r\n\r\n第二段\r第三行\n')).toBe('第一段\n\n第二段\n第三行\n');
  });
});
