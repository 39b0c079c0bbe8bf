// The asset table node: one of an episode's three tables (characters, scenes, props), compact as
// a list of names and marks, expanded as a table with prompts, statuses, generate buttons and
// thumbnails. Each row's generate button carries `data-gen-btn`; the page's node click reads it.
import { Handle, Position, type NodeProps } from '@xyflow/react';
import { memo } from 'react';
import type { TableFlowNode, TableItem } from '../graph';
import { tableColor, tableLabel } from '../helpers';
import { CheckMark, Chevron, DeleteButton, Spinner, StatusMark, WarningMark } from './parts';

export const TABLE_WIDTH_EXPANDED = 560;
export const TABLE_WIDTH_COLLAPSED = 280;
export const COLLAPSED_ROWS = 6;
export const PROMPT_PREVIEW_CHARS = 28;
export const EMPTY_TABLE = '暂无资产，可在「分镜脚本」中提取人物/场景/道具';
export const MORE_ITEMS_LEAD = '…还有 ';
/** Separator between the table key and the asset id in a row thumbnail's handle id. */
export const ROW_HANDLE_SEPARATOR = ':';

/** The first 28 characters of a prompt and "…" when it is longer; "—" when empty. */
export function promptPreview(prompt: string): string {
  if (!prompt) return '—';
  const chars = [...prompt];
  return chars.length > PROMPT_PREVIEW_CHARS ? `${chars.slice(0, PROMPT_PREVIEW_CHARS).join('')}…` : prompt;
}

function CollapsedBody({ items }: { items: TableItem[] }) {
  if (items.length === 0) return <p className="px-3 py-2 text-xs text-muted">{EMPTY_TABLE}</p>;
  const shown = items.slice(0, COLLAPSED_ROWS);
  return (
    <div className="nowheel max-h-[140px] overflow-y-auto px-3 pb-2 text-xs">
      {shown.map((item) => (
        <div key={item.id} className="flex items-center justify-between gap-2 py-0.5">
          <span className="truncate text-primary">{item.name}</span>
          <StatusMark status={item.mediaStatus} error={item.mediaError} />
        </div>
      ))}
      {items.length > COLLAPSED_ROWS && (
        <div className="pt-0.5 text-muted">
          {MORE_ITEMS_LEAD}
          {items.length - COLLAPSED_ROWS} 项
        </div>
      )}
    </div>
  );
}

function RowStatus({ item }: { item: TableItem }) {
  if (item.mediaStatus === 'generating') return <Spinner className="text-accent" />;
  if (item.mediaStatus === 'done') return <CheckMark />;
  if (item.mediaStatus === 'failed') return <WarningMark title={item.mediaError} />;
  return <span className="text-muted">—</span>;
}

function ExpandedBody({ tableType, items }: { tableType: string; items: TableItem[] }) {
  return (
    <table className="nodrag w-full table-fixed border-t border-border text-xs">
      <thead className="text-secondary">
        <tr>
          <th className="w-[60px] px-2 py-1 text-left font-normal">名称</th>
          <th className="px-2 py-1 text-left font-normal">生图提示词</th>
          <th className="w-[36px] py-1 text-center font-normal">状态</th>
          <th className="w-[52px] py-1 text-center font-normal">操作</th>
          <th className="w-[80px] py-1 text-center font-normal">图片</th>
        </tr>
      </thead>
      <tbody>
        {items.length === 0 ? (
          <tr>
            <td colSpan={5} className="px-2 py-3 text-center text-muted">
              {EMPTY_TABLE}
            </td>
          </tr>
        ) : (
          items.map((item) => (
            <tr key={item.id} className="border-t border-border/60 align-middle">
              <td className="truncate px-2 py-1 text-primary" title={item.name}>
                {item.name}
              </td>
              <td className="truncate px-2 py-1 text-secondary" title={item.prompt}>
                {promptPreview(item.prompt)}
              </td>
              <td className="text-center">
                <RowStatus item={item} />
              </td>
              <td className="text-center">
                <button
                  type="button"
                  data-gen-btn={`${tableType}-${item.id}`}
                  className="rounded bg-accent/20 px-1.5 py-0.5 text-accent hover:bg-accent/30"
                >
                  {item.mediaStatus === 'done' ? '重' : '生图'}
                </button>
              </td>
              <td className="py-1 text-center">
                {item.mediaUrl ? (
                  <span className="relative inline-block align-middle">
                    <img
                      src={item.mediaUrl}
                      alt={item.name}
                      draggable={false}
                      className="h-[36px] w-[48px] rounded object-cover"
                    />
                    <Handle
                      type="source"
                      position={Position.Right}
                      id={`${tableType}${ROW_HANDLE_SEPARATOR}${item.id}`}
                      className="!h-2 !w-2"
                    />
                  </span>
                ) : (
                  <span className="text-muted">—</span>
                )}
              </td>
            </tr>
          ))
        )}
      </tbody>
    </table>
  );
}

export const TableNode = memo(function TableNode({ data }: NodeProps<TableFlowNode>) {
  const { tableType, items, expanded, onDelete } = data;
  const color = tableColor(tableType);
  return (
    <div
      className="rounded-xl border-2 bg-card text-primary shadow-lg shadow-black/40"
      style={{ width: expanded ? TABLE_WIDTH_EXPANDED : TABLE_WIDTH_COLLAPSED, borderColor: color }}
      data-table={tableType}
    >
      <Handle type="target" position={Position.Left} />
      <div className="flex cursor-pointer items-center gap-2 px-3 py-2">
        <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ backgroundColor: color }} />
        <span className="text-sm font-medium">{tableLabel(tableType)}资产</span>
        <span className="text-xs text-secondary">({items.length})</span>
        <span className="ml-auto flex items-center gap-1">
          <DeleteButton title="删除此资产表" onDelete={onDelete} />
          <Chevron expanded={expanded} />
        </span>
      </div>
      {expanded ? <ExpandedBody tableType={tableType} items={items} /> : <CollapsedBody items={items} />}
      <Handle type="source" position={Position.Right} />
    </div>
  );
});
