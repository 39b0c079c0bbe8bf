// An AI revision of one finished episode after a free-text request. The result goes to the
// project and episode the revision was started for, whatever the page shows by then, and is
// dropped when that project is gone. A revision has its own cancel flag: closing the dialog ends
// it and writes nothing, and the run controls of the page neither end it nor are cleared by it.
//
//   const revision = startRevision({ projectId, episode: 3, viewText, request: '加强冲突' }, deps, setView);
//   dialog.onClose = () => revision.cancel();
//   const outcome = await revision.outcome;
import type { AdapterConfig, ModelAdapter } from '../ai/types';
import { errorText } from '../platform/bridge';
import { createCancel, untilCancelled } from './cancel';
import type { ScriptProjectStore } from './projects';
import type { ScriptType } from './records';

export const REVISE_TEMPERATURE = 0.7;
export const REVISE_MAX_TOKENS = 16384;
export const REVISE_SYSTEM_LEAD = '你是专业编剧AI。请按用户的修改要求修改下面这一集剧本，保持剧情连贯、人物名称不变，只输出修改后的完整剧本。\n\n';
export const REVISE_USER_LEAD = '当前剧本:\n';
export const REVISE_CLOSING = '\n\n请直接输出修改后的完整剧本，不要解释。';
export const NO_MODEL_MARK = '❌ ';

export interface ReviseDeps {
  store: ScriptProjectStore;
  readModel(): Promise<AdapterConfig>;
  createAdapter(config: AdapterConfig): ModelAdapter;
  /** The screenplay format text of a script type. */
  formatOf(type: ScriptType): string;
  /** The style registry's name of a style id (its default label for none). */
  styleNameOf(styleId: string | null): string;
  now(): number;
}

export interface RevisionInput {
  projectId: string;
  episode: number;
  /** The text to revise: the episode's content, or the last revision shown. */
  viewText: string;
  request: string;
}

export type RevisionOutcome =
  /** The episode now holds `text`. */
  | { kind: 'revised'; text: string }
  /** The model answered nothing; the episode is unchanged. */
  | { kind: 'empty' }
  /** No enabled model; the view shows why. */
  | { kind: 'no-model'; message: string }
  /** The request failed; the episode is unchanged. */
  | { kind: 'failed'; message: string }
  /** Closed before the end, or the project is gone; nothing was written. */
  | { kind: 'dropped' };

export interface Revision {
  cancel(): void;
  readonly outcome: Promise<RevisionOutcome>;
}

export function revisionPrompts(type: ScriptType, styleId: string | null, input: RevisionInput, deps: Pick<ReviseDeps, 'formatOf' | 'styleNameOf'>) {
  return {
    systemPrompt: `${REVISE_SYSTEM_LEAD}${deps.formatOf(type)}\n\n保持风格: ${deps.styleNameOf(styleId)}`,
    userPrompt: `${REVISE_USER_LEAD}${input.viewText}\n\n修改要求:\n${input.request}${REVISE_CLOSING}`,
  };
}

/** Starts the revision; `onText` gets the view text as it changes. */
export function startRevision(input: RevisionInput, deps: ReviseDeps, onText: (text: string) => void): Revision {
  const cancel = createCancel();
  const outcome = (async (): Promise<RevisionOutcome> => {
    const project = deps.store.project(input.projectId);
    if (!project) return { kind: 'dropped' };
    let model: AdapterConfig;
    try {
      model = await deps.readModel();
    } catch (error) {
      const message = errorText(error);
      if (!cancel.cancelled) onText(`${NO_MODEL_MARK}${message}`);
      return { kind: 'no-model', message };
    }
    let text = '';
    try {
      const adapter = deps.createAdapter(model);
      const pieces = adapter.generate({
        model: model.model,
        temperature: REVISE_TEMPERATURE,
        maxTokens: REVISE_MAX_TOKENS,
        ...revisionPrompts(project.config.scriptType, project.config.selectedStyle, input, deps),
      });
      for await (const piece of untilCancelled(pieces, cancel)) {
        text += piece;
        onText(text);
      }
    } catch (error) {
      return cancel.cancelled ? { kind: 'dropped' } : { kind: 'failed', message: errorText(error) };
    }
    if (cancel.cancelled) return { kind: 'dropped' };
    if (text.trim() === '') return { kind: 'empty' };
    if (!deps.store.project(input.projectId)?.episodes.some((e) => e.episode === input.episode)) return { kind: 'dropped' };
    const written = deps.store.update(input.projectId, (p) => ({
      ...p,
      episodes: p.episodes.map((e) => (e.episode === input.episode ? { ...e, content: text, charCount: text.length } : e)),
      updatedAt: deps.now(),
    }));
    return written ? { kind: 'revised', text } : { kind: 'dropped' };
  })();
  return { cancel: () => cancel.cancel(), outcome };
}
