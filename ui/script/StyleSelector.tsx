// The visual style picker of the script page: category tabs, a grid of styles with "无风格" first,
// the chosen style's details, and dialogs that add, edit and delete the user's own styles. While a
// style is added, a reference image can be described by the enabled model when it reads images.
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { styleAnalysisInstruction, styleImageError } from './style-analysis';
import { ALL_TAB, LatestRequest, categoryLabel, styleTabs, stylesInTab } from './style-selector-model';
import {
  STYLE_SAVE_REFUSED,
  addCustomStyle,
  getAllStyles,
  removeCustomStyle,
  updateCustomStyle,
  type BuiltinCategory,
  type VisualStyle,
} from './styles';
import { DialogFrame } from '../platform/widgets';

export interface StyleSelectorProps {
  selectedStyle: string | null;
  onSelect: (styleId: string | null) => void;
  /** True when the enabled text model can read images. */
  modelSupportsVision: boolean;
  /** Describes an image (a data URL) as the instruction asks; rejects with a message on failure. */
  onAnalyzeImage?: (image: string, instruction: string) => Promise<string>;
}

const ADD_LABEL = '新建风格';
const ANALYSIS_FAILED = '图片分析失败，请稍后重试';
const READ_FAILED = '图片读取失败，请换一张图片';

const errorMessage = (error: unknown, fallback: string): string =>
  (error instanceof Error && error.message) || fallback;

export function StyleSelector({ selectedStyle, onSelect, modelSupportsVision, onAnalyzeImage }: StyleSelectorProps) {
  const [styles, setStyles] = useState<VisualStyle[]>(getAllStyles);
  const [activeTab, setActiveTab] = useState<string>(ALL_TAB);
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<VisualStyle | null>(null);

  const tabs = styleTabs(styles.filter((style) => style.isCustom));
  const tab = tabs.some((entry) => entry.key === activeTab) ? activeTab : ALL_TAB;
  const shown = stylesInTab(styles, tab);
  const selected = selectedStyle ? styles.find((style) => style.id === selectedStyle) : undefined;
  const grid = useRef<HTMLDivElement>(null);

  // The chosen style may sit below the grid's fold; bring it into sight when the grid is shown.
  useEffect(() => {
    grid.current?.querySelector<HTMLElement>('[aria-pressed="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [tab]);

  function reload(): VisualStyle[] {
    const next = getAllStyles();
    setStyles(next);
    return next;
  }

  function remove(style: VisualStyle) {
    if (!window.confirm(`确定删除自定义风格「${style.name}」？`)) return;
    const removed = removeCustomStyle(style.id);
    const next = reload();
    if (!removed) {
      window.alert(STYLE_SAVE_REFUSED);
      return;
    }
    if (!styleTabs(next.filter((entry) => entry.isCustom)).some((entry) => entry.key === tab)) setActiveTab(ALL_TAB);
    if (style.id === selectedStyle) onSelect(null);
  }

  return (
    <div className="space-y-3" data-testid="style-selector">
      <div className="flex flex-wrap items-center gap-2" role="tablist">
        {tabs.map((entry) => (
          <button
            key={entry.key}
            type="button"
            role="tab"
            aria-selected={entry.key === tab}
            onClick={() => setActiveTab(entry.key)}
            className={`rounded-full border px-3 py-1 text-xs transition-colors ${
              entry.key === tab
                ? 'border-accent bg-accent/15 text-primary'
                : 'border-border bg-secondary text-secondary hover:text-primary'
            }`}
          >
            {entry.label}
          </button>
        ))}
        <button
          type="button"
          onClick={() => setAdding(true)}
          className="rounded-full border border-dashed border-accent/60 px-3 py-1 text-xs text-accent hover:bg-accent/10"
        >
          <i className="ri-add-line mr-1" aria-hidden="true" />
          {ADD_LABEL}
        </button>
      </div>

      <div ref={grid} className="grid max-h-56 grid-cols-4 gap-2 overflow-y-auto pr-1" data-testid="style-grid">
        <StyleTile label="无风格" active={selectedStyle === null} onClick={() => onSelect(null)} />
        {shown.map((style) => (
          <StyleTile
            key={style.id}
            label={style.name}
            active={style.id === selectedStyle}
            onClick={() => onSelect(style.id)}
            onDelete={style.isCustom ? () => remove(style) : undefined}
          />
        ))}
      </div>

      {selected && (
        <div className="rounded-lg border border-border bg-secondary p-3 text-xs" data-testid="style-details">
          <div className="mb-1 flex items-center gap-2">
            <span className="text-sm font-medium text-primary">{selected.name}</span>
            <span className="rounded bg-card px-1.5 py-0.5 text-secondary">{categoryLabel(selected.category)}</span>
            {selected.isCustom && (
              <>
                <span className="rounded bg-accent/15 px-1.5 py-0.5 text-accent">自定义</span>
                <button
                  type="button"
                  onClick={() => setEditing(selected)}
                  className="ml-auto rounded px-2 py-0.5 text-secondary hover:bg-card hover:text-primary"
                >
                  修改
                </button>
              </>
            )}
          </div>
          <p className="line-clamp-3 leading-relaxed text-secondary" title={selected.prompt}>
            {selected.prompt}
          </p>
        </div>
      )}

      {adding && (
        <AddStyleDialog
          modelSupportsVision={modelSupportsVision}
          onAnalyzeImage={onAnalyzeImage}
          onClose={() => setAdding(false)}
          onAdded={() => {
            reload();
            setAdding(false);
          }}
        />
      )}
      {editing && (
        <EditStyleDialog
          style={editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            reload();
            setEditing(null);
          }}
        />
      )}
    </div>
  );
}

function StyleTile({
  label,
  active,
  onClick,
  onDelete,
}: {
  label: string;
  active: boolean;
  onClick: () => void;
  onDelete?: () => void;
}) {
  return (
    <div className="group relative">
      <button
        type="button"
        aria-pressed={active}
        onClick={onClick}
        title={label}
        className={`w-full truncate rounded-lg border px-2 py-2 text-xs transition-colors ${
          active ? 'border-accent bg-accent/15 text-primary' : 'border-border bg-card text-secondary hover:text-primary'
        }`}
      >
        {label}
      </button>
      {onDelete && (
        <button
          type="button"
          title="删除此风格"
          aria-label={`删除 ${label}`}
          onClick={onDelete}
          className="absolute -top-1.5 -right-1.5 hidden h-4 w-4 items-center justify-center rounded-full bg-red-500 text-[10px] leading-none text-white group-hover:flex focus:flex"
        >
          ✕
        </button>
      )}
    </div>
  );
}

/** A modal frame over a dimmed page; a click beside it calls `onClose`. */
const Required = () => <span className="text-red-500">*</span>;

const fieldClass =
  'w-full rounded-lg border border-border bg-secondary px-3 py-2 text-sm text-primary placeholder:text-muted focus:border-accent focus:outline-none';
const secondaryButton = 'rounded-lg px-4 py-2 text-sm text-secondary hover:bg-secondary hover:text-primary';
const primaryButton =
  'rounded-lg bg-accent px-4 py-2 text-sm text-white hover:bg-accent/90 disabled:cursor-not-allowed disabled:opacity-40';

const PROMPT_PLACEHOLDER = '描述此风格的色调、光影、构图、材质、氛围等视觉特征...';
const NARRATIVE_PLACEHOLDER = '描述此风格下的对白风格、叙事节奏、人物行为、情感表达方式...';

interface StyleTexts {
  name: string;
  prompt: string;
  narrative: string;
}

const trimTexts = ({ name, prompt, narrative }: StyleTexts): StyleTexts => ({
  name: name.trim(),
  prompt: prompt.trim(),
  narrative: narrative.trim(),
});

function StyleFields({
  texts,
  onChange,
  narrativeRequired,
}: {
  texts: StyleTexts;
  onChange: (texts: StyleTexts) => void;
  narrativeRequired: boolean;
}) {
  const set = (field: keyof StyleTexts) => (event: { target: { value: string } }) =>
    onChange({ ...texts, [field]: event.target.value });
  return (
    <>
      <label className="block text-xs text-secondary">
        风格名称 <Required />
        <input
          autoFocus
          value={texts.name}
          onChange={set('name')}
          placeholder="例如：暖调家庭喜剧"
          className={`${fieldClass} mt-1`}
        />
      </label>
      <label className="block text-xs text-secondary">
        视觉提示词 <Required />
        <textarea
          rows={3}
          value={texts.prompt}
          onChange={set('prompt')}
          placeholder={PROMPT_PLACEHOLDER}
          className={`${fieldClass} mt-1 resize-none`}
        />
      </label>
      <label className="block text-xs text-secondary">
        叙事指引 {narrativeRequired && <Required />}
        <textarea
          rows={3}
          value={texts.narrative}
          onChange={set('narrative')}
          placeholder={NARRATIVE_PLACEHOLDER}
          className={`${fieldClass} mt-1 resize-none`}
        />
      </label>
    </>
  );
}

function DialogButtons({
  onCancel,
  label,
  onConfirm,
  disabled,
}: {
  onCancel: () => void;
  label: string;
  onConfirm: () => void;
  disabled: boolean;
}) {
  return (
    <div className="mt-5 flex justify-end gap-2">
      <button type="button" onClick={onCancel} className={secondaryButton}>
        取消
      </button>
      <button type="button" onClick={onConfirm} disabled={disabled} className={primaryButton}>
        {label}
      </button>
    </div>
  );
}

const BASE_CARDS: { key: BuiltinCategory; label: string; icon: string; desc: string }[] = [
  { key: 'real', label: '真人', icon: 'ri-user-line', desc: '实拍质感的真人影视画面' },
  { key: '2d', label: '2D', icon: 'ri-brush-line', desc: '手绘、插画与二维动画' },
  { key: '3d', label: '3D', icon: 'ri-box-3-line', desc: '三维渲染与立体动画' },
];

function AddStyleDialog({
  modelSupportsVision,
  onAnalyzeImage,
  onClose,
  onAdded,
}: {
  modelSupportsVision: boolean;
  onAnalyzeImage?: StyleSelectorProps['onAnalyzeImage'];
  onClose: () => void;
  onAdded: () => void;
}) {
  const [step, setStep] = useState<1 | 2>(1);
  const [baseCategory, setBaseCategory] = useState<BuiltinCategory | null>(null);
  const [customChosen, setCustomChosen] = useState(false);
  const [typedCategory, setTypedCategory] = useState('');
  const [texts, setTexts] = useState<StyleTexts>({ name: '', prompt: '', narrative: '' });

  const category = baseCategory ?? typedCategory.trim();
  const trimmed = trimTexts(texts);
  const canAdd = trimmed.name !== '' && trimmed.prompt !== '' && trimmed.narrative !== '';

  function next() {
    if (category) setStep(2);
  }

  function add() {
    if (!canAdd) return;
    try {
      addCustomStyle({ ...trimmed, category });
    } catch (error) {
      window.alert(errorMessage(error, '添加失败'));
      return;
    }
    onAdded();
  }

  if (step === 1) {
    return (
      <DialogFrame bare title="选择风格分类" onClose={onClose}>
        <h3 className="text-base font-semibold text-primary">选择风格分类</h3>
        <p className="mt-1 mb-4 text-xs text-secondary">新风格会归入所选分类，显示在对应的标签下</p>
        <div className="grid grid-cols-2 gap-3">
          {BASE_CARDS.map((card) => (
            <CategoryCard
              key={card.key}
              icon={card.icon}
              label={card.label}
              desc={card.desc}
              active={baseCategory === card.key}
              onClick={() => {
                setBaseCategory(card.key);
                setCustomChosen(false);
              }}
            />
          ))}
          <CategoryCard
            icon="ri-price-tag-3-line"
            label="自定义分类"
            desc="使用你自己的分类名称"
            active={customChosen}
            onClick={() => {
              setBaseCategory(null);
              setCustomChosen(true);
            }}
          />
        </div>
        {customChosen && (
          <label className="mt-4 block text-xs text-secondary">
            输入分类名称
            <input
              autoFocus
              value={typedCategory}
              onChange={(event) => setTypedCategory(event.target.value)}
              onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
                if (event.key === 'Enter') next();
              }}
              placeholder="例如：水墨动画"
              className={`${fieldClass} mt-1`}
            />
          </label>
        )}
        <DialogButtons onCancel={onClose} label="下一步" onConfirm={next} disabled={!category} />
      </DialogFrame>
    );
  }

  return (
    <DialogFrame bare title={ADD_LABEL} onClose={onClose}>
      <h3 className="text-base font-semibold text-primary">{ADD_LABEL}</h3>
      <div className="mt-1 mb-4 flex items-center gap-2 text-xs text-secondary">
        <span>分类：{categoryLabel(category)}</span>
        <button type="button" onClick={() => setStep(1)} className="text-accent hover:underline">
          重新选择分类
        </button>
      </div>
      <div className="space-y-3">
        <StyleFields texts={texts} onChange={setTexts} narrativeRequired />
        <div className="text-xs text-secondary">
          风格参考图片 <ImageZone active={modelSupportsVision && onAnalyzeImage !== undefined} analyze={onAnalyzeImage} />
        </div>
      </div>
      <DialogButtons onCancel={onClose} label="添加风格" onConfirm={add} disabled={!canAdd} />
    </DialogFrame>
  );
}

function CategoryCard({
  icon,
  label,
  desc,
  active,
  onClick,
}: {
  icon: string;
  label: string;
  desc: string;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={`flex items-start gap-3 rounded-lg border p-3 text-left transition-colors ${
        active ? 'border-accent bg-accent/15' : 'border-border bg-secondary hover:border-accent/50'
      }`}
    >
      <i className={`${icon} text-lg text-accent`} aria-hidden="true" />
      <span>
        <span className="block text-sm font-medium text-primary">{label}</span>
        <span className="block text-xs text-secondary">{desc}</span>
      </span>
    </button>
  );
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error(READ_FAILED));
    reader.readAsDataURL(file);
  });
}

function ImageZone({ active, analyze }: { active: boolean; analyze?: StyleSelectorProps['onAnalyzeImage'] }) {
  const [image, setImage] = useState<string | null>(null);
  const [imageError, setImageError] = useState<string | null>(null);
  const [analyzing, setAnalyzing] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const [analysisError, setAnalysisError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const [requests] = useState(() => new LatestRequest());

  // A reply that arrives after the dialog closed belongs to nothing on screen.
  useEffect(() => () => requests.cancel(), [requests]);

  if (!active) {
    return (
      <div
        className="mt-1 flex items-center gap-2 rounded-lg border border-dashed border-border bg-secondary/50 p-3 text-muted"
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => event.preventDefault()}
      >
        <i className="ri-lock-line" aria-hidden="true" />
        <span>当前模型无法识别图片，启用支持视觉的模型后可用</span>
        <span className="ml-auto rounded bg-card px-1.5 py-0.5">不支持图片识别</span>
      </div>
    );
  }

  async function take(file: File | undefined) {
    if (!file || !analyze) return;
    const refused = styleImageError(file);
    if (refused) {
      setImageError(refused);
      return;
    }
    const token = requests.begin();
    setImageError(null);
    let dataUrl: string;
    try {
      dataUrl = await readAsDataUrl(file);
    } catch {
      if (requests.isCurrent(token)) setImageError(READ_FAILED);
      return;
    }
    if (!requests.isCurrent(token)) return;
    setImage(dataUrl);
    setResult(null);
    setAnalysisError(null);
    setAnalyzing(true);
    try {
      const reply = await analyze(dataUrl, styleAnalysisInstruction);
      if (requests.isCurrent(token)) setResult(reply);
    } catch (error) {
      if (requests.isCurrent(token)) setAnalysisError(errorMessage(error, ANALYSIS_FAILED));
    } finally {
      if (requests.isCurrent(token)) setAnalyzing(false);
    }
  }

  function clear() {
    requests.cancel();
    setImage(null);
    setResult(null);
    setAnalysisError(null);
    setImageError(null);
    setAnalyzing(false);
    if (input.current) input.current.value = '';
  }

  function drop(event: DragEvent<HTMLDivElement>) {
    event.preventDefault();
    void take(event.dataTransfer.files[0]);
  }

  return (
    <div className="mt-1 space-y-2">
      <div
        role="button"
        tabIndex={0}
        data-testid="style-image-zone"
        onClick={() => input.current?.click()}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') input.current?.click();
        }}
        onDragOver={(event) => event.preventDefault()}
        onDrop={drop}
        className="flex cursor-pointer items-center gap-3 rounded-lg border border-dashed border-border bg-secondary p-3 hover:border-accent/60"
      >
        {image ? (
          <div className="relative shrink-0">
            <img src={image} alt="预览" className="h-20 w-20 rounded object-cover" />
            <button
              type="button"
              aria-label="移除图片"
              onClick={(event) => {
                event.stopPropagation();
                clear();
              }}
              className="absolute -top-1.5 -right-1.5 flex h-5 w-5 items-center justify-center rounded-full bg-black/80 text-[10px] text-white"
            >
              ✕
            </button>
          </div>
        ) : (
          <i className="ri-image-add-line text-2xl text-muted" aria-hidden="true" />
        )}
        <div>
          {analyzing ? (
            <span className="text-accent">AI 正在分析图片风格...</span>
          ) : (
            <>
              <span className="block text-primary">{image ? '点击或拖入图片可更换' : '点击或拖入一张参考图片'}</span>
              <span className="block text-muted">AI 将描述它的视觉风格，供填写上方描述参考（不超过 10MB）</span>
            </>
          )}
        </div>
        <input
          ref={input}
          type="file"
          accept="image/*"
          className="hidden"
          data-testid="style-image-input"
          onClick={(event) => event.stopPropagation()}
          onChange={(event) => void take(event.target.files?.[0])}
        />
      </div>
      {imageError && <p className="text-red-400">{imageError}</p>}
      {(analyzing || result !== null || analysisError) && (
        <div className="rounded-lg border border-border bg-secondary p-3" data-testid="style-analysis">
          <div className="mb-1 font-medium text-primary">{analyzing ? 'AI 分析中...' : 'AI 风格分析结果'}</div>
          {analysisError ? (
            <p className="text-red-400">{analysisError}</p>
          ) : (
            result !== null && (
              <pre className="max-h-40 overflow-y-auto font-sans whitespace-pre-wrap text-secondary">{result}</pre>
            )
          )}
        </div>
      )}
    </div>
  );
}

function EditStyleDialog({ style, onClose, onSaved }: { style: VisualStyle; onClose: () => void; onSaved: () => void }) {
  const [texts, setTexts] = useState<StyleTexts>({ name: style.name, prompt: style.prompt, narrative: style.narrative });
  const trimmed = trimTexts(texts);
  const canSave = trimmed.name !== '' && trimmed.prompt !== '';

  function save() {
    if (!canSave) return;
    try {
      updateCustomStyle(style.id, trimmed);
    } catch (error) {
      window.alert(errorMessage(error, '保存失败'));
      return;
    }
    onSaved();
  }

  return (
    <DialogFrame bare title="修改自定义风格" onClose={onClose}>
      <h3 className="text-base font-semibold text-primary">修改自定义风格</h3>
      <p className="mt-1 mb-4 text-xs text-secondary">分类：{categoryLabel(style.category)}</p>
      <div className="space-y-3">
        <StyleFields texts={texts} onChange={setTexts} narrativeRequired={false} />
      </div>
      <DialogButtons onCancel={onClose} label="保存修改" onConfirm={save} disabled={!canSave} />
    </DialogFrame>
  );
}
