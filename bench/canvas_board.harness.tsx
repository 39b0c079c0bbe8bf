// The canvas page alone, for bench/canvas_board.run.ts: the page's own content and store, a text
// field that edits the first shot on every keystroke (as the item dialog's fields do), and a count
// of finished saves. A fake host, when the benchmark wants file mode, is put on the page before
// this runs.
import 'remixicon/fonts/remixicon.css';
import '../ui/assets/index.css';
import { createRoot } from 'react-dom/client';
import { boardStore } from '../ui/canvas/board-store';
import { canvasStore } from '../ui/canvas/canvas-store';
import CanvasView from '../ui/canvas/CanvasView';

const bench = { saves: 0, lastSave: null as unknown };
Object.assign(window, { __bench: bench });

const save = boardStore.saveBoards.bind(boardStore);
boardStore.saveBoards = async (boards) => {
  const result = await save(boards);
  bench.saves += 1;
  bench.lastSave = result;
  return result;
};

function ShotField() {
  return (
    <textarea
      id="bench-shot-field"
      className="fixed right-4 bottom-10 z-50 h-16 w-64 rounded border border-border bg-card p-2 text-xs text-primary"
      onInput={(e) => canvasStore.onUpdateShot(0, { description: e.currentTarget.value })}
    />
  );
}

createRoot(document.getElementById('root')!).render(
  <div className="h-full">
    <CanvasView />
    <ShotField />
  </div>,
);
