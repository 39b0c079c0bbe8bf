// Reference images of a video job: turning a media value into bytes and uploading them to the
// service's input folder.

import { errorText, invoke, isDesktopShell } from '../platform/bridge';
import { serviceRequest } from './service';

export interface PreparedImage {
  bytes: Uint8Array;
  filename: string;
}

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp']);
const DEFAULT_EXTENSION = 'png';
const DEFAULT_MEDIA_TYPE = 'image/png';

export const NO_NAME = '上传参考图失败: 服务端未返回文件名';

export function extensionForType(mediaType: string | null | undefined): string {
  const type = (mediaType || DEFAULT_MEDIA_TYPE).toLowerCase();
  if (type.includes('jpeg') || type.includes('jpg')) return 'jpg';
  if (type.includes('webp')) return 'webp';
  if (type.includes('gif')) return 'gif';
  return 'png';
}

export function extensionForPath(path: string): string {
  const match = /\.([A-Za-z0-9]+)$/.exec(path);
  const ext = match ? match[1].toLowerCase() : '';
  return IMAGE_EXTENSIONS.has(ext) ? ext : DEFAULT_EXTENSION;
}

export function referenceFileName(ext: string, now = Date.now(), random = Math.random()): string {
  return `ref_${now}_${Math.floor(random * 1_000_000)}.${ext}`;
}

function decodeBase64(payload: string, what: string): Uint8Array {
  try {
    return Uint8Array.from(atob(payload.replace(/\s+/g, '')), (c) => c.charCodeAt(0));
  } catch (error) {
    throw new Error(`参考图数据不是有效的 base64（${what}）: ${errorText(error)}`);
  }
}

/** The bytes and upload name of a data URL, an http(s) address, or a file of the host. */
export async function prepareReferenceImage(value: string): Promise<PreparedImage> {
  if (value.startsWith('data:')) {
    const match = /^data:([^;,]+);base64,([\s\S]*)$/.exec(value);
    const mediaType = match ? match[1] : DEFAULT_MEDIA_TYPE;
    const payload = match ? match[2] : value.slice(value.indexOf(',') + 1);
    const bytes = decodeBase64(payload, 'data URL');
    return { bytes, filename: referenceFileName(extensionForType(mediaType)) };
  }
  if (/^https?:\/\//i.test(value)) {
    let response: Response;
    try {
      response = await fetch(value);
    } catch (error) {
      throw new Error(`下载参考图失败: ${errorText(error)}`);
    }
    if (!response.ok) throw new Error(`下载参考图失败: HTTP ${response.status}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    const ext = extensionForType(response.headers.get('content-type'));
    return { bytes, filename: referenceFileName(ext) };
  }
  if (!isDesktopShell()) {
    throw new Error(`无法读取本地参考图（需要在桌面应用中运行）: ${value.slice(0, 40)}`);
  }
  const path = value.startsWith('file:') ? value.slice('file:'.length) : value;
  const base64 = await invoke<string>('read_file_base64', { path });
  return { bytes: decodeBase64(base64, path), filename: referenceFileName(extensionForPath(path)) };
}

/** Uploads prepared bytes; answers the name the service stored them under. */
export async function uploadPreparedImage(image: PreparedImage): Promise<string> {
  const form = new FormData();
  form.append('image', new Blob([image.bytes as BlobPart]), image.filename);
  // Large images on a busy service may take a while: no time limit.
  const reply = await serviceRequest('/upload/image', { method: 'POST', body: form }, 0);
  if (!reply.ok) {
    throw new Error(`上传参考图失败: HTTP ${reply.status} ${reply.text.slice(0, 300)}`);
  }
  let name: unknown;
  try {
    name = (JSON.parse(reply.text) as { name?: unknown } | null)?.name;
  } catch {
    name = undefined;
  }
  if (typeof name !== 'string' || name === '') throw new Error(NO_NAME);
  return name;
}

export async function uploadReferenceImage(value: string): Promise<string> {
  return uploadPreparedImage(await prepareReferenceImage(value));
}
