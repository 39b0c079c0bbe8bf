// The storyboard tool wired to the interface: the one page controller over the one projects store,
// the enabled text model, the style registry, the shell's message boxes and the text export.
import { createAdapter } from '../ai/factory';
import { askConfirm } from '../platform/host-services';
import { saveTextFile } from '../script/export';
import {
  getStyleCharacter,
  getStyleName,
  getStyleProp,
  getStylePrompt,
  getStyleScene,
  isStyle2D,
} from '../script/styles';
import { readEnabledModel } from '../settings/record';
import { createStoryboardController } from './controller';
import { storyboardProjects } from './store';

/** A yes-or-no question in the shell's message box; false when it cannot be asked. */
function confirm(message: string): Promise<boolean> {
  return askConfirm(message, { title: '确认', kind: 'warning', okLabel: '确定', cancelLabel: '取消' }).catch(() => false);
}

export const storyboard = createStoryboardController({
  store: storyboardProjects,
  readModel: readEnabledModel,
  createAdapter,
  styles: { getStyleName, getStylePrompt, getStyleCharacter, getStyleScene, getStyleProp, isStyle2D },
  askConfirm: confirm,
  saveText: saveTextFile,
  now: Date.now,
});
