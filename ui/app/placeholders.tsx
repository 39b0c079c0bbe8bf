// Stand-ins for the pages that are not built yet. Each route of the table mounts one of these
// until its page lands; swapping a route's page is a change to pages.tsx alone.

function PagePlaceholder({ title, icon }: { title: string; icon: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3">
      <i className={`${icon} text-4xl text-muted`} aria-hidden="true" />
      <h1 className="text-lg font-medium text-primary">{title}</h1>
      <p className="text-sm text-muted">该页面即将开放</p>
    </div>
  );
}

export function ScriptPage() {
  return <PagePlaceholder title="剧本改编" icon="ri-film-line" />;
}

export function StoryboardPage() {
  return <PagePlaceholder title="分镜脚本" icon="ri-clapperboard-line" />;
}

export function CanvasPage() {
  return <PagePlaceholder title="无限画布" icon="ri-layout-masonry-line" />;
}

export function HistoryPage() {
  return <PagePlaceholder title="历史创作" icon="ri-history-line" />;
}

export function AssetLibraryPage() {
  return <PagePlaceholder title="素材库" icon="ri-folder-image-line" />;
}

export function SettingsPage() {
  return <PagePlaceholder title="设置" icon="ri-settings-4-line" />;
}
