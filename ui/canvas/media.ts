// Media of the boards as files. When the user keeps media as local files, every image and video
// of a stored board is written to a file through the host and the stored copy holds its "file:"
// reference; on load each reference becomes a display URL again (a data URL for an image, an
// object URL for a video). Three caches, one of each while the interface runs, keep a medium that
// was already written, or a displayed file, from costing another host call.

import { errorText } from '../platform/bridge';
import type { Board, Episode } from './types';

export const FILE_PREFIX = 'file:';
/** Values that are never written to files: a data URL without a media type holds no medium. */
export const NEVER_FLUSHED_PREFIX = 'data:,';

export const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(['mp4', 'webm', 'mov', 'mkv', 'avi']);

const MEDIA_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  svg: 'image/svg+xml',
  mp4: 'video/mp4',
  webm: 'video/webm',
  mov: 'video/quicktime',
  mkv: 'video/x-matroska',
};
/** For extensions outside the table (bmp, avif, none): image decoders read the bytes' own format. */
export const DEFAULT_MEDIA_TYPE = 'image/png';
const SVG_TYPE = 'image/svg+xml';

export function mediaTypeForExtension(extension: string): string {
  return Object.hasOwn(MEDIA_TYPES, extension) ? MEDIA_TYPES[extension] : DEFAULT_MEDIA_TYPE;
}

/** The lower-case text after the last "." of a path's last component; "" when there is none. */
export function extensionOf(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** A drive letter with a root, a path from "/", or a network path from two backslashes. */
export function isAbsoluteMediaPath(path: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(path) || path.startsWith('/') || path.startsWith('\\\\');
}

export const isFileRef = (value: string) => value.startsWith(FILE_PREFIX);

export interface FlushReport {
  /** Media written to files by this save. */
  flushed: number;
  /** Media that could not be written; they stay inline or remote in the stored board. */
  failed: number;
  /** The failures' messages, in order. */
  reasons: string[];
}

export const emptyFlushReport = (): FlushReport => ({ flushed: 0, failed: 0, reasons: [] });

/** The host commands the media files need. */
export type MediaInvoke = <T>(command: string, args: Record<string, unknown>) => Promise<T>;

export interface MediaFilesDeps {
  invoke: MediaInvoke;
  fetch: (url: string) => Promise<Response>;
  createObjectUrl: (blob: Blob) => string;
}

function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

function base64ToBytes(base64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const SVG_START = /^\uFEFF?\s*(<\?xml[^>]*>\s*)?(<!--[\s\S]*?-->\s*)*(<!DOCTYPE svg[^>]*>\s*)?<svg[\s>]/i;

/** Whether the file's first bytes are SVG text (a drawing saved under another extension). */
export function looksLikeSvg(base64: string): boolean {
  try {
    const head = base64ToBytes(base64.slice(0, 1024 - (1024 % 4)));
    return SVG_START.test(new TextDecoder().decode(head));
  } catch {
    return false;
  }
}

/** The media files of one interface run, with its caches. */
export class MediaFiles {
  private readonly sourceToRef = new Map<string, string>();
  private readonly refToDisplay = new Map<string, string>();
  private readonly displayToRef = new Map<string, string>();
  /** Remote addresses that could not be fetched; not asked again while the interface runs. */
  private readonly unfetchable = new Set<string>();
  /**
   * Writes under way by source. Saves follow every change (each progress step of a job), so a
   * new medium is met again by the next save before its first write has answered; that save
   * takes the same file instead of writing another one.
   */
  private readonly writing = new Map<string, Promise<{ ref: string } | { error: string }>>();

  constructor(private readonly deps: MediaFilesDeps) {}

  /** The file reference a display URL was made from, or the value unchanged. */
  restoreRef(value: string): string {
    return this.displayToRef.get(value) ?? value;
  }

  /**
   * The stored form of one value in file mode: a file reference for a data or remote medium,
   * written through the host when it is not in the caches; the value unchanged when it needs no
   * file, or when writing failed (counted in `report`).
   */
  flushMediaUrl(value: string, storagePath: string, report: FlushReport): string | Promise<string> {
    if (isFileRef(value)) return value;
    const ref = this.displayToRef.get(value) ?? this.sourceToRef.get(value);
    if (ref !== undefined) return ref;
    if (value.startsWith(NEVER_FLUSHED_PREFIX)) return value;
    const remote = value.startsWith('http://') || value.startsWith('https://');
    if (!remote && !value.startsWith('data:')) return value;
    if (this.unfetchable.has(value)) return value;
    let written = this.writing.get(value);
    const mine = !written;
    if (!written) {
      written = this.write(value, remote, storagePath);
      this.writing.set(value, written);
      void written.then(() => this.writing.delete(value));
    }
    return written.then((outcome) => {
      if ('ref' in outcome) {
        if (mine) report.flushed += 1;
        return outcome.ref;
      }
      // A remote address that could not be fetched is reported by the save that tried it only.
      if (mine || !remote) {
        report.failed += 1;
        report.reasons.push(outcome.error);
      }
      return value;
    });
  }

  private async write(value: string, remote: boolean, storagePath: string): Promise<{ ref: string } | { error: string }> {
    try {
      let data = value;
      let subdir = value.startsWith('data:video/') ? 'videos' : 'images';
      if (remote) {
        let response: Response;
        try {
          response = await this.deps.fetch(value);
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
        } catch (error) {
          this.unfetchable.add(value);
          throw error;
        }
        const blob = await response.blob();
        const type = blob.type || response.headers.get('Content-Type')?.split(';')[0].trim() || '';
        subdir = type.startsWith('video/') ? 'videos' : 'images';
        data = `data:${type || 'application/octet-stream'};base64,${bytesToBase64(new Uint8Array(await blob.arrayBuffer()))}`;
      }
      const ref = await this.deps.invoke<string>('save_media_file', { dir: storagePath, subdir, data });
      this.sourceToRef.set(value, ref);
      return { ref };
    } catch (error) {
      return { error: errorText(error) };
    }
  }

  /** The display URL of a file reference, read through the host; the value unchanged otherwise. */
  async loadMediaRef(value: string): Promise<string> {
    if (!isFileRef(value)) return value;
    const cached = this.refToDisplay.get(value);
    if (cached !== undefined) return cached;
    const path = value.slice(FILE_PREFIX.length);
    const extension = extensionOf(path);
    try {
      const base64 = await this.deps.invoke<string>('read_file_base64', { path });
      let display: string;
      if (VIDEO_EXTENSIONS.has(extension)) {
        const type = mediaTypeForExtension(extension);
        display = this.deps.createObjectUrl(new Blob([base64ToBytes(base64)], { type }));
      } else {
        const type = looksLikeSvg(base64) ? SVG_TYPE : mediaTypeForExtension(extension);
        display = `data:${type};base64,${base64}`;
      }
      this.refToDisplay.set(value, display);
      this.displayToRef.set(display, value);
      return display;
    } catch {
      return value;
    }
  }

  /** An older relative file reference made absolute through the host; the value unchanged otherwise. */
  async resolveRelativeRef(value: string, storagePath: string): Promise<string> {
    if (!isFileRef(value)) return value;
    const path = value.slice(FILE_PREFIX.length);
    if (isAbsoluteMediaPath(path)) return value;
    try {
      return FILE_PREFIX + (await this.deps.invoke<string>('resolve_media_file', { path, storageDir: storagePath }));
    } catch {
      return value;
    }
  }
}

type MapFn = (value: string) => string | Promise<string>;

const isPromise = (value: unknown): value is Promise<unknown> => value instanceof Promise;

// One episode's media values in a fixed order, and the same walk rebuilding it from new values.
function episodeValues(episode: Episode): string[] {
  const values: string[] = [];
  for (const key of ['characters', 'scenes', 'props'] as const) {
    for (const asset of episode.assets[key]) if (asset.mediaUrl) values.push(asset.mediaUrl);
  }
  for (const node of episode.imageNodes) values.push(node.imageUrl);
  for (const item of [...episode.shots, ...episode.videoGenTasks]) {
    values.push(...(item.referenceImages ?? []));
    if (item.mediaUrl !== undefined) values.push(item.mediaUrl);
  }
  return values;
}

function rebuildEpisode(episode: Episode, values: string[]): Episode {
  let i = 0;
  let dirty = false;
  const next = (old: string) => {
    const value = values[i++];
    if (value !== old) dirty = true;
    return value;
  };
  // An item none of whose values changed stays the same record, and so does a list of such items.
  const each = <T>(list: T[], map: (item: T) => T): T[] => {
    let changed = false;
    const mapped = list.map((item) => {
      dirty = false;
      const result = map(item);
      if (!dirty) return item;
      changed = true;
      return result;
    });
    return changed ? mapped : list;
  };
  const media = <T extends { referenceImages: string[]; mediaUrl?: string }>(item: T): T => {
    const copy = { ...item, referenceImages: (item.referenceImages ?? []).map(next) };
    if (item.mediaUrl !== undefined) copy.mediaUrl = next(item.mediaUrl);
    return copy;
  };
  const a = episode.assets;
  const table = (key: 'characters' | 'scenes' | 'props') =>
    each(a[key], (asset) => (asset.mediaUrl ? { ...asset, mediaUrl: next(asset.mediaUrl) } : asset));
  const assets = { characters: table('characters'), scenes: table('scenes'), props: table('props') };
  const imageNodes = each(episode.imageNodes, (node) => ({ ...node, imageUrl: next(node.imageUrl) }));
  const shots = each(episode.shots, media);
  const videoGenTasks = each(episode.videoGenTasks, media);
  const sameAssets = assets.characters === a.characters && assets.scenes === a.scenes && assets.props === a.props;
  if (sameAssets && imageNodes === episode.imageNodes && shots === episode.shots && videoGenTasks === episode.videoGenTasks) {
    return episode;
  }
  return { ...episode, assets: sameAssets ? a : assets, imageNodes, shots, videoGenTasks };
}

/**
 * A new list in which every media value went through `fn`; the input stays as it is, and a record
 * none of whose values changed is shared with it. Episodes are handled one after another, the
 * values of one episode concurrently.
 */
export async function mapBoardMedia(boards: readonly Board[], fn: MapFn): Promise<Board[]> {
  const result: Board[] = [];
  for (const board of boards) {
    const episodes: Episode[] = [];
    for (const episode of board.episodes) {
      const mapped = episodeValues(episode).map(fn);
      const values = mapped.some(isPromise) ? await Promise.all(mapped) : (mapped as string[]);
      episodes.push(rebuildEpisode(episode, values));
    }
    result.push(episodes.every((e, i) => e === board.episodes[i]) ? board : { ...board, episodes });
  }
  return result;
}
