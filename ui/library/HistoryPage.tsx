// The history page at "/history": the user's script and storyboard works with totals, category
// filters and a title search. It reads the two stores when it opens and changes nothing; the
// collector and the filter are in history.ts.
import { useState } from 'react';
import {
  collectHistoryWorks,
  filterHistoryWorks,
  historyCategories,
  historyCategory,
  historyTotals,
  thousands,
  type HistoryCategoryId,
  type HistoryWork,
} from './history';
import { EmptyState, PageFrame, SearchField } from './parts';

function TotalCard({ label, figure, unit, color }: { label: string; figure: string; unit?: string; color: string }) {
  return (
    <div className="rounded-xl border border-border bg-card px-5 py-4">
      <div className={`text-2xl font-semibold ${color}`}>
        {figure}
        {unit && <span className="ml-1 text-sm font-normal text-secondary">{unit}</span>}
      </div>
      <div className="mt-1 text-sm text-secondary">{label}</div>
    </div>
  );
}

function FilterButton({
  label,
  icon,
  active,
  onClick,
}: {
  label: string;
  icon?: string;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={`flex items-center gap-1.5 rounded-lg px-4 py-2 text-sm transition-colors ${
        active ? 'bg-accent text-white' : 'border border-border bg-card text-secondary hover:text-primary'
      }`}
    >
      {icon && <i className={icon} aria-hidden="true" />}
      {label}
    </button>
  );
}

function WorkCard({ work }: { work: HistoryWork }) {
  const category = historyCategory(work.category);
  const count = work.category === 'script' ? work.episodeCount : work.shotCount;
  const countUnit = work.category === 'script' ? '集' : '镜头';
  return (
    <li
      className="flex items-center gap-4 rounded-xl border border-border bg-card px-5 py-4"
      data-work={`${work.category}:${work.id}`}
    >
      <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-lg bg-secondary text-2xl" aria-hidden="true">
        {category.mark}
      </div>
      <div className="min-w-0 flex-1">
        <h3 className="truncate text-base font-medium text-primary">{work.title || '未命名作品'}</h3>
        <p className="mt-1 text-xs text-muted">
          {category.label}
          {work.updatedAt && ` · ${work.updatedAt}`}
        </p>
      </div>
      <div className="flex shrink-0 items-center gap-4 text-sm text-secondary">
        {work.wordCount > 0 && <span title={`${work.wordCount} 字`}>{thousands(work.wordCount)} 千字</span>}
        {count > 0 && <span>{`${count} ${countUnit}`}</span>}
      </div>
    </li>
  );
}

export function HistoryPage() {
  // Read when the page opens: what the tools stored since shows the next time it opens.
  const [works] = useState(() => collectHistoryWorks());
  const [totals] = useState(() => historyTotals(works));
  const [category, setCategory] = useState<HistoryCategoryId | 'all'>('all');
  const [search, setSearch] = useState('');
  const shown = filterHistoryWorks(works, category, search);

  return (
    <PageFrame title="历史创作" subtitle="你在剧本改编与分镜脚本中创作的全部作品">
      <div className="grid grid-cols-4 gap-4">
        <TotalCard label="总作品" figure={String(totals.all)} color="text-primary" />
        <TotalCard label="剧本" figure={String(totals.script)} color="text-blue-400" />
        <TotalCard label="总字数" figure={thousands(totals.words)} unit="千字" color="text-emerald-400" />
        <TotalCard label="分镜" figure={String(totals.storyboard)} color="text-purple-400" />
      </div>

      <SearchField value={search} onChange={setSearch} placeholder="搜索作品标题..." />

      <div className="flex flex-wrap gap-2" role="group" aria-label="作品类别">
        <FilterButton label="全部" active={category === 'all'} onClick={() => setCategory('all')} />
        {historyCategories.map((c) => (
          <FilterButton
            key={c.id}
            label={c.label}
            icon={c.icon}
            active={category === c.id}
            onClick={() => setCategory(c.id)}
          />
        ))}
      </div>

      {shown.length > 0 ? (
        <ul className="flex flex-col gap-3">
          {shown.map((work, index) => (
            <WorkCard key={`${work.category}:${work.id}:${index}`} work={work} />
          ))}
        </ul>
      ) : (
        <EmptyState mark="📭" text="没有找到匹配的作品" />
      )}
    </PageFrame>
  );
}
