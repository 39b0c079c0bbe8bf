// The viewer of the script page: the shown episode's text, or the live text while it streams.
import type { ScriptProject } from './records';
import type { ViewerText } from './view';

export function ScriptViewer({ project, shown }: { project: ScriptProject | null; shown: ViewerText | null }) {
  return (
    <section aria-label="剧本内容" className="flex h-full min-w-0 flex-col">
      <header className="flex h-14 shrink-0 items-center gap-2 border-b border-border px-6">
        <h2 className="text-sm font-medium text-primary">剧本内容</h2>
        {project?.isConverting && <span className="size-2 animate-pulse rounded-full bg-accent" aria-label="生成中" />}
        {project && <span className="min-w-0 truncate text-sm text-secondary">— {project.name}</span>}
        {shown && <span className="shrink-0 rounded bg-white/5 px-2 py-0.5 text-xs text-secondary">第{shown.episode}集</span>}
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto px-8 py-6" data-testid="viewer">
        {!project ? (
          <Empty mark="🎬" text="生成的剧本将显示在这里" />
        ) : shown ? (
          <article className="mx-auto max-w-3xl">
            <h3 className={`mb-4 text-sm ${shown.live ? 'text-accent' : 'text-secondary'}`}>{shown.heading}</h3>
            <pre className="font-sans text-[15px] leading-7 whitespace-pre-wrap text-primary">{shown.text}</pre>
          </article>
        ) : (
          <Empty mark="📑" text="这个项目还没有写好的剧集。点击左下方「AI 生成剧本」开始，或在列表中选一集查看" />
        )}
      </div>
    </section>
  );
}

function Empty({ mark, text }: { mark: string; text: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 text-center">
      <div className="text-4xl">{mark}</div>
      <p className="max-w-sm text-sm text-muted">{text}</p>
    </div>
  );
}
