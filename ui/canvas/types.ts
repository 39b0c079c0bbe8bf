// The canvas board records. A board is made from one storyboard project and holds its episodes;
// each episode holds three asset tables, its shots, the video tasks made from them and free image
// nodes. Records are replaced, never changed in place: a change builds new records along the
// changed path and shares the rest, so an unchanged item keeps its identity.

import type { TimelineEntry } from '../storyboard/records';

export type { TimelineEntry };

export type MediaStatus = 'idle' | 'generating' | 'done' | 'failed';

export const TABLE_KEYS = ['characters', 'scenes', 'props'] as const;
export type TableKey = (typeof TABLE_KEYS)[number];

export type AssetType = 'character' | 'scene' | 'prop';

/**
 * A media value: a data URL, an http(s) URL, a "file:" reference to a file the host wrote, or (in
 * memory only) a display URL made from such a reference.
 */
export type MediaValue = string;

/** The media fields every generated item carries. */
export interface MediaFields {
  mediaStatus: MediaStatus;
  mediaUrl?: MediaValue;
  mediaError?: string;
}

export interface Asset extends MediaFields {
  id: string;
  type: AssetType;
  name: string;
  /** The image prompt. */
  prompt: string;
}

export type AssetTables = Record<TableKey, Asset[]>;

export interface Shot extends MediaFields {
  /** Episode id + "-shot-" + position. */
  id: string;
  shotNumber: number;
  title: string;
  duration: number;
  timecode: string;
  function: string;
  camera: string;
  lighting: string;
  description: string;
  character: string;
  dialogue: string;
  sound: string;
  details: string;
  constraints: string;
  timeline?: TimelineEntry[];
  referenceImages: MediaValue[];
  /** Absent means the local service. */
  videoModel?: string;
  videoAspectRatio?: string;
  /** Megapixels as text, one of the option steps. */
  videoResolution?: string;
}

export interface VideoTask extends MediaFields {
  id: string;
  name: string;
  sourceShotId: string;
  prompt: string;
  referenceImages: MediaValue[];
  /** Percent. */
  progress?: number;
}

export interface ImageNode {
  id: string;
  name: string;
  imageUrl: MediaValue;
}

export interface Episode {
  id: string;
  title: string;
  assets: AssetTables;
  shots: Shot[];
  videoGenTasks: VideoTask[];
  imageNodes: ImageNode[];
}

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export interface Position {
  x: number;
  y: number;
}

export interface Board {
  id: string;
  name: string;
  sourceProjectId: string;
  scriptType: string;
  aspectRatio: string;
  styleName: string;
  stylePrompt: string;
  styleNarrative: string;
  episodes: Episode[];
  viewport: Viewport;
  /** Node id → position, for the nodes the user or the page placed. */
  nodePositions: Record<string, Position>;
  /** ISO 8601 date-time texts. */
  createdAt: string;
  updatedAt: string;
}

/** Node ids, also the keys of `nodePositions`. */
export const nodeId = {
  table: (key: TableKey) => `table-${key}`,
  shot: (id: string) => `shot-${id}`,
  videoTask: (id: string) => `videogen-${id}`,
  image: (id: string) => `image-${id}`,
};
