// The lower panel: the extraction status, one card per episode of the shown project that has
// extracted assets, and the save button of the video prompt bundle.
import { firstChars } from '../platform/text';
import { smallButton } from '../platform/widgets';
import { shownProject, type StoryboardController, type StoryboardView } from './controller';
import { ASSET_KIND_LABELS } from './exports';
import { ASSET_KINDS, type EpisodeAssets, type StoryboardEpisode, type StoryboardProject } from './records';

export const ASSETS_TITLE = '资产与视频提示词';
export const SAVE_BUNDLE_LABEL = '保存视频提示词';
export const ASSETS_EMPTY = '点击「提取人物/场景/道具」按钮开始生成';
const PROMPT_PREVIEW = 80;

function AssetCard({ project, episode, assets, open, page }: {
  project: StoryboardProject;
  episode: StoryboardEpisode;
  assets: EpisodeAssets;
  open: boolean;
  page: StoryboardController;
}) {
  return (
    <article className="rounded-lg border border-border bg-card" data-assets={episode.id}>
      <header className="flex items-center gap-2 px-3 py-2">
        <button type="button" className="flex min-w-0 flex-1 items-center gap-2 text-left" onClick={() => page.toggleAssetGroup(episode.id)}>
          <span className="shrink-0 text-sm font-medium text-primary">{episode.title}</span>
          <span className="min-w-0 truncate text-xs text-muted">
            (人物 {assets.characters.length} 场景 {assets.scenes.length} 道具 {assets.props.length})
          </span>
          <i className={`ri-arrow-down-s-line ml-auto inline-block text-secondary transition-transform ${open ? 'rotate-180' : ''}`} aria-hidden="true" />
        </button>
        <button type="button" className={smallButton} onClick={() => void page.exportEpisodeAssets(project.id, episode.id)}>
          下载
        </button>
        <button type="button" className={smallButton} aria-label="删除本集资产" onClick={() => void page.deleteEpisodeAssets(project.id, episode.id)}>
          ✕
        </button>
      </header>
      {open && (
        <div className="grid gap-3 border-t border-border px-3 py-2">
          {ASSET_KINDS.filter((kind) => assets[kind].length > 0).map((kind) => (
            <section key={kind} data-kind={kind}>
              <div className="mb-1 flex items-center justify-between">
                <h4 className="text-xs font-medium text-secondary">
                  {ASSET_KIND_LABELS[kind]}({assets[kind].length})
                </h4>
                <button type="button" className={smallButton} onClick={() => void page.exportAssetList(episode.title, kind, assets[kind])}>
                  下载
                </button>
              </div>
              <ul className="grid gap-1">
                {assets[kind].map((item, index) => (
                  <li key={`${index}-${item.name}`} className="flex items-start gap-2 text-xs leading-5">
                    <span className="min-w-0 flex-1">
                      <span className="text-primary">{item.name}:</span>{' '}
                      <span className="text-muted">{firstChars(item.prompt, PROMPT_PREVIEW)}...</span>
                    </span>
                    <button
                      type="button"
                      aria-label={`删除 ${item.name}`}
                      className="shrink-0 text-muted hover:text-red-300"
                      onClick={() => page.deleteAssetItem(project.id, episode.id, kind, index)}
                    >
                      ✕
                    </button>
                  </li>
                ))}
              </ul>
            </section>
          ))}
        </div>
      )}
    </article>
  );
}

export function AssetPanel({ view, page }: { view: StoryboardView; page: StoryboardController }) {
  const project = shownProject(view);
  const withAssets = project ? project.episodes.filter((e) => Object.hasOwn(project.assets, e.id)) : [];
  const bundle = view.bundle;
  return (
    <section className="flex min-h-0 flex-1 flex-col" data-panel="assets">
      <header className="flex items-center gap-3 border-b border-border px-5 py-2.5">
        <h2 className="text-sm font-medium text-primary">{ASSETS_TITLE}</h2>
        <span className="flex-1" />
        <button
          type="button"
          className={smallButton}
          disabled={!bundle || bundle.text === ''}
          title={bundle ? `${bundle.projectName} 的视频提示词` : '生成漫剧分镜后可保存'}
          onClick={() => void page.exportVideoPrompts()}
        >
          <i className="ri-download-2-line" aria-hidden="true" />
          {SAVE_BUNDLE_LABEL}
        </button>
      </header>
      <div className="grid min-h-0 flex-1 content-start gap-2 overflow-y-auto px-5 py-3">
        {view.extraction && (
          <p className="text-xs text-secondary" data-extraction>
            状态：{view.extraction}
          </p>
        )}
        {project && withAssets.length > 0 ? (
          withAssets.map((episode) => (
            <AssetCard
              key={episode.id}
              project={project}
              episode={episode}
              assets={project.assets[episode.id]}
              open={view.openAssets.includes(episode.id)}
              page={page}
            />
          ))
        ) : (
          <div className="flex flex-col items-center justify-center gap-2 py-6 text-center">
            <span className="text-2xl" aria-hidden="true">
              ✨
            </span>
            <p className="text-xs text-muted">{ASSETS_EMPTY}</p>
          </div>
        )}
      </div>
    </section>
  );
}
