import { describe, expect, it } from 'vitest';
import {
  CUSTOM_STYLES_KEY,
  CUSTOM_STYLES_VERSION_KEY,
  NO_STYLE_NAME,
  STYLE_GONE,
  STYLE_SAVE_REFUSED,
  UNKNOWN_STYLE_NAME,
  aspectPresets,
  builtinStyles,
  composeStylePrompt,
  createStyleRegistry,
  customStylesVersion,
  styleCategories,
} from '../../../ui/script/styles';
import { memoryStorage, type MemoryStorage } from '../support/memory-storage';

const storedList = (storage: MemoryStorage): unknown => JSON.parse(storage.items.get(CUSTOM_STYLES_KEY) ?? 'null');

describe('built-in styles', () => {
  // Positions (1-based) whose names are fixed.
  const fixedNames: [number, string][] = [
    [1, '复古科幻原子朋克'],
    [3, '复古叙事电影'],
    [6, '韩剧都市柔光'],
    [9, '国产悬疑冷调'],
    [11, '霓虹赛博'],
    [12, '韩国冷淡风'],
    [13, '古偶唯美柔光'],
    [14, '武侠江湖写实'],
    [17, '日式青春胶片'],
    [20, '橙黄色电影'],
    [21, '复古战争'],
    [23, '悬疑电影'],
    [27, '复古电影摄影'],
    [28, '美式经济上行'],
    [29, '美式复古影视'],
    [32, '好莱坞黑白'],
    [33, '荒诞高调白色调'],
    [35, '紫色色调'],
    [37, '守戏概念'],
    [38, '复古肌理迷幻插画'],
    [41, '国漫二次元'],
    [42, '儿童蜡笔手绘'],
    [43, '平涂插画'],
    [44, '梦溶风格'],
    [49, '中国神话'],
    [51, '美国漫画动画'],
    [53, '维卡通插画'],
    [54, '高品质动画渲染'],
    [55, '3D数字雕刻'],
    [56, '超现实3D渲染'],
    [60, 'UE5写实'],
    [63, '3D美式卡通游戏'],
    [64, '国风3D高清渔翁'],
    [71, '动漫三渣二'],
  ];

  it('holds 73 styles: 35 live action, 18 2D, 20 3D, each with its category and name in its id', () => {
    expect(builtinStyles).toHaveLength(73);
    builtinStyles.forEach((style, index) => {
      const category = index < 35 ? 'real' : index < 53 ? '2d' : '3d';
      expect(style.category, `entry ${index + 1}`).toBe(category);
      expect(style.id).toBe(`${category}-${style.name}`);
      expect(style.isCustom).toBeUndefined();
    });
    expect(new Set(builtinStyles.map((style) => style.id)).size).toBe(73);
  });

  it.each(fixedNames)('entry %i is named %s', (position, name) => {
    expect(builtinStyles[position - 1].name).toBe(name);
  });

  it('writes every text as short sentences ending in 。, and composes the prompt from the look texts', () => {
    for (const style of builtinStyles) {
      for (const field of ['characterStyle', 'sceneStyle', 'propStyle', 'narrative'] as const) {
        expect(style[field], `${style.id} ${field}`).toMatch(/^\S.*。$/s);
      }
      expect(style.prompt).toBe(composeStylePrompt(style.characterStyle, style.sceneStyle, style.propStyle));
    }
  });

  it('keeps the fixed texts of the telling rows', () => {
    const at = (position: number) => builtinStyles[position - 1];
    expect(at(23)).toMatchObject({
      id: 'real-悬疑电影',
      characterStyle: '低调照明、大面积阴影、冷色调。人物面部特写（瞳孔放大、手背青筋）。',
      sceneStyle: '低调照明、大面积阴影、冷色调。场景：暗室、地下室、雨夜街道。',
      propStyle: '金属、纸张、玻璃。冷色调，阴影厚重。',
      narrative: '对白暗藏伏笔，每个角色都有秘密。叙事像收紧的绳索，不让读者喘息。答案一层层剥开。',
    });
    expect(at(23).prompt).toBe([at(23).characterStyle, at(23).sceneStyle, at(23).propStyle].join(' '));
    expect(at(11)).toMatchObject({
      id: 'real-霓虹赛博',
      characterStyle: '霓虹灯光（粉紫蓝青）照射人物，义体改造（机械手臂、植入芯片）。高科技暗黑时尚。',
      sceneStyle:
        '霓虹灯光（粉紫蓝青）、雨夜反射光、高对比度。场景：未来都市、暗巷、全息广告牌。高科技低生活——摩天楼阴影里是棚户区。',
      propStyle: '义体零件、全息装置、发光塑料。霓虹粉紫蓝青色反光。',
      narrative: '对白夹杂英文缩写和俚语。快节奏冷峻叙事，关注人在技术面前的异化。',
    });
    expect(at(1)).toMatchObject({
      characterStyle: '1950年代未来主义美学，人物着装复古西装+护目镜。色调铜绿、芥末黄、奶油白。',
      sceneStyle:
        '1950年代未来主义美学：圆润金属机械、原子齿轮、射线枪、飞碟、老式仪表盘、真空管。色调铜绿、芥末黄、奶油白。',
      propStyle: '1950年代未来主义：圆润金属、真空管、镀铬光泽。色调铜绿、芥末黄、奶油白。',
    });
    expect(at(51)).toMatchObject({
      id: '2d-美国漫画动画',
      characterStyle: '美式漫画：粗黑勾线+艳红蓝黄平涂+半调网点。人物：美式九头身大眼萌系，正邪分明。',
      sceneStyle: '美式漫画：粗黑勾线+艳红蓝黄平涂+半调网点。色彩明快。适合合家欢题材。',
      narrative: '人物正邪分明，能力鲜明。对白响亮有力——「我即正义。」动作场面宏大。节奏如过山车，正义终胜。',
    });
    expect(at(56)).toMatchObject({
      id: '3d-超现实3D渲染',
      characterStyle: '3D渲染超现实感。人物材质精密，色彩柔和渐变。Ray-tracing级渲染质量。',
      sceneStyle:
        '3D渲染但构图超现实：不可能几何体漂浮在粉蓝色天空、倒流的瀑布如丝绸、精密材质的梦境空间。色彩柔和渐变。Ray-tracing级渲染质量。',
    });
  });

  it('uses a repeated look text once in the prompt', () => {
    const flat = builtinStyles.find((style) => style.id === '2d-平涂插画')!;
    expect(flat.characterStyle).toBe(flat.sceneStyle);
    expect(flat.prompt).toBe(`${flat.sceneStyle} ${flat.propStyle}`);
    const pixel = builtinStyles.find((style) => style.id === '2d-像素复古游戏')!;
    expect(pixel.sceneStyle).toContain(pixel.propStyle);
    expect(pixel.prompt).toBe(`${pixel.characterStyle} ${pixel.sceneStyle}`);
  });
});

describe('composeStylePrompt', () => {
  it.each([
    ['all three', ['人', '景', '物'], '人 景 物'],
    ['character equal to scene', ['同', '同', '物'], '同 物'],
    ['prop inside the scene', ['人', '雨夜街道与路灯', '路灯'], '人 雨夜街道与路灯'],
    ['prop inside the character', ['金属义体', '景', '义体'], '金属义体 景'],
    ['empty texts', ['', '', ''], ''],
    ['scene only', ['', '景', ''], '景'],
    ['character only', ['人', '', ''], '人'],
  ])('%s', (_case, [character, scene, prop], expected) => {
    expect(composeStylePrompt(character, scene, prop)).toBe(expected);
  });
});

describe('categories and aspect presets', () => {
  it('lists the four tabs and the four presets in order', () => {
    expect(styleCategories).toEqual([
      { key: 'all', label: '全部' },
      { key: 'real', label: '真人' },
      { key: '2d', label: '2D' },
      { key: '3d', label: '3D' },
    ]);
    expect(aspectPresets).toHaveLength(4);
    for (const preset of aspectPresets) {
      expect(preset.value).toMatch(/^\d+:\d+$/);
      expect(preset.label).toBe(preset.value);
    }
    expect(aspectPresets[0].desc).toBe('横屏电影/电视剧');
    expect(aspectPresets[2].desc).toBe('老电视/纪录片');
  });
});

describe('accessors', () => {
  const registry = createStyleRegistry(memoryStorage());
  const custom = registry.addCustomStyle({ name: '悬疑电影', category: 'real', prompt: '自定义提示', narrative: '自定义叙事' });

  it('gives a custom style with a built-in name an id of its own', () => {
    expect(custom.id).toBe('custom-real-悬疑电影');
    expect(registry.getAllStyles().map((style) => style.id).filter((id) => id.endsWith('-悬疑电影'))).toEqual([
      'real-悬疑电影',
      'custom-real-悬疑电影',
    ]);
  });

  // id, prompt, character, scene, prop, narrative (each compared as given; "*" means "not empty").
  it.each([
    ['real-悬疑电影', '*', '*', '*', '*', '*'],
    ['custom-real-悬疑电影', '自定义提示', '', '', '', '自定义叙事'],
    ['real-不存在的风格', '', '', '', '', ''],
    ['', '', '', '', '', ''],
    [null, '', '', '', '', ''],
  ])('%s', (id, prompt, character, scene, prop, narrative) => {
    const got = [
      registry.getStylePrompt(id),
      registry.getStyleCharacter(id),
      registry.getStyleScene(id),
      registry.getStyleProp(id),
      registry.getStyleNarrative(id),
    ];
    const expected = [prompt, character, scene, prop, narrative];
    got.forEach((value, index) => {
      if (expected[index] === '*') expect(value).not.toBe('');
      else expect(value).toBe(expected[index]);
    });
  });

  it('names no style, an unknown style and a custom one, and tells the 2D styles', () => {
    expect([null, '', 'real-从未有过', '2d-中国神话', custom.id].map((id) => registry.getStyleName(id))).toEqual([
      NO_STYLE_NAME,
      NO_STYLE_NAME,
      UNKNOWN_STYLE_NAME,
      '中国神话',
      '悬疑电影',
    ]);
    const twoD = registry.addCustomStyle({ name: '手绘', category: '2d', prompt: 'p', narrative: 'n' });
    expect(['2d-中国神话', twoD.id, '3d-UE5写实', 'real-霓虹赛博', custom.id, 'real-从未有过', null].map((id) => registry.isStyle2D(id))).toEqual([
      true,
      true,
      false,
      false,
      false,
      false,
      false,
    ]);
  });
});

describe('page-level accessors', () => {
  it('read the web view storage, here none: built-in styles only', async () => {
    const styles = await import('../../../ui/script/styles');
    expect(styles.getAllStyles()).toHaveLength(73);
    expect(styles.getStyleName('real-霓虹赛博')).toBe('霓虹赛博');
    expect(styles.getStylePrompt('real-从未有过')).toBe('');
  });
});

describe('custom styles', () => {
  it('adds in order, refuses a duplicate id and stores only the five fields', () => {
    const storage = memoryStorage();
    const registry = createStyleRegistry(storage);
    registry.addCustomStyle({ name: '水墨', category: '动画', prompt: 'p1', narrative: 'n1' });
    registry.addCustomStyle({ name: '水墨', category: 'real', prompt: 'p2', narrative: 'n2' });
    expect(() => registry.addCustomStyle({ name: '水墨', category: '动画', prompt: 'x', narrative: 'y' })).toThrow(
      '风格 "水墨" 已存在，请换一个名称',
    );
    expect(storedList(storage)).toEqual([
      { id: 'custom-动画-水墨', name: '水墨', category: '动画', prompt: 'p1', narrative: 'n1' },
      { id: 'custom-real-水墨', name: '水墨', category: 'real', prompt: 'p2', narrative: 'n2' },
    ]);
  });

  it('edits name, prompt and narrative in place and keeps the id and category', () => {
    const storage = memoryStorage();
    const registry = createStyleRegistry(storage);
    registry.addCustomStyle({ name: '甲', category: '2d', prompt: 'p', narrative: 'n' });
    registry.addCustomStyle({ name: '乙', category: '2d', prompt: 'p', narrative: 'n' });
    const edited = registry.updateCustomStyle('custom-2d-甲', { name: '丙', prompt: 'p2', narrative: '' });
    expect(edited).toMatchObject({ id: 'custom-2d-甲', name: '丙', category: '2d', prompt: 'p2', narrative: '' });
    expect(registry.loadCustomStyles().map((style) => [style.id, style.name])).toEqual([
      ['custom-2d-甲', '丙'],
      ['custom-2d-乙', '乙'],
    ]);
    expect(registry.findStyle('custom-2d-甲')?.name).toBe('丙');
    expect(() => registry.updateCustomStyle('custom-2d-丁', { name: 'x', prompt: 'y', narrative: '' })).toThrow(STYLE_GONE);
  });

  it('removes one style and leaves the others', () => {
    const storage = memoryStorage();
    const registry = createStyleRegistry(storage);
    registry.addCustomStyle({ name: '甲', category: '3d', prompt: 'p', narrative: 'n' });
    registry.addCustomStyle({ name: '乙', category: '3d', prompt: 'p', narrative: 'n' });
    expect(registry.removeCustomStyle('custom-3d-甲')).toBe(true);
    expect(registry.removeCustomStyle('custom-3d-不存在')).toBe(true);
    expect(registry.loadCustomStyles().map((style) => style.id)).toEqual(['custom-3d-乙']);
  });

  it('reports a refused write instead of pretending the style was kept', () => {
    const storage = memoryStorage();
    const registry = createStyleRegistry(storage);
    registry.addCustomStyle({ name: '甲', category: '3d', prompt: 'p', narrative: 'n' });
    storage.failOn.add(CUSTOM_STYLES_KEY);
    expect(() => registry.addCustomStyle({ name: '乙', category: '3d', prompt: 'p', narrative: 'n' })).toThrow(
      STYLE_SAVE_REFUSED,
    );
    expect(() => registry.updateCustomStyle('custom-3d-甲', { name: '丙', prompt: 'p', narrative: '' })).toThrow(
      STYLE_SAVE_REFUSED,
    );
    expect(registry.removeCustomStyle('custom-3d-甲')).toBe(false);
    expect(registry.loadCustomStyles().map((style) => style.name)).toEqual(['甲']);
  });

  it('works without any storage: no custom styles, and adding says it could not keep the style', () => {
    const registry = createStyleRegistry(null);
    expect(registry.getAllStyles()).toHaveLength(73);
    expect(() => registry.addCustomStyle({ name: '甲', category: '3d', prompt: 'p', narrative: 'n' })).toThrow(
      STYLE_SAVE_REFUSED,
    );
  });
});

describe('stored custom styles', () => {
  // A list as an earlier version stored it: look texts of its own and no version key.
  const oldList = Object.freeze([
    Object.freeze({
      id: 'custom-real-老风格',
      name: '老风格',
      category: 'real',
      prompt: '旧提示词',
      narrative: '旧叙事',
      characterStyle: '旧人物',
      sceneStyle: '旧场景',
      propStyle: '旧道具',
    }),
    Object.freeze({ id: 'custom-漫画-无提示', name: '无提示', category: '漫画', narrative: '' }),
  ]);

  it('migrates an old list once: look texts emptied, written back, version set', () => {
    const storage = memoryStorage({ [CUSTOM_STYLES_KEY]: JSON.stringify(oldList) });
    const registry = createStyleRegistry(storage);
    const styles = registry.loadCustomStyles();
    expect(styles).toEqual([
      {
        id: 'custom-real-老风格',
        name: '老风格',
        category: 'real',
        prompt: '旧提示词',
        narrative: '旧叙事',
        characterStyle: '',
        sceneStyle: '',
        propStyle: '',
        isCustom: true,
      },
      {
        id: 'custom-漫画-无提示',
        name: '无提示',
        category: '漫画',
        prompt: '',
        narrative: '',
        characterStyle: '',
        sceneStyle: '',
        propStyle: '',
        isCustom: true,
      },
    ]);
    expect(storedList(storage)).toEqual([
      { ...oldList[0], characterStyle: '', sceneStyle: '', propStyle: '' },
      oldList[1],
    ]);
    expect(storage.items.get(CUSTOM_STYLES_VERSION_KEY)).toBe(String(customStylesVersion));
    const writes = storage.writes.length;
    registry.loadCustomStyles();
    expect(storage.writes).toHaveLength(writes);
  });

  it('does not migrate a list already at the current version', () => {
    const storage = memoryStorage({
      [CUSTOM_STYLES_KEY]: JSON.stringify(oldList),
      [CUSTOM_STYLES_VERSION_KEY]: '1',
    });
    const styles = createStyleRegistry(storage).loadCustomStyles();
    expect(styles[0].characterStyle).toBe('');
    expect(storage.writes).toEqual([]);
  });

  it('leaves the version unset when the migrated list could not be written, and still reads it', () => {
    const storage = memoryStorage({ [CUSTOM_STYLES_KEY]: JSON.stringify(oldList) });
    storage.failOn.add(CUSTOM_STYLES_KEY);
    const styles = createStyleRegistry(storage).loadCustomStyles();
    expect(styles.map((style) => style.name)).toEqual(['老风格', '无提示']);
    expect(storage.items.has(CUSTOM_STYLES_VERSION_KEY)).toBe(false);
  });

  it.each([
    ['text that is not JSON', '[{"id":'],
    ['an object instead of a list', '{"id":"custom-real-x"}'],
  ])('reads %s as no custom styles without rewriting it', (_case, text) => {
    const storage = memoryStorage({ [CUSTOM_STYLES_KEY]: text });
    const registry = createStyleRegistry(storage);
    expect(registry.loadCustomStyles()).toEqual([]);
    expect(registry.getAllStyles()).toHaveLength(73);
    expect(storage.writes).toEqual([]);
    // Adding a style afterwards keeps the unreadable text aside instead of losing it.
    registry.addCustomStyle({ name: '新', category: 'real', prompt: 'p', narrative: 'n' });
    expect(storage.items.get(`${CUSTOM_STYLES_KEY}.unreadable`)).toBe(text);
  });

  it('skips entries that are not records and reads missing fields as empty', () => {
    const storage = memoryStorage({
      [CUSTOM_STYLES_KEY]: JSON.stringify([null, 'x', { id: 'custom-2d-a', name: 'a', category: '2d', prompt: 7 }]),
      [CUSTOM_STYLES_VERSION_KEY]: '1',
    });
    expect(createStyleRegistry(storage).loadCustomStyles()).toEqual([
      expect.objectContaining({ id: 'custom-2d-a', name: 'a', prompt: '', narrative: '', isCustom: true }),
    ]);
  });
});
