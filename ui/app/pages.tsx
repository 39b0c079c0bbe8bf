// Which page each route of the table shows. Pages are mounted with no properties; each reads its
// own stores.
import type { ComponentType } from 'react';
import { HomePage } from './HomePage';
import { AssetLibraryPage, CanvasPage, HistoryPage, ScriptPage, StoryboardPage } from './placeholders';
import type { RouteId } from './routes';
import { NovelPage } from '../novel/NovelPage';
import { OutlinePage } from '../novel/OutlinePage';
import { SettingsPage } from '../settings/SettingsPage';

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
