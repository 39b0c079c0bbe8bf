// Image files dropped on the board become image nodes: from the browser as files, from the
// desktop as paths the host reads. File i lands 40 px right of and below file i - 1, counting from
// the drop point; a file that cannot be read is skipped, and files that are no images are ignored.
//
//   await addDroppedImages(imageFiles(files).map(browserFile), point, add);
//   await addDroppedImages(imagePaths(paths).map((p) => desktopFile(p, readBase64)), point, add);

import { DEFAULT_IMAGE_NAME } from './board-edit';
import { downscaleImage, readImageFile } from './helpers';
import { extensionOf } from './media';
import type { Position } from './types';

/** Offset between successive files of one drop, along both axes. */
export const DROP_STEP = 40;

const DESKTOP_IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  bmp: 'image/bmp',
  avif: 'image/avif',
  svg: 'image/svg+xml',
};

/** One dropped file: its node name and how to read it into a data URL. */
export interface DroppedImage {
  name: string;
  read(): Promise<string>;
}

/** `name` without its last extension ("a.b.png" → "a.b"); "图片" when nothing is left. */
export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot >= 0 ? name.slice(0, dot) : name).trim() || DEFAULT_IMAGE_NAME;
}

/** The browser's dropped files that are images, in order. */
export function imageFiles(files: Iterable<File>): File[] {
  return [...files].filter((file) => file.type.startsWith('image/'));
}

export function browserFile(file: File, read: (file: File) => Promise<string> = readImageFile): DroppedImage {
  return { name: withoutExtension(file.name), read: () => read(file) };
}

/** The desktop's dropped paths whose extension is an image's, in order. */
export function imagePaths(paths: readonly string[]): string[] {
  return paths.filter((path) => Object.hasOwn(DESKTOP_IMAGE_TYPES, extensionOf(path)));
}

/** The last segment of a path (split at "/" or "\"). */
export function lastSegment(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function desktopFile(
  path: string,
  readBase64: (path: string) => Promise<string>,
  reduce: (dataUrl: string) => Promise<string> = (url) => downscaleImage(url),
): DroppedImage {
  const type = DESKTOP_IMAGE_TYPES[extensionOf(path)] ?? 'image/png';
  return {
    name: withoutExtension(lastSegment(path)),
    read: async () => reduce(`data:${type};base64,${await readBase64(path)}`),
  };
}

/**
 * Reads the files (all at once) and adds each, in drop order, as soon as it and the ones before
 * it are read; `add` is called at that moment, so each lands on the episode open then.
 */
export async function addDroppedImages(
  images: readonly DroppedImage[],
  point: Position,
  add: (name: string, imageUrl: string, position: Position) => void,
): Promise<void> {
  const reads = images.map((image) => image.read().then((url) => url, () => null));
  for (let i = 0; i < images.length; i += 1) {
    const url = await reads[i];
    if (url) add(images[i].name, url, { x: point.x + DROP_STEP * i, y: point.y + DROP_STEP * i });
  }
}

/** A desktop drop's window pixels as page pixels. */
export function pagePoint(position: Position, devicePixelRatio: number | undefined): Position {
  const ratio = devicePixelRatio && Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return { x: position.x / ratio, y: position.y / ratio };
}
