// The text editor as a React component: the editor loads at first use and then shows `value`.
// A value that grows at its end (streamed text) reaches the editor as an appended edit, any other
// as a new text; neither calls `onChange`, which only the user's own edits call, with the whole
// text, and never while `readOnly`. Should the editor fail to load, a plain text area stands in.
//
//   <TextEditor value={text} onChange={setText} options={{ wordWrap: 'on' }} />

import { useEffect, useRef, useState } from 'react';
import { loadMonaco, valueUpdate, type Monaco } from './monaco';

type EditorOptions = Parameters<Monaco['editor']['create']>[1];
type Editor = ReturnType<Monaco['editor']['create']>;

export interface TextEditorProps {
  value: string;
  onChange?: (text: string) => void;
  readOnly?: boolean;
  /** What the editor says when typed into while read-only. */
  readOnlyMessage?: string;
  /** Options of the editor, applied when it is created. */
  options?: EditorOptions;
  /** The accessible name of the text. */
  label?: string;
}

type Load = 'loading' | 'ready' | 'failed';

const READ_ONLY_TEXT = '此处不可编辑';

// Follows the end of a growing text while the end is in view, as a terminal does.
function append(editor: Editor, text: string): void {
  const model = editor.getModel();
  if (!model) return;
  const lineNumber = model.getLineCount();
  const column = model.getLineMaxColumn(lineNumber);
  const seen = editor.getVisibleRanges().at(-1);
  const following =
    seen !== undefined &&
    (seen.endLineNumber > lineNumber || (seen.endLineNumber === lineNumber && seen.endColumn >= column));
  const at = { startLineNumber: lineNumber, startColumn: column, endLineNumber: lineNumber, endColumn: column };
  model.applyEdits([{ range: at, text }]);
  if (following) {
    const last = model.getLineCount();
    editor.revealPosition({ lineNumber: last, column: model.getLineMaxColumn(last) }, 1 /* immediate */);
  }
}

export function TextEditor({ value, onChange, readOnly = false, readOnlyMessage, options, label }: TextEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Editor | null>(null);
  // The text the editor holds as far as this component knows: the last value given or typed.
  const shown = useRef(value);
  const applying = useRef(false);
  const latest = useRef({ value, onChange, readOnly, readOnlyMessage, options, label });
  latest.current = { value, onChange, readOnly, readOnlyMessage, options, label };
  const [load, setLoad] = useState<Load>('loading');

  useEffect(() => {
    let disposed = false;
    loadMonaco().then(
      (monaco) => {
        if (disposed || !host.current) return;
        const initial = latest.current;
        const created = monaco.editor.create(host.current, {
          ...initial.options,
          value: initial.value,
          readOnly: initial.readOnly,
          readOnlyMessage: { value: initial.readOnlyMessage ?? READ_ONLY_TEXT },
          ariaLabel: initial.label,
          automaticLayout: true,
        });
        shown.current = initial.value;
        created.onDidChangeModelContent(() => {
          if (applying.current) return;
          const text = created.getValue() ?? '';
          shown.current = text;
          if (!latest.current.readOnly) latest.current.onChange?.(text);
        });
        editor.current = created;
        setLoad('ready');
      },
      () => {
        if (!disposed) setLoad('failed');
      },
    );
    return () => {
      disposed = true;
      const created = editor.current;
      editor.current = null;
      if (created) {
        created.getModel()?.dispose();
        created.dispose();
      }
    };
  }, []);

  useEffect(() => {
    const current = editor.current;
    if (!current) return;
    const update = valueUpdate(shown.current, value);
    if (update.kind === 'none') return;
    applying.current = true;
    try {
      if (update.kind === 'append' && current.getModel()?.getValueLength() === shown.current.length) {
        append(current, update.text);
      } else {
        current.setValue(value);
      }
    } finally {
      applying.current = false;
    }
    shown.current = value;
  }, [value, load]);

  useEffect(() => {
    editor.current?.updateOptions({ readOnly, readOnlyMessage: { value: readOnlyMessage ?? READ_ONLY_TEXT } });
  }, [readOnly, readOnlyMessage, load]);

  if (load === 'failed') {
    return (
      <textarea
        className="h-full w-full resize-none bg-secondary p-4 text-sm leading-[1.8] text-primary outline-none"
        aria-label={label}
        value={value}
        readOnly={readOnly}
        onChange={(event) => {
          if (!readOnly) onChange?.(event.target.value);
        }}
      />
    );
  }
  return (
    <div className="text-editor relative h-full w-full" data-editor={load}>
      <div ref={host} className="absolute inset-0" />
      {load === 'loading' && (
        <p className="absolute inset-0 flex items-center justify-center text-xs text-muted">编辑器加载中…</p>
      )}
    </div>
  );
}
