// The script tool wired to the interface: the run controller and the revision over the one
// projects store, the enabled model, the novel's chapters, the style registry, the formats and the
// duration budgets; the page's message boxes; navigation to the settings and storyboard pages.
import { createAdapter } from '../ai/factory';
import { askConfirm, showMessage } from '../platform/host-services';
import { loadDocument } from '../platform/navigation';
import { chapterStore } from '../novel/chapters';
import { readEnabledModel } from '../settings/record';
import { episodeRequest } from './episode-request';
import { buildScreenplayFormat } from './formats';
import { scriptProjects } from './projects';
import type { ScriptConfig } from './records';
import type { ReviseDeps } from './revise';
import { createRunController } from './run';
import { novelEntries, sourceTextOf, type NovelEntry } from './source';
import { getStyleName } from './styles';

export const SETTINGS_PATH = '/settings';
export const STORYBOARD_PATH = '/storyboard';

/** An error for the user, in the shell's message box. */
export function showErrorMessage(message: string): void {
  showMessage(message, { title: '提示', kind: 'error' }).catch(() => {});
}

/** A yes-or-no question; true when the user answered yes. */
export function confirmYesNo(message: string): Promise<boolean> {
  return askConfirm(message, { title: '确认', kind: 'warning', okLabel: '是', cancelLabel: '否' }).catch(() => false);
}

type Navigate = (path: string, state?: unknown) => void;
let navigateInApp: Navigate | null = null;

/** The page hands over its router while it is shown; without one a path is opened by a full load. */
export function setNavigator(navigate: Navigate | null): void {
  navigateInApp = navigate;
}

export function openPath(path: string, state?: unknown): void {
  if (navigateInApp) navigateInApp(path, state);
  else loadDocument(path);
}

/** The novel list, made from the chapter store as it is now. */
export function currentNovels(): NovelEntry[] {
  return novelEntries(chapterStore.list());
}

/** The source a project's configuration names now; an idea project's is its own idea text. */
export function projectSource(config: ScriptConfig): string {
  return sourceTextOf(config, currentNovels(), null);
}

/** The interface's one run controller of script projects. */
export const scriptRuns = createRunController({
  store: scriptProjects,
  readModel: readEnabledModel,
  createAdapter,
  sourceOf: projectSource,
  episodeRequest,
  askConfirm: confirmYesNo,
  showError: showErrorMessage,
  openSettings: () => openPath(SETTINGS_PATH),
  now: Date.now,
});

export const reviseDeps: ReviseDeps = {
  store: scriptProjects,
  readModel: readEnabledModel,
  createAdapter,
  formatOf: buildScreenplayFormat,
  styleNameOf: getStyleName,
  now: Date.now,
};
