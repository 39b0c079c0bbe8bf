// A free image on the board: its picture and its name, which a double-click makes editable (the
// name is how the shot text's "@" mentions refer to the image).
import { Handle, Position, type NodeProps } from '@xyflow/react';
import { memo, useState, type KeyboardEvent } from 'react';
import type { ImageFlowNode } from '../graph';
import { DeleteButton } from './parts';

export const IMAGE_NODE_SIZE = 200;
export const RENAME_HINT = '双击重命名（@ 引用时显示此名）';

export const ImageNode = memo(function ImageNode({ data }: NodeProps<ImageFlowNode>) {
  const { name, imageUrl, onDelete, onRename } = data;
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(name);

  const finish = (commit: boolean) => {
    const next = draft.trim();
    if (commit && next && next !== name) onRename?.(next);
    setDraft(name);
    setEditing(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') finish(true);
    else if (event.key === 'Escape') finish(false);
  };

  return (
    <div className="group relative rounded-xl border border-border bg-card p-2 shadow-lg shadow-black/40" style={{ width: IMAGE_NODE_SIZE + 16 }}>
      <img
        src={imageUrl}
        alt={name}
        draggable={false}
        className="block rounded-lg bg-secondary object-cover"
        style={{ width: IMAGE_NODE_SIZE, height: IMAGE_NODE_SIZE }}
      />
      {editing ? (
        <input
          autoFocus
          className="nodrag mt-1.5 w-full rounded border border-accent bg-secondary px-1.5 py-0.5 text-xs text-primary outline-none"
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKeyDown}
          onBlur={() => finish(true)}
          onClick={(e) => e.stopPropagation()}
        />
      ) : (
        <p
          className="mt-1.5 truncate px-0.5 text-xs text-primary"
          title={RENAME_HINT}
          onDoubleClick={(e) => {
            e.stopPropagation();
            if (!onRename) return;
            setDraft(name);
            setEditing(true);
          }}
        >
          {name}
        </p>
      )}
      {onDelete && (
        <span className="absolute right-3 top-3 rounded bg-black/60">
          <DeleteButton title="删除此图片" onDelete={onDelete} />
        </span>
      )}
      <Handle type="source" position={Position.Right} />
    </div>
  );
});
