// The run's neighbours for the run and revision tests, around the shared fake model.
import { vi } from 'vitest';
import type { AdapterConfig } from '../../../ui/ai/types';
import { createScriptProjectStore, createProject } from '../../../ui/script/projects';
import { defaultScriptConfig, type ScriptConfig, type ScriptEpisode, type ScriptProject } from '../../../ui/script/records';
import type { RunDeps } from '../../../ui/script/run';
import type { FakeModel } from '../support/fake-model';
import { memoryStorage } from '../support/memory-storage';

export { fakeModel, HandFedStream, PIECE_GAP_MS, type FakeModel, type Reply } from '../support/fake-model';

export const MODEL_CONFIG: AdapterConfig = { adapter: 'agnes', name: '测试', apiKey: 'k', endpoint: 'http://127.0.0.1:9/v1', model: 'test-model' };

export function episode(n: number, status: ScriptEpisode['status'] = 'pending', content = ''): ScriptEpisode {
  return { episode: n, title: `第${n}集`, content, status, charCount: content.length };
}

export function projectWith(id: string, episodes: ScriptEpisode[], config: Partial<ScriptConfig> = {}): ScriptProject {
  const base = createProject({
    id,
    name: id,
    config: { ...defaultScriptConfig(), sourceMode: 'idea', ideaText: '一个雨夜的故事。', episodeCount: episodes.length, ...config },
    uploadedText: null,
    now: 1,
  });
  return { ...base, episodes };
}

/** The run's neighbours, with a store in memory holding `projects`. */
export function runDeps(model: FakeModel, projects: ScriptProject[] = []) {
  const storage = memoryStorage();
  const store = createScriptProjectStore({ storage });
  for (const p of projects) store.add(p);
  const deps = {
    store,
    readModel: vi.fn(async () => MODEL_CONFIG),
    createAdapter: vi.fn(() => model.adapter),
    sourceOf: (config: ScriptConfig) => (config.sourceMode === 'idea' ? config.ideaText : ''),
    episodeRequest: vi.fn((_snapshot, n: number, names: readonly string[], previous: string) => ({
      systemPrompt: `系统${n}`,
      userPrompt: `第${n}集|${names.join(',')}|${previous}`,
      wordLimit: 20,
    })),
    askConfirm: vi.fn(async () => true),
    showError: vi.fn(),
    openSettings: vi.fn(),
    now: () => 100,
  } satisfies RunDeps;
  return { deps, store, storage };
}
