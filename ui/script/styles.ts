// The visual style registry: the built-in styles, the user's own styles and the texts every page
// takes from a style id. Pages keep only the id and ask the accessors for the texts, so a style
// edited on one page reads the same everywhere at once.
//
//   const name = getStyleName(project.config.selectedStyle);
//   const is2d = isStyle2D(output.styleId);
//
// The user's styles live under "quillery-custom-styles" as [{id, name, category, prompt,
// narrative}] in the order they were added; nothing is cached, every call reads the store anew.
import { jsonStore, type StorageArea } from '../platform/storage';
import { builtinStyleRows, type BuiltinCategory } from './style-table';

export type { BuiltinCategory } from './style-table';

export const CUSTOM_STYLES_KEY = 'quillery-custom-styles';
export const CUSTOM_STYLES_VERSION_KEY = 'quillery-custom-styles-version';
/** The record version that `loadCustomStyles` migrates a stored list to. */
export const customStylesVersion = 1;

/** Built-in ids start with their category ("real-", "2d-", "3d-"), so a custom id never equals one. */
export const CUSTOM_STYLE_PREFIX = 'custom-';

/** The name of "no style chosen" wherever a name must be shown or sent. */
export const NO_STYLE_NAME = '无风格';
/** The name of an id that no style has (a deleted custom style, say). */
export const UNKNOWN_STYLE_NAME = '默认风格';

export interface VisualStyle {
  id: string;
  /** "real", "2d", "3d", or a category the user typed. */
  category: string;
  name: string;
  /** Always "" for a custom style, whose prompt is its only look text. */
  characterStyle: string;
  sceneStyle: string;
  propStyle: string;
  narrative: string;
  prompt: string;
  isCustom?: true;
}

export type CustomStyle = VisualStyle & { isCustom: true };

/** The fields of a custom style that the store keeps. */
export type StoredCustomStyle = Pick<VisualStyle, 'id' | 'name' | 'category' | 'prompt' | 'narrative'>;

/** What the user gives for a new style. */
export interface CustomStyleInput {
  name: string;
  category: string;
  prompt: string;
  narrative: string;
}

export const styleCategories: readonly { key: 'all' | BuiltinCategory; label: string }[] = Object.freeze([
  { key: 'all', label: '全部' },
  { key: 'real', label: '真人' },
  { key: '2d', label: '2D' },
  { key: '3d', label: '3D' },
]);

export interface AspectPreset {
  value: string;
  label: string;
  desc: string;
}

export const aspectPresets: readonly AspectPreset[] = Object.freeze([
  { value: '16:9', label: '16:9', desc: '横屏电影/电视剧' },
  { value: '9:16', label: '9:16', desc: '竖屏短剧/短视频' },
  { value: '4:3', label: '4:3', desc: '老电视/纪录片' },
  { value: '1:1', label: '1:1', desc: '方形/社交媒体' },
]);

/**
 * One prompt from the three look texts: the character text unless the scene text repeats it, the
 * scene text, and the prop text unless one of the other two already contains it; joined by spaces.
 */
export function composeStylePrompt(characterStyle: string, sceneStyle: string, propStyle: string): string {
  const parts: string[] = [];
  if (characterStyle && characterStyle !== sceneStyle) parts.push(characterStyle);
  if (sceneStyle) parts.push(sceneStyle);
  if (propStyle && !sceneStyle.includes(propStyle) && !characterStyle.includes(propStyle)) parts.push(propStyle);
  return parts.join(' ');
}

export const builtinStyles: readonly VisualStyle[] = Object.freeze(
  builtinStyleRows.map((row) =>
    Object.freeze({
      id: `${row.category}-${row.name}`,
      ...row,
      prompt: composeStylePrompt(row.characterStyle, row.sceneStyle, row.propStyle),
    }),
  ),
);

export const customStyleId = (category: string, name: string): string => `${CUSTOM_STYLE_PREFIX}${category}-${name}`;

export const duplicateStyleMessage = (name: string): string => `风格 "${name}" 已存在，请换一个名称`;
export const STYLE_SAVE_REFUSED = '无法保存自定义风格：本地存储不可用或已满';
export const STYLE_GONE = '该自定义风格已不存在，可能已在别处删除';

const LOOK_FIELDS = ['characterStyle', 'sceneStyle', 'propStyle'] as const;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

type StyleId = string | null | undefined;

export interface StyleRegistry {
  /** The built-in styles in table order, then the custom ones in the order they were added. */
  getAllStyles(): VisualStyle[];
  /** The style with the id: built-in styles first, then custom ones, the first match. */
  findStyle(id: StyleId): VisualStyle | undefined;
  /** The style's texts; "" for no id or an id that no style has. */
  getStylePrompt(id: StyleId): string;
  getStyleCharacter(id: StyleId): string;
  getStyleScene(id: StyleId): string;
  getStyleProp(id: StyleId): string;
  getStyleNarrative(id: StyleId): string;
  /** `NO_STYLE_NAME` for no id, `UNKNOWN_STYLE_NAME` for an id that no style has. */
  getStyleName(id: StyleId): string;
  /** True when the id names a style of the "2d" category; such styles get the 2D shot rules. */
  isStyle2D(id: StyleId): boolean;
  loadCustomStyles(): CustomStyle[];
  /** Stores the list; false when storage refused it (the stored list then stays as it was). */
  saveCustomStyles(styles: readonly StoredCustomStyle[]): boolean;
  /** Throws `duplicateStyleMessage` when a custom style has the id, `STYLE_SAVE_REFUSED` when storage refuses. */
  addCustomStyle(input: CustomStyleInput): CustomStyle;
  /** Replaces name, prompt and narrative of a custom style; its id and category stay. */
  updateCustomStyle(id: string, fields: Omit<CustomStyleInput, 'category'>): CustomStyle;
  /** False when storage refused; removing an id that is not stored changes nothing. */
  removeCustomStyle(id: string): boolean;
}

/** A registry over `storage`; `undefined` means the web view's local storage at the time of each call. */
export function createStyleRegistry(storage?: StorageArea | null): StyleRegistry {
  // The stores are made per call so that the default storage is looked up when it is used.
  function open<T>(key: string, empty: () => T, accept?: (value: unknown) => boolean) {
    return storage === undefined ? jsonStore(key, empty, accept) : jsonStore(key, empty, accept, storage);
  }
  const listStore = () => open<unknown[]>(CUSTOM_STYLES_KEY, () => [], Array.isArray);
  const versionStore = () => open<unknown>(CUSTOM_STYLES_VERSION_KEY, () => 0);

  function storedVersion(): number {
    const version = Number(versionStore().read());
    return Number.isFinite(version) ? version : 0;
  }

  // Records before version 1 carried look texts of their own; they are now the prompt's alone.
  function migrate(list: unknown[]): void {
    const migrated = list.map((record) => {
      if (!isObject(record)) return record;
      const emptied = { ...record };
      for (const field of LOOK_FIELDS) if (Object.hasOwn(emptied, field)) emptied[field] = '';
      return emptied;
    });
    if (listStore().write(migrated)) versionStore().write(customStylesVersion);
  }

  function loadCustomStyles(): CustomStyle[] {
    const list = listStore().read();
    if (list.length === 0) return [];
    if (storedVersion() < customStylesVersion) migrate(list);
    // A stored entry that is not a record cannot be shown or chosen; it is skipped, not dropped.
    return list.filter(isObject).map((record) => ({
      id: text(record.id),
      name: text(record.name),
      category: text(record.category),
      characterStyle: '',
      sceneStyle: '',
      propStyle: '',
      narrative: text(record.narrative),
      prompt: text(record.prompt),
      isCustom: true,
    }));
  }

  function saveCustomStyles(styles: readonly StoredCustomStyle[]): boolean {
    const records = styles.map(({ id, name, category, prompt, narrative }) => ({ id, name, category, prompt, narrative }));
    return listStore().write(records);
  }

  function getAllStyles(): VisualStyle[] {
    return [...builtinStyles, ...loadCustomStyles()];
  }

  function findStyle(id: StyleId): VisualStyle | undefined {
    if (!id) return undefined;
    return builtinStyles.find((style) => style.id === id) ?? loadCustomStyles().find((style) => style.id === id);
  }

  return {
    getAllStyles,
    findStyle,
    getStylePrompt: (id) => findStyle(id)?.prompt ?? '',
    getStyleCharacter: (id) => findStyle(id)?.characterStyle ?? '',
    getStyleScene: (id) => findStyle(id)?.sceneStyle ?? '',
    getStyleProp: (id) => findStyle(id)?.propStyle ?? '',
    getStyleNarrative: (id) => findStyle(id)?.narrative ?? '',
    getStyleName: (id) => (id ? (findStyle(id)?.name ?? UNKNOWN_STYLE_NAME) : NO_STYLE_NAME),
    isStyle2D: (id) => findStyle(id)?.category === '2d',
    loadCustomStyles,
    saveCustomStyles,

    addCustomStyle(input) {
      const styles = loadCustomStyles();
      const id = customStyleId(input.category, input.name);
      if (styles.some((style) => style.id === id)) throw new Error(duplicateStyleMessage(input.name));
      const style: CustomStyle = {
        id,
        name: input.name,
        category: input.category,
        characterStyle: '',
        sceneStyle: '',
        propStyle: '',
        narrative: input.narrative,
        prompt: input.prompt,
        isCustom: true,
      };
      if (!saveCustomStyles([...styles, style])) throw new Error(STYLE_SAVE_REFUSED);
      return style;
    },

    updateCustomStyle(id, fields) {
      const styles = loadCustomStyles();
      const index = styles.findIndex((style) => style.id === id);
      if (index < 0) throw new Error(STYLE_GONE);
      const updated: CustomStyle = { ...styles[index], ...fields };
      const next = styles.map((style, at) => (at === index ? updated : style));
      if (!saveCustomStyles(next)) throw new Error(STYLE_SAVE_REFUSED);
      return updated;
    },

    removeCustomStyle(id) {
      const styles = loadCustomStyles();
      const rest = styles.filter((style) => style.id !== id);
      return rest.length === styles.length || saveCustomStyles(rest);
    },
  };
}

// Bound to the web view's local storage.
const registry = createStyleRegistry();

export const getAllStyles = (): VisualStyle[] => registry.getAllStyles();
export const findStyle = (id: StyleId): VisualStyle | undefined => registry.findStyle(id);
export const getStylePrompt = (id: StyleId): string => registry.getStylePrompt(id);
export const getStyleCharacter = (id: StyleId): string => registry.getStyleCharacter(id);
export const getStyleScene = (id: StyleId): string => registry.getStyleScene(id);
export const getStyleProp = (id: StyleId): string => registry.getStyleProp(id);
export const getStyleNarrative = (id: StyleId): string => registry.getStyleNarrative(id);
export const getStyleName = (id: StyleId): string => registry.getStyleName(id);
export const isStyle2D = (id: StyleId): boolean => registry.isStyle2D(id);
export const loadCustomStyles = (): CustomStyle[] => registry.loadCustomStyles();
export const saveCustomStyles = (styles: readonly StoredCustomStyle[]): boolean => registry.saveCustomStyles(styles);
export const addCustomStyle = (input: CustomStyleInput): CustomStyle => registry.addCustomStyle(input);
export const updateCustomStyle = (id: string, fields: Omit<CustomStyleInput, 'category'>): CustomStyle =>
  registry.updateCustomStyle(id, fields);
export const removeCustomStyle = (id: string): boolean => registry.removeCustomStyle(id);
