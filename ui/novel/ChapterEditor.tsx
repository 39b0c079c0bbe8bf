// The chapter's text with an edit tab (the text editor) and a preview tab (the text as plain text).
import { useState } from 'react';
import { TextEditor, type TextEditorProps } from '../platform/editor/TextEditor';

export interface ChapterEditorProps {
  value: string;
  onChange: (text: string) => void;
  readOnly?: boolean;
  /** What the editor says when typed into while read-only. */
  readOnlyMessage?: string;
}

type Tab = 'edit' | 'preview';

const EDITOR_OPTIONS: TextEditorProps['options'] = {
  theme: 'vs-dark',
  language: 'plaintext',
  fontSize: 14,
  lineHeight: 1.8,
  minimap: { enabled: false },
  scrollBeyondLastLine: false,
  wordWrap: 'on',
  padding: { top: 16, bottom: 16 },
};

const tabBase = 'rounded-md px-3 py-1 text-xs transition-colors';

export function ChapterEditor({ value, onChange, readOnly = false, readOnlyMessage }: ChapterEditorProps) {
  const [tab, setTab] = useState<Tab>('edit');
  return (
    <div className="flex h-full flex-col">
      <div className="flex h-12 shrink-0 items-center gap-1 border-b border-border px-4" role="tablist">
        {(
          [
            ['edit', '编辑'],
            ['preview', '预览'],
          ] as const
        ).map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={`${tabBase} ${tab === id ? 'bg-accent/20 text-accent' : 'text-secondary hover:text-primary'}`}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-hidden">
        {tab === 'edit' ? (
          <TextEditor
            value={value}
            onChange={onChange}
            readOnly={readOnly}
            readOnlyMessage={readOnlyMessage}
            options={EDITOR_OPTIONS}
            label="章节正文"
          />
        ) : (
          <div className="h-full overflow-y-auto bg-secondary px-8 py-6" data-preview>
            {value ? (
              <p className="mx-auto max-w-3xl text-[15px] leading-[1.9] whitespace-pre-wrap text-primary">{value}</p>
            ) : (
              <p className="pt-20 text-center text-sm text-muted">暂无内容，选择或新增一个章节后开始写作</p>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
