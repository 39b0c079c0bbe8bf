import { describe, expect, it } from 'vitest';
import { countAssets, filterAssets, sampleAssets, type AssetType } from '../../../ui/library/assets';

describe('asset counts', () => {
  it('counts every sample and each type, 0 for none', () => {
    expect(countAssets(sampleAssets)).toEqual({
      total: 5,
      byType: { character: 2, scene: 1, prop: 1, world: 1 },
    });
    expect(countAssets([])).toEqual({ total: 0, byType: { character: 0, scene: 0, prop: 0, world: 0 } });
  });
});

// type filter, search text → ids of the items shown, in sample order.
const cases: [AssetType | null, string, string[]][] = [
  [null, '', ['1', '2', '3', '4', '5']],
  [null, '   ', ['1', '2', '3', '4', '5']],
  [null, '\u3000', ['1', '2', '3', '4', '5']],
  ['prop', '', ['4']],
  ['character', '', ['1', '2']],
  // By tag alone: "科幻" is in no name or description.
  [null, '科幻', ['3', '4', '5']],
  [null, '记者', ['2']],
  // By name and by description.
  [null, '林远', ['1']],
  [null, '六面体', ['4']],
  // Type and search together.
  ['scene', '科幻', ['3']],
  ['character', '科幻', []],
  [null, '不存在的东西', []],
];

describe('the asset filter', () => {
  it.each(cases)('type %j with search %j shows %j', (type, query, ids) => {
    expect(filterAssets(sampleAssets, type, query).map((a) => a.id)).toEqual(ids);
  });

  it('compares in lower case on both sides', () => {
    const assets = [{ ...sampleAssets[0], id: 'x', name: 'Dr. LIN', tags: [] }];
    expect(filterAssets(assets, null, 'dr. lin').map((a) => a.id)).toEqual(['x']);
    expect(filterAssets(assets, null, 'DR. Lin').map((a) => a.id)).toEqual(['x']);
  });
});
