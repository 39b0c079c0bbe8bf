// The storyboard page at "/storyboard": projects and episodes on the left, the shown episode's
// shots in the middle and its assets below. Everything lives in the module-level controller
// (runtime.ts); this component draws its state and receives the script page's hand-off from the
// router state each time the page is shown.
import { useEffect, useSyncExternalStore } from 'react';
import { useLocation } from 'react-router';
import { SCRIPT_OUTPUT_STATE } from '../script/handoff';
import { AssetPanel } from './AssetPanel';
import { ProjectPanel } from './ProjectPanel';
import { storyboard } from './runtime';
import { ShotPanel } from './ShotPanel';
import { ShotEditDialog, VideoModelDialog } from './StoryboardDialogs';

function handOffOf(state: unknown): unknown {
  return typeof state === 'object' && state !== null ? (state as Record<string, unknown>)[SCRIPT_OUTPUT_STATE] : undefined;
}

export function StoryboardPage() {
  const view = useSyncExternalStore(storyboard.subscribe, storyboard.getState);
  const location = useLocation();
  const record = handOffOf(location.state);

  useEffect(() => {
    storyboard.open(record);
    // Each navigation to the page opens it once, the same history entry again included.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [location.key]);

  return (
    <div className="flex h-full bg-primary" data-page="storyboard">
      <ProjectPanel view={view} page={storyboard} />
      <div className="flex min-w-0 flex-1 flex-col">
        <ShotPanel view={view} page={storyboard} />
        <AssetPanel view={view} page={storyboard} />
      </div>
      {view.editing && <ShotEditDialog key={view.editing.shotId} edit={view.editing} onSave={storyboard.updateShotText} onClose={storyboard.closeShotEditor} />}
      {view.choosingModel && <VideoModelDialog onChoose={(model) => void storyboard.chooseVideoModel(model)} onClose={storyboard.cancelVideoModel} />}
    </div>
  );
}
