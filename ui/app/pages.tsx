// Which page each route of the table shows. Pages are mounted with no properties; each reads its
// own stores.
import type { ComponentType } from 'react';
import { HomePage } from './HomePage';
import type { RouteId } from './routes';
import { AssetLibraryPage } from '../library/AssetLibraryPage';
import { HistoryPage } from '../library/HistoryPage';
import { NovelPage } from '../novel/NovelPage';
import { OutlinePage } from '../novel/OutlinePage';
import { ScriptPage } from '../script/ScriptPage';
import { CanvasPage } from '../canvas/CanvasPage';
import { SettingsPage } from '../settings/SettingsPage';
import { StoryboardPage } from '../storyboard/StoryboardPage';

export const routePages: Record<RouteId, ComponentType> = {
  home: HomePage,
  novel: NovelPage,
  outline: OutlinePage,
  script: ScriptPage,
  storyboard: StoryboardPage,
  canvas: CanvasPage,
  history: HistoryPage,
  library: AssetLibraryPage,
  settings: SettingsPage,
};
