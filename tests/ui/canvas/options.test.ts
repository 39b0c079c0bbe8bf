import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  ASPECT_RATIO_OPTIONS,
  aspectWorkflowLabel,
  defaultDurationFor,
  defaultMegapixels,
  durationOptionsFor,
  MEGAPIXEL_OPTIONS,
  normalizeAspectRatio,
  parseMegapixels,
  shownDuration,
  WORKFLOW_ASPECT_LABELS,
} from '../../../ui/canvas/options';
import { DIRECTOR_CLASS, startFakeComfy } from '../../fixtures/comfy/fake-comfyui.mjs';

describe('aspect ratios', () => {
  it.each([
    ['16：9', '16:9'],
    [' 9:16 ', '9:16'],
    ['21:9', '21:9'],
    ['2:1', '16:9'],
    ['', '16:9'],
    [undefined, '16:9'],
  ])('%j normalises to %j', (value, ratio) => {
    expect(normalizeAspectRatio(value)).toBe(ratio);
  });

  it('labels each ratio for the workflow, 16:9 for anything else', () => {
    expect(ASPECT_RATIO_OPTIONS.map((o) => [o.value, o.label, aspectWorkflowLabel(o.value)])).toEqual([
      ['16:9', '16:9 横屏', '16:9 横屏'],
      ['9:16', '9:16 竖屏', '9:16 竖屏'],
      ['4:3', '4:3', '4:3 横屏'],
      ['3:4', '3:4', '3:4 竖屏'],
      ['1:1', '1:1 方形', '1:1 方形'],
      ['21:9', '21:9 超宽', '21:9 超宽屏'],
    ]);
    expect(aspectWorkflowLabel('5:4')).toBe('16:9 横屏');
  });

  it("gives only labels the director node's aspect input lists", async () => {
    const fake = await startFakeComfy();
    try {
      const info = (await (await fetch(`${fake.origin}/object_info/${DIRECTOR_CLASS}`)).json()) as Record<
        string,
        { input: { required: Record<string, [unknown, ...unknown[]]> } }
      >;
      const accepted = info[DIRECTOR_CLASS].input.required.aspect_ratio[0] as string[];
      expect(accepted).toEqual(expect.arrayContaining(Object.values(WORKFLOW_ASPECT_LABELS)));
      const template = JSON.parse(readFileSync(join(import.meta.dirname, '../../fixtures/comfy/k4_director_api.json'), 'utf8'));
      expect(accepted).toContain(template['7'].inputs.aspect_ratio);
    } finally {
      await fake.close();
    }
  });
});

describe('megapixels', () => {
  it('offers fourteen steps with a default among them', () => {
    expect(MEGAPIXEL_OPTIONS.map((o) => o.value)).toEqual(
      ['0.2', '0.3', '0.4', '0.5', '0.6', '0.7', '0.8', '0.9', '0.98', '1.0', '1.2', '1.5', '1.8', '2.0'],
    );
    expect(MEGAPIXEL_OPTIONS[9].label).toBe('1.0 MP');
    expect(MEGAPIXEL_OPTIONS.map((o) => o.value)).toContain(defaultMegapixels());
  });

  it.each([
    ['1.5', 1.5],
    [16, 16],
    ['0.1', 0.1],
    [0.05, 0.5],
    [17, 0.5],
    ['abc', 0.5],
    ['', 0.5],
    [undefined, 0.5],
  ])('%j reads as %j', (value, mp) => {
    expect(parseMegapixels(value)).toBe(mp);
  });
});

describe('durations', () => {
  it('offers each model its own durations and default', () => {
    const local = durationOptionsFor('k4-local');
    expect(local.map((o) => o.value)).toEqual([4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]);
    expect(local[0].label).toBe('4 秒');
    expect(durationOptionsFor('seedance-fast').map((o) => o.label)).toEqual(['5 秒', '10 秒', '15 秒']);
    expect(durationOptionsFor('sora-x')).toEqual([{ value: 5, label: '5 秒' }]);
    expect([defaultDurationFor('k4-local'), defaultDurationFor('seedance'), defaultDurationFor('unknown')]).toEqual([5, 5, 5]);
  });

  it('shows a duration the options lack as their first', () => {
    expect(shownDuration(7, durationOptionsFor('seedance'))).toBe(5);
    expect(shownDuration(12, durationOptionsFor('k4-local'))).toBe(12);
    expect(shownDuration(12, [])).toBe(5);
  });
});
