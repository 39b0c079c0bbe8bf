// The text editor as the interface ships it: the editor core with the contributions that serve
// plain prose (find and replace, clipboard, context menu, word and line commands, undo of cursor
// moves, the read-only note), its style sheets and codicon font, and its worker as a file of our
// own origin. The page's policy refuses workers made from blob addresses, which the editor would
// otherwise create. Imported only through `loadMonaco`, so all of it loads at first use.
import * as monaco from 'monaco-editor/editor';
import 'monaco-editor/features/codicon/register';
import 'monaco-editor/features/clipboard/register';
import 'monaco-editor/features/contextmenu/register';
import 'monaco-editor/features/cursorUndo/register';
import 'monaco-editor/features/find/register';
import 'monaco-editor/features/linesOperations/register';
import 'monaco-editor/features/readOnlyMessage/register';
import 'monaco-editor/features/wordOperations/register';
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';

declare global {
  interface Window {
    MonacoEnvironment?: { getWorker(workerId: string, label: string): Worker };
  }
}

window.MonacoEnvironment = {
  getWorker: (_workerId, label) => new EditorWorker({ name: label }),
};

export { monaco };
