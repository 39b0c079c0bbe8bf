// The novel page at "/novel": the chapter list, the editor of the active chapter, and the novel's
// settings, context texts, generate buttons and counts. The chapters, the settings and the run
// live at module level; the page keeps only the active chapter and the three context texts.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { noticeRefusedWrite } from '../platform/storage';
import { newId } from '../platform/uuid';
import { addChapter, chapterStore, editContent, removeChapter, type Chapter } from './chapters';
import { ChapterEditor } from './ChapterEditor';
import { ChapterList } from './ChapterList';
import { GenerateButton } from './GenerateButton';
import { Select } from '../platform/widgets';
import type { NovelContext } from './prompts';
import { novelRun } from './run';
import {
  CHAPTER_COUNT_MAX,
  CHAPTER_COUNT_MIN,
  chapterCountOf,
  GENRES,
  NOVEL_SETTINGS_KEY,
  novelSettingsStore,
  STYLES,
  type NovelSettings,
} from './settings';

export const CHAPTERS_REFUSED_MESSAGE = '本地存储空间已满，章节的修改未能保存。请删除不需要的内容后再试。';
export const SETTINGS_REFUSED_MESSAGE = '本地存储空间已满，小说设置的修改未能保存。';

function saveChapters(change: (list: readonly Chapter[]) => readonly Chapter[]): boolean {
  const saved = chapterStore.update(change);
  if (!saved) noticeRefusedWrite(chapterStore.key, CHAPTERS_REFUSED_MESSAGE);
  return saved;
}

function saveSetting<K extends keyof NovelSettings>(field: K, value: NovelSettings[K]): void {
  if (!novelSettingsStore.set(field, value)) noticeRefusedWrite(NOVEL_SETTINGS_KEY, SETTINGS_REFUSED_MESSAGE);
}

const field =
  'w-full rounded-lg border border-border bg-primary px-3 py-2 text-sm text-primary outline-none transition-colors placeholder:text-muted focus:border-accent';
const compact = `${field.replace('px-3 py-2', 'px-2')} h-9`;
const label = 'mb-1.5 block text-xs whitespace-nowrap text-secondary';

function Heading({ children }: { children: string }) {
  return <h2 className="text-xs font-medium tracking-wide text-secondary">{children}</h2>;
}

function SettingsFields({ settings }: { settings: NovelSettings }) {
  // The count field keeps what is typed (an empty field included) until it loses focus; the
  // stored count follows every keystroke.
  const [countText, setCountText] = useState<string | null>(null);
  return (
    <section className="space-y-3">
      <Heading>项目设置</Heading>
      <label className="block">
        <span className={label}>小说标题</span>
        <input
          className={field}
          value={settings.title}
          placeholder="输入小说标题"
          onChange={(e) => saveSetting('title', e.target.value)}
        />
      </label>
      <div className="grid grid-cols-3 gap-2">
        <label className="block">
          <span className={label}>题材</span>
          <Select className={compact} value={settings.genre} onChange={(e) => saveSetting('genre', e.target.value)}>
            {GENRES.map((genre) => (
              <option key={genre}>{genre}</option>
            ))}
          </Select>
        </label>
        <label className="block">
          <span className={label}>风格</span>
          <Select className={compact} value={settings.style} onChange={(e) => saveSetting('style', e.target.value)}>
            {STYLES.map((style) => (
              <option key={style}>{style}</option>
            ))}
          </Select>
        </label>
        <label className="block">
          <span className={label}>预计章节数</span>
          <input
            className={`${compact} [appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none`}
            type="number"
            min={CHAPTER_COUNT_MIN}
            max={CHAPTER_COUNT_MAX}
            value={countText ?? String(settings.chapterCount)}
            onChange={(e) => {
              setCountText(e.target.value);
              saveSetting('chapterCount', chapterCountOf(e.target.value));
            }}
            onBlur={() => setCountText(null)}
          />
        </label>
      </div>
    </section>
  );
}

function ContextFields({ context, onChange }: { context: NovelContext; onChange: (context: NovelContext) => void }) {
  const area = `${field} resize-none leading-relaxed`;
  return (
    <section className="space-y-3">
      <Heading>上下文信息</Heading>
      <label className="block">
        <span className={label}>大纲</span>
        <textarea
          className={area}
          rows={4}
          value={context.outline}
          placeholder="输入故事大纲；一键生成全书时由 AI 撰写"
          onChange={(e) => onChange({ ...context, outline: e.target.value })}
        />
      </label>
      <label className="block">
        <span className={label}>人物设定</span>
        <textarea
          className={area}
          rows={3}
          value={context.characters}
          placeholder="输入主要人物设定"
          onChange={(e) => onChange({ ...context, characters: e.target.value })}
        />
      </label>
      <label className="block">
        <span className={label}>世界观</span>
        <textarea
          className={area}
          rows={3}
          value={context.world}
          placeholder="输入世界观设定"
          onChange={(e) => onChange({ ...context, world: e.target.value })}
        />
      </label>
    </section>
  );
}

function Counts({ chapters }: { chapters: readonly Chapter[] }) {
  const characters = chapters.reduce((sum, chapter) => sum + chapter.content.length, 0);
  return (
    <section className="space-y-1 border-t border-border pt-4 text-xs text-secondary" data-counts>
      <p>共 {chapters.length} 章</p>
      <p>
        总字数 <span className="text-primary">{characters.toLocaleString()}</span>
      </p>
      <p className="text-[10px] text-secondary/50">字数按字符统计，含标点与空白</p>
    </section>
  );
}

const EMPTY_CONTEXT: NovelContext = { outline: '', characters: '', world: '' };

export function NovelPage() {
  const chapters = useSyncExternalStore(chapterStore.subscribe, chapterStore.list);
  const settings = useSyncExternalStore(novelSettingsStore.subscribe, novelSettingsStore.read);
  const run = useSyncExternalStore(novelRun.subscribe, novelRun.state);
  // A page opened while a run goes on shows the chapter that run is writing.
  const [activeId, setActiveId] = useState<string | null>(() => novelRun.state().chapterId);
  const [context, setContext] = useState<NovelContext>(EMPTY_CONTEXT);

  useEffect(
    () =>
      novelRun.listen({
        outline: (outline) => setContext((current) => ({ ...current, outline })),
        chapterStarted: setActiveId,
      }),
    [],
  );

  const active = activeId === null ? undefined : chapters.find((c) => c.id === activeId);
  const activeChapterId = active ? active.id : null;
  // The chapter the model is writing takes no typing: its text would be overwritten by the next
  // piece. Without a chapter there is nowhere to keep what is typed.
  const writing = run.running && run.chapterId !== null && run.chapterId === activeChapterId;
  const readOnlyMessage = writing ? '正在生成本章，停止生成后即可编辑' : activeChapterId === null ? '请先在左侧选择或新增一个章节' : undefined;

  const onAdd = useCallback(() => {
    const id = newId();
    if (saveChapters((list) => addChapter(list, id))) setActiveId(id);
  }, []);
  const onDelete = useCallback((id: string) => {
    saveChapters((list) => removeChapter(list, id));
  }, []);
  const onEdit = useCallback(
    (text: string) => {
      if (activeChapterId !== null) saveChapters((list) => editContent(list, activeChapterId, text));
    },
    [activeChapterId],
  );

  return (
    <div className="flex h-full">
      <aside className="w-56 shrink-0 border-r border-border bg-secondary">
        <ChapterList
          chapters={chapters}
          activeChapterId={activeChapterId}
          onSelect={setActiveId}
          onAdd={onAdd}
          onDelete={onDelete}
        />
      </aside>
      <section className="min-w-0 flex-1">
        <ChapterEditor
          value={active?.content ?? ''}
          onChange={onEdit}
          readOnly={readOnlyMessage !== undefined}
          readOnlyMessage={readOnlyMessage}
        />
      </section>
      <aside className="flex w-64 shrink-0 flex-col gap-4 overflow-y-auto border-l border-border bg-secondary p-4">
        <SettingsFields settings={settings} />
        <ContextFields context={context} onChange={setContext} />
        <section className="space-y-2">
          <GenerateButton
            isLoading={run.running}
            onClick={() => void novelRun.generateWholeBook()}
            onStop={novelRun.stopGeneration}
            disabled={!settings.title}
          >
            一键生成全书
          </GenerateButton>
          <GenerateButton
            isLoading={run.running}
            onClick={() => {
              if (activeChapterId !== null) void novelRun.generateCurrentChapter(activeChapterId, context);
            }}
            onStop={novelRun.stopGeneration}
            disabled={activeChapterId === null}
          >
            生成当前章节
          </GenerateButton>
        </section>
        <Counts chapters={chapters} />
      </aside>
    </div>
  );
}
