// The asset library page: the sample items with counts per type, a type filter, a search and the
// "新建资产" dialog. It keeps nothing and calls nothing; the data and the filter are in assets.ts.
import { useState } from 'react';
import {
  assetTypeInfo,
  assetTypes,
  countAssets,
  filterAssets,
  sampleAssets,
  type AssetType,
  type LibraryAsset,
} from './assets';
import { DialogFrame, Select } from '../platform/widgets';
import { EmptyState, PageFrame, SearchField } from './parts';

const counts = countAssets(sampleAssets);

const fieldClass =
  'w-full rounded-lg border border-border bg-primary px-3 py-2 text-sm text-primary placeholder:text-muted focus:border-accent focus:outline-none';

function CountCard({
  label,
  count,
  icon,
  color,
  active,
  onClick,
}: {
  label: string;
  count: number;
  icon: string;
  color: string;
  active?: boolean;
  onClick?: () => void;
}) {
  const body = (
    <>
      <div className="flex items-center gap-2 text-sm text-secondary">
        <i className={`${icon} text-base ${color}`} aria-hidden="true" />
        {label}
      </div>
      <div className={`mt-2 text-2xl font-semibold ${color}`}>{count}</div>
    </>
  );
  const frame = 'rounded-xl border bg-card px-5 py-4 text-left transition-colors';
  if (!onClick) return <div className={`${frame} border-border`}>{body}</div>;
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={`${frame} ${active ? 'border-accent bg-accent/10' : 'border-border hover:border-[#2a2a3a]'}`}
    >
      {body}
    </button>
  );
}

function AssetCard({ asset }: { asset: LibraryAsset }) {
  const type = assetTypeInfo(asset.type);
  return (
    <article className="flex flex-col rounded-xl border border-border bg-card p-5" data-asset={asset.id}>
      <div className="flex items-center gap-3">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-secondary">
          <i className={`${type.icon} text-xl ${type.color}`} aria-hidden="true" />
        </div>
        <div className="min-w-0">
          <h3 className="truncate text-base font-medium text-primary">{asset.name}</h3>
          <span className={`text-xs ${type.color}`}>{type.label}</span>
        </div>
      </div>
      <p className="mt-3 text-sm leading-relaxed text-secondary">{asset.description}</p>
      <div className="mt-auto flex items-end justify-between gap-3 pt-4">
        <div className="flex flex-wrap gap-2">
          {asset.tags.map((tag) => (
            <span key={tag} className="rounded-md bg-secondary px-2 py-0.5 text-xs text-secondary">
              #{tag}
            </span>
          ))}
        </div>
        <span className="shrink-0 text-xs text-muted">{asset.createdAt}</span>
      </div>
    </article>
  );
}

/** The "新建资产" dialog. There is no asset store: both buttons close it and nothing is kept. */
function NewAssetDialog({ onClose }: { onClose: () => void }) {
  const [name, setName] = useState('');
  const [type, setType] = useState<AssetType>('character');
  const [description, setDescription] = useState('');
  const [tags, setTags] = useState('');

  return (
    <DialogFrame bare title="新建资产" onClose={onClose}>
    <h2 className="text-lg font-medium text-primary">新建资产</h2>
    <div className="mt-5 space-y-4">
      <label className="block text-xs text-secondary">
        名称
        <input
          autoFocus
          value={name}
          onChange={(e) => setName(e.target.value)}
          placeholder="例如：林远"
          className={`mt-1 ${fieldClass}`}
        />
      </label>
      <label className="block text-xs text-secondary">
        类型
        <span className="mt-1 block">
          <Select value={type} onChange={(e) => setType(e.target.value as AssetType)} className={fieldClass}>
            {assetTypes.map((t) => (
              <option key={t.key} value={t.key}>
                {t.label}
              </option>
            ))}
          </Select>
        </span>
      </label>
      <label className="block text-xs text-secondary">
        描述
        <textarea
          rows={3}
          value={description}
          onChange={(e) => setDescription(e.target.value)}
          placeholder="外貌、性格、用途或设定要点..."
          className={`mt-1 ${fieldClass} resize-none`}
        />
      </label>
      <label className="block text-xs text-secondary">
        标签
        <input
          value={tags}
          onChange={(e) => setTags(e.target.value)}
          placeholder="多个标签用逗号分隔，如：主角, 科幻"
          className={`mt-1 ${fieldClass}`}
        />
      </label>
    </div>
    <div className="mt-6 flex justify-end gap-3">
      <button
        type="button"
        onClick={onClose}
        className="rounded-lg px-4 py-2 text-sm text-secondary hover:bg-secondary hover:text-primary"
      >
        取消
      </button>
      <button
        type="button"
        onClick={onClose}
        className="rounded-lg bg-accent px-4 py-2 text-sm text-white hover:bg-accent/90"
      >
        创建
      </button>
    </div>
    </DialogFrame>
  );
}

export function AssetLibraryPage() {
  const [typeFilter, setTypeFilter] = useState<AssetType | null>(null);
  const [search, setSearch] = useState('');
  const [dialogOpen, setDialogOpen] = useState(false);
  const shown = filterAssets(sampleAssets, typeFilter, search);

  return (
    <PageFrame
      title="素材库"
      subtitle="管理角色、场景、道具等创作素材"
      action={
        <button
          type="button"
          onClick={() => setDialogOpen(true)}
          className="flex items-center gap-1.5 rounded-lg bg-accent px-4 py-2 text-sm font-medium text-white hover:bg-accent/90"
        >
          <i className="ri-add-line" aria-hidden="true" />
          新建资产
        </button>
      }
    >
      <div className="grid grid-cols-5 gap-4">
        <CountCard label="总计" count={counts.total} icon="ri-apps-line" color="text-primary" />
        {assetTypes.map((t) => (
          <CountCard
            key={t.key}
            label={t.label}
            count={counts.byType[t.key]}
            icon={t.icon}
            color={t.color}
            active={typeFilter === t.key}
            onClick={() => setTypeFilter((current) => (current === t.key ? null : t.key))}
          />
        ))}
      </div>

      <SearchField value={search} onChange={setSearch} placeholder="搜索资产名称、描述、标签..." />

      {shown.length > 0 ? (
        <div className="grid grid-cols-2 gap-4">
          {shown.map((asset) => (
            <AssetCard key={asset.id} asset={asset} />
          ))}
        </div>
      ) : (
        <EmptyState mark="🗂️" text="没有找到匹配的资产" />
      )}

      {dialogOpen && <NewAssetDialog onClose={() => setDialogOpen(false)} />}
    </PageFrame>
  );
}
