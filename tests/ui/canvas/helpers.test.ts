import { describe, expect, it } from 'vitest';
import { createSettingsStore } from '../../../ui/settings/record';
import { reducedSize, styleSuffix, tableLabel, videoModelOptions } from '../../../ui/canvas/helpers';
import { fakeCredentials } from '../settings/fakes';
import { memoryStorage } from '../support/memory-storage';

describe('reducedSize', () => {
  it.each([
    [4000, 3000, 1024, 768],
    [300, 200, 300, 200],
    [5000, 1, 1024, 1],
    [1, 5000, 1, 1024],
    [1024, 1024, 1024, 1024],
    [2049, 1000, 1024, 500],
  ])('%i×%i becomes %i×%i', (w, h, width, height) => {
    expect(reducedSize(w, h)).toEqual({ width, height });
  });
});

describe('styleSuffix', () => {
  it('joins the parts the board has', () => {
    expect(styleSuffix({ styleName: '国风水墨', stylePrompt: 'ink wash', aspectRatio: '9:16' })).toBe(
      '视觉风格: 国风水墨; 风格提示词: ink wash; 画面比例: 9:16',
    );
    expect(styleSuffix({ styleName: '', stylePrompt: '', aspectRatio: '16:9' })).toBe('画面比例: 16:9');
    expect(styleSuffix({ styleName: '', stylePrompt: '', aspectRatio: '' })).toBe('');
  });
});

describe('videoModelOptions', () => {
  const entriesOf = (record: unknown) => {
    const store = createSettingsStore({
      storage: memoryStorage(record === undefined ? {} : { 'quillery-settings': typeof record === 'string' ? record : JSON.stringify(record) }),
      credentials: fakeCredentials(),
    });
    return () => store.enabledEntries('videoModels');
  };

  it('lists the local service, then the enabled cloud models in the record order', () => {
    const record = {
      videoModels: {
        'model-a': { adapter: 'seedance', name: 'A', enabled: true },
        off: { adapter: 'seedance', name: 'Off', enabled: false },
        'model-b': { adapter: 'seedance-fast', name: '', enabled: true },
      },
    };
    expect(videoModelOptions(entriesOf(record))).toEqual([
      { value: 'k4-local', label: '本地 K4 (MiniMax-K4)' },
      { value: 'model-a', label: 'A（云端）' },
      { value: 'model-b', label: 'model-b（云端）' },
    ]);
  });

  it.each([['missing', undefined], ['unreadable', '{"videoModels":'], ['without the map', { models: {} }]])(
    'keeps the local service alone when the record is %s',
    (_, record) => {
      expect(videoModelOptions(entriesOf(record))).toEqual([{ value: 'k4-local', label: '本地 K4 (MiniMax-K4)' }]);
    },
  );
});

it('labels the tables, and a table without a label by its key', () => {
  expect(['characters', 'scenes', 'props', 'vehicles'].map(tableLabel)).toEqual(['人物', '场景', '道具', 'vehicles']);
});
