// Finished episodes saved as text files at a path the user picks in the save dialog. Outside the
// desktop shell the text is downloaded instead; a failure of the dialog or the write is told to
// the user and falls back to the download as well.
//
//   const file = allEpisodesFile(project);
//   if (file) await saveTextFile(file.text, file.name);
import { errorText } from '../platform/bridge';
import { downloadTextFile, saveDialog, showMessage, writeTextFile } from '../platform/host-services';
import type { ScriptProject } from './records';

export const TEXT_FILTER = { name: '文本文件', extensions: ['txt'] };
export const EXPORT_FAILED_LEAD = '导出失败：';
export const EXPORT_FALLBACK_NOTE = '\n\n已改为由浏览器下载该文件。';

/** The project's name with the characters file systems refuse replaced by "_". */
export function safeProjectName(name: string): string {
  return name.replace(/[\\/:*?"<>|]/g, '_');
}

export interface TextFile {
  name: string;
  text: string;
}

/** One done episode with text as a file, or null. */
export function episodeFile(project: ScriptProject, episode: number): TextFile | null {
  const found = project.episodes.find((e) => e.episode === episode);
  if (!found || found.status !== 'done' || !found.content) return null;
  return { name: `${safeProjectName(project.name)}_第${episode}集.txt`, text: found.content };
}

/** Every done episode with text, in order, each under a framed heading; null when there is none. */
export function allEpisodesFile(project: ScriptProject): TextFile | null {
  const episodes = project.episodes
    .filter((e) => e.status === 'done' && e.content !== '')
    .sort((a, b) => a.episode - b.episode);
  if (episodes.length === 0) return null;
  return {
    name: `${safeProjectName(project.name)}_全${episodes.length}集.txt`,
    text: episodes.map((e) => `══════ 第${e.episode}集 ══════\n\n${e.content}\n`).join('\n\n\n'),
  };
}

export interface SaveDeps {
  saveDialog: typeof saveDialog;
  writeTextFile: typeof writeTextFile;
  download(name: string, text: string): void;
  tell(message: string): Promise<void>;
}

const defaultSaveDeps: SaveDeps = {
  saveDialog,
  writeTextFile,
  download: downloadTextFile,
  tell: (message) => showMessage(message, { title: '提示', kind: 'error' }),
};

export type SaveOutcome = 'saved' | 'cancelled' | 'downloaded';

/** Saves `text` where the user chooses; cancelling writes nothing. */
export async function saveTextFile(text: string, defaultName: string, deps: SaveDeps = defaultSaveDeps): Promise<SaveOutcome> {
  try {
    const path = await deps.saveDialog({ defaultPath: defaultName, filters: [TEXT_FILTER] });
    if (path === null) return 'cancelled';
    await deps.writeTextFile(path, text);
    return 'saved';
  } catch (error) {
    deps.download(defaultName, text);
    await deps.tell(`${EXPORT_FAILED_LEAD}${errorText(error)}${EXPORT_FALLBACK_NOTE}`).catch(() => {});
    return 'downloaded';
  }
}
