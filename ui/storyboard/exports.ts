// The storyboard page's text files: an episode's storyboard, one kind of an episode's assets, all
// of its assets, and the video prompt bundle; each with the default name the save dialog offers.
// Saving goes through the script tool's `saveTextFile` (save dialog, text write; a failure is
// told and the text downloaded instead).
//
//   const file = episodeStoryboardFile(project, episode, getStyleName(project.output.styleId));
//   if (file) await saveTextFile(file.text, file.name);
import { safeProjectName, type TextFile } from '../script/export';
import { GROUP_JOINER } from './parse';
import type { AssetItem, AssetKind, EpisodeAssets, GroupShot, StoryboardEpisode, StoryboardProject } from './records';

export const RULE = '='.repeat(40);
/** After the project's name in the storyboard file's heading. */
export const PROJECT_JOINER = ' - ';
/** After the style name in a group's header line; the shot line follows as in the model's answer. */
export const STYLE_JOINER = '：\n镜头';
export const TIMELINE_HEADING = '时间轴';
export const SOUND_OPENING = ' (音效:';
export const DIALOGUE_OPENING = ' (台词:';
export const SHOT_END = '\n---\n\n';
/** Between the episode title and the kind in a kind's heading. */
export const KIND_JOINER = ' - ';
export const ITEM_SEPARATOR = '\n\n';
export const SECTION_OPENING = '═══ ';
export const SECTION_CLOSING = ' ═══';
export const ASSETS_FILE_SUFFIX = '_资产.txt';
export const VIDEO_PROMPTS_FILE_PREFIX = '视频提示词_';

export const ASSET_KIND_LABELS: Readonly<Record<AssetKind, string>> = { characters: '人物', scenes: '场景', props: '道具' };

const text = (shot: object, name: keyof GroupShot): string => {
  const value = (shot as Partial<GroupShot>)[name];
  return typeof value === 'string' ? value : '';
};

/** The lines of one shot, in the form of the model's answer. */
function shotLines(shot: StoryboardEpisode['shots'][number], styleName: string): string {
  const order = shot.order;
  const fn = text(shot, 'function');
  const lines = [`第${order}${GROUP_JOINER}${styleName}${STYLE_JOINER}${order}一${text(shot, 'title')}${fn ? `（${fn}）` : ''}（0-15秒）`];
  const line = (label: string, value: string) => {
    if (value !== '') lines.push(`${label}${value}`);
  };
  line('运镜:', text(shot, 'camera'));
  line('光影:', text(shot, 'lighting'));
  line('场景:', text(shot, 'description'));
  line('人物:', text(shot, 'character'));
  const timeline = (shot as Partial<GroupShot>).timeline;
  if (timeline !== undefined) {
    lines.push(TIMELINE_HEADING);
    for (const entry of Array.isArray(timeline) ? timeline : []) {
      const sound = entry.sound ? `${SOUND_OPENING}${entry.sound})` : '';
      const dialogue = entry.dialogue ? `${DIALOGUE_OPENING}${entry.dialogue})` : '';
      lines.push(`${entry.startSec}-${entry.endSec}秒[${entry.cameraType}]${entry.visualAction}${sound}${dialogue}`);
    }
  }
  line('细节:', text(shot, 'details'));
  line('强制回避:', text(shot, 'constraints'));
  return lines.map((l) => `${l}\n`).join('') + SHOT_END;
}

/** The episode's storyboard as a text file; null when it has no shots. */
export function episodeStoryboardFile(
  project: Pick<StoryboardProject, 'name'>,
  episode: Pick<StoryboardEpisode, 'title' | 'shots'>,
  styleName: string,
): TextFile | null {
  if (episode.shots.length === 0) return null;
  const heading = `${project.name}${PROJECT_JOINER}${episode.title} 分镜脚本\n${RULE}\n\n`;
  return {
    name: `${safeProjectName(project.name)}_${safeProjectName(episode.title)}_分镜.txt`,
    text: heading + episode.shots.map((shot) => shotLines(shot, styleName)).join(''),
  };
}

const itemsText = (items: readonly AssetItem[]) => items.map((item) => `${item.name}:\n${item.prompt}`).join(ITEM_SEPARATOR);

/** One kind of an episode's assets as a text file. */
export function assetListFile(episodeTitle: string, kind: AssetKind, items: readonly AssetItem[]): TextFile {
  return {
    name: `${safeProjectName(episodeTitle)}_${kind}.txt`,
    text: `${episodeTitle}${KIND_JOINER}${ASSET_KIND_LABELS[kind]}\n${RULE}\n\n${itemsText(items)}`,
  };
}

/** Every kind of an episode's assets as a text file, the kinds without items left out. */
export function episodeAssetsFile(episodeTitle: string, assets: EpisodeAssets): TextFile {
  const sections = (['characters', 'scenes', 'props'] as const).map(
    (kind) => `${SECTION_OPENING}${episodeTitle} - ${ASSET_KIND_LABELS[kind]}${SECTION_CLOSING}\n${itemsText(assets[kind])}`,
  );
  // A section without items holds its heading alone: only one with "name:\n" has any.
  return {
    name: `${safeProjectName(episodeTitle)}${ASSETS_FILE_SUFFIX}`,
    text: sections.filter((section) => section.includes(':\n')).join('\n\n'),
  };
}

/** The default name of a video prompt bundle's file, after the project it was built for. */
export function videoPromptsFileName(projectName: string): string {
  return `${VIDEO_PROMPTS_FILE_PREFIX}${safeProjectName(projectName)}.txt`;
}
