// The list of chapters beside the editor: add, select and remove. The page decides what each does.
import { memo } from 'react';
import { isModelWritten, type Chapter } from './chapters';

export interface ChapterListProps {
  chapters: readonly Chapter[];
  activeChapterId: string | null;
  onSelect: (id: string) => void;
  onAdd: () => void;
  onDelete: (id: string) => void;
}

export const EMPTY_LIST_TEXT = '暂无章节，点击"新增"或"AI生成"开始';

interface RowProps {
  chapter: Chapter;
  active: boolean;
  onSelect: (id: string) => void;
  onDelete: (id: string) => void;
}

// Rows redraw only when their own chapter or active state changes, not with every streamed piece
// of another chapter.
const ChapterRow = memo(function ChapterRow({ chapter, active, onSelect, onDelete }: RowProps) {
  return (
    <li
      className={`group flex h-9 cursor-pointer items-center gap-1 rounded-md pr-1 pl-2 transition-colors ${
        active ? 'bg-accent/15 text-primary' : 'text-primary hover:bg-card'
      }`}
      aria-current={active ? 'true' : undefined}
      data-chapter={chapter.id}
      onClick={() => onSelect(chapter.id)}
    >
      <span className={`w-6 shrink-0 text-xs ${active ? 'text-accent' : 'text-secondary'}`}>{chapter.order}</span>
      <span className="min-w-0 flex-1 truncate text-sm" title={chapter.title}>
        {chapter.title}
      </span>
      {isModelWritten(chapter) && <span className="shrink-0 text-[10px] text-accent/60">AI</span>}
      <button
        type="button"
        className="flex h-6 w-6 shrink-0 items-center justify-center rounded text-secondary hover:bg-primary hover:text-[#f87171]"
        aria-label={`删除${chapter.title}`}
        onClick={(event) => {
          event.stopPropagation();
          onDelete(chapter.id);
        }}
      >
        ×
      </button>
    </li>
  );
});

export function ChapterList({ chapters, activeChapterId, onSelect, onAdd, onDelete }: ChapterListProps) {
  return (
    <div className="flex h-full flex-col">
      <div className="flex h-12 shrink-0 items-center justify-between border-b border-border px-4">
        <span className="text-xs tracking-wide text-secondary uppercase">章节</span>
        <button type="button" className="text-xs text-accent hover:text-accent/80" onClick={onAdd}>
          + 新增
        </button>
      </div>
      {chapters.length === 0 ? (
        <p className="px-4 py-8 text-center text-xs text-secondary">{EMPTY_LIST_TEXT}</p>
      ) : (
        <ul className="min-h-0 flex-1 space-y-0.5 overflow-y-auto p-2">
          {chapters.map((chapter) => (
            <ChapterRow
              key={chapter.id}
              chapter={chapter}
              active={chapter.id === activeChapterId}
              onSelect={onSelect}
              onDelete={onDelete}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
