import { describe, expect, it } from 'vitest';
import { insertMention, mentionCandidates, mentionQuery } from '../../../ui/canvas/mentions';
import type { ImageNode } from '../../../ui/canvas/types';

describe('mentions', () => {
  it.each<[string, string | null]>([
    ['场景：@', ''],
    ['场景：@门', '门'],
    ['场景：@Door口', 'Door口'],
    ['场景：@门 口', null],
    ['场景：邮箱a@b', 'b'],
    ['场景：@@', ''],
    ['场景：@[门口]', null],
    ['场景：@[门口]里', null],
    ['场景：@[门', null],
    ['场景：无', null],
    ['', null],
  ])('the text %j before the caret opens %j', (before, query) => {
    expect(mentionQuery(`${before}|后面的字`, before.length)).toBe(query);
  });

  it('offers the connected image nodes whose name holds the query, letter case ignored', () => {
    const nodes: ImageNode[] = [
      { id: '1', name: '门口', imageUrl: 'data:door' },
      { id: '2', name: 'Door 夜', imageUrl: 'data:night' },
      { id: '3', name: '门厅', imageUrl: 'data:hall' },
      { id: '4', name: '门外', imageUrl: '' },
    ];
    const refs = ['data:door', 'data:night', 'data:asset'];
    expect(mentionCandidates(nodes, refs, '门').map((n) => n.name)).toEqual(['门口']);
    expect(mentionCandidates(nodes, refs, 'door').map((n) => n.name)).toEqual(['Door 夜']);
    expect(mentionCandidates(nodes, refs, '').map((n) => n.id)).toEqual(['1', '2']);
    expect(mentionCandidates(nodes, [], '')).toEqual([]);
  });

  it('replaces the typed mention by the mark and puts the caret after it, after which nothing is open', () => {
    const text = '场景：@门然后\n人物：李明';
    const caret = '场景：@门'.length;
    const inserted = insertMention(text, caret, '门口');
    expect(inserted).toEqual({ text: '场景：@[门口]然后\n人物：李明', caret: '场景：@[门口]'.length });
    expect(mentionQuery(inserted.text, inserted.caret)).toBeNull();
    expect(insertMention('无', 1, 'x')).toEqual({ text: '无', caret: 1 });
  });
});
