// Which page each route of the table shows. Pages are mounted with no properties; each reads its
// own stores.
import type { ComponentType } from 'react';
import { HomePage } from './HomePage';
import {
  AssetLibraryPage,
  HistoryPage,
  NovelPage,
  OutlinePage,
  ScriptPage,
  StoryboardPage,
} from './placeholders';
import type { RouteId } from './routes';
import { CanvasPage } from '../canvas/CanvasPage';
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
