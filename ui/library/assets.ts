// The asset library's data: the four asset types, the sample items the page shows, their counts
// and the filter. The library keeps nothing: the samples are fixed and the page only reads them.
//
//   const shown = filterAssets(sampleAssets, 'prop', '');   // the one prop
import { matchesSearch } from './search';

export type AssetType = 'character' | 'scene' | 'prop' | 'world';

export interface AssetTypeInfo {
  readonly key: AssetType;
  readonly label: string;
  /** A class of the icon font. */
  readonly icon: string;
  /** The text colour class of the type's icon and count. */
  readonly color: string;
}

/** In display order. */
export const assetTypes: readonly AssetTypeInfo[] = [
  { key: 'character', label: '角色', icon: 'ri-user-3-line', color: 'text-blue-400' },
  { key: 'scene', label: '场景', icon: 'ri-landscape-line', color: 'text-emerald-400' },
  { key: 'prop', label: '道具', icon: 'ri-sword-line', color: 'text-amber-400' },
  { key: 'world', label: '世界观', icon: 'ri-earth-line', color: 'text-purple-400' },
];

export function assetTypeInfo(type: AssetType): AssetTypeInfo {
  const info = assetTypes.find((t) => t.key === type);
  if (!info) throw new Error(`no asset type ${type}`);
  return info;
}

export interface LibraryAsset {
  readonly id: string;
  readonly name: string;
  readonly type: AssetType;
  readonly description: string;
  readonly tags: readonly string[];
  /** Year-month-day. */
  readonly createdAt: string;
}

export const sampleAssets: readonly LibraryAsset[] = [
  {
    id: '1',
    name: '林远',
    type: 'character',
    description: '男主角，28岁，量子物理学家，沉稳内敛，执着于寻找失踪的导师',
    tags: ['主角', '物理学家'],
    createdAt: '2026-07-12',
  },
  {
    id: '2',
    name: '苏晴',
    type: 'character',
    description: '女主角，23岁，记者，好奇心强，行动力强',
    tags: ['女主', '记者'],
    createdAt: '2026-07-10',
  },
  {
    id: '3',
    name: '深渊研究所',
    type: 'scene',
    description: '位于市郊的研究机构，地下三层，全封闭设计',
    tags: ['主要场景', '科幻'],
    createdAt: '2026-07-11',
  },
  {
    id: '4',
    name: '时空密钥',
    type: 'prop',
    description: '能打开时间通道的古老装置，外观为银色六面体',
    tags: ['关键道具', '科幻'],
    createdAt: '2026-07-09',
  },
  {
    id: '5',
    name: '平行宇宙理论',
    type: 'world',
    description: '本故事的核心设定：每个选择都创造一个新的宇宙分支',
    tags: ['核心设定', '科幻'],
    createdAt: '2026-07-08',
  },
];

/** The number of items of each type (0 for a type without items) and of all items. */
export function countAssets(assets: readonly LibraryAsset[]): { total: number; byType: Record<AssetType, number> } {
  const byType: Record<AssetType, number> = { character: 0, scene: 0, prop: 0, world: 0 };
  for (const asset of assets) byType[asset.type] += 1;
  return { total: assets.length, byType };
}

/** The items of `type` (all when null) that pass the search in their name, description or a tag. */
export function filterAssets(
  assets: readonly LibraryAsset[],
  type: AssetType | null,
  query: string,
): LibraryAsset[] {
  return assets.filter(
    (asset) =>
      (type === null || asset.type === type) && matchesSearch([asset.name, asset.description, ...asset.tags], query),
  );
}
