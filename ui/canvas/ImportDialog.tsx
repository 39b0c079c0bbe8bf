// The import dialog: the storyboard page's projects, read afresh each time it opens, one button
// each; choosing one imports it (a new board, or a refresh of the board made from it before).
import { useMemo } from 'react';
import { DialogFrame, quietButton } from '../platform/widgets';
import { readStoryboardProjects } from '../storyboard/records';
import {
  entryCounts,
  IMPORT_EMPTY,
  IMPORT_EMPTY_HINT,
  IMPORT_EXPLANATION,
  IMPORT_TITLE,
  importEntries,
  importStoryboardProject,
  IMPORTED_MARK,
} from './import';
import type { Board } from './types';

export function ImportDialog({ boards, onClose }: { boards: readonly Board[]; onClose: () => void }) {
  // Read once per opening: the storyboard page may have changed the list since the last one.
  const projects = useMemo(() => readStoryboardProjects(), []);
  const entries = importEntries(projects, boards);

  return (
    <DialogFrame title={IMPORT_TITLE} subtitle={IMPORT_EXPLANATION} onClose={onClose}>
      <div className="space-y-2" data-import-dialog>
        {entries.length === 0 ? (
          <div className="py-6 text-center">
            <div className="text-3xl">🎬</div>
            <p className="mt-2 text-sm text-primary">{IMPORT_EMPTY}</p>
            <p className="mt-1 text-xs text-muted">{IMPORT_EMPTY_HINT}</p>
          </div>
        ) : (
          entries.map((entry) => (
            <button
              key={String(entry.project.id)}
              type="button"
              data-import-project={String(entry.project.id)}
              onClick={() => importStoryboardProject(entry.project)}
              className="w-full rounded-lg border border-border bg-secondary px-4 py-3 text-left transition-colors hover:border-accent/60"
            >
              <div className="flex items-center gap-2">
                <span className="min-w-0 flex-1 truncate text-sm font-medium text-primary">{entry.name}</span>
                {entry.imported && <span className="shrink-0 text-[11px] text-emerald-400">{IMPORTED_MARK}</span>}
              </div>
              <div className="mt-1 flex flex-wrap gap-x-2 text-xs text-secondary">
                <span>{entry.styleName}</span>
                <span>· {entry.descriptor}</span>
                {entryCounts(entry).map((part) => (
                  <span key={part}>· {part}</span>
                ))}
              </div>
            </button>
          ))
        )}
      </div>
      <div className="mt-4 flex justify-end">
        <button type="button" className={quietButton} onClick={onClose}>
          关闭
        </button>
      </div>
    </DialogFrame>
  );
}
