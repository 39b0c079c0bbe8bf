// Typed calls of the shell's services: message boxes, pickers, the text-file write, credentials,
// events and file drops. Inside the desktop shell they go to the host; in a plain browser the
// boxes fall back to the browser's own (confirm, alert, prompt) and an export becomes a
// download, while the credential calls reject: a key is never kept anywhere but the host's
// protected storage.
//
//   if (await askConfirm('删除这个分镜？')) remove(shot);
//   const path = await saveDialog({ defaultPath: '剧本.txt', filters: [TEXT_FILTER] });
//   if (path) await writeTextFile(path, text);
//   const stop = await onFileDrop(({ paths, position }) => addImages(paths, position));
import { createChannel, HostUnavailableError, invoke, isDesktopShell } from './bridge';

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

export interface FileFilter {
  name: string;
  /** Without the dot: "txt", "md". */
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface FileDrop {
  /** Absolute paths of the dropped files, in the order the desktop gave them. */
  paths: string[];
  /** The drop point in window pixels (divide by devicePixelRatio for CSS pixels). */
  position: { x: number; y: number };
}

export const FILE_DROP_EVENT = 'sivelo://drag-drop';

const OK_LABEL = '确定';
const CANCEL_LABEL = '取消';

/** A yes-or-no question; true only when the user pressed the OK button. */
export async function askConfirm(message: string, options: MessageOptions = {}): Promise<boolean> {
  const okLabel = options.okLabel ?? OK_LABEL;
  const cancelLabel = options.cancelLabel ?? CANCEL_LABEL;
  if (!isDesktopShell()) return window.confirm(message);
  const pressed = await invoke<string>('plugin:dialog|message', {
    message,
    title: options.title,
    kind: options.kind ?? 'warning',
    okLabel,
    cancelLabel,
  });
  return pressed === okLabel && okLabel !== cancelLabel;
}

/** A message box with one button; resolves when the user has closed it. */
export async function showMessage(message: string, options: MessageOptions = {}): Promise<void> {
  if (!isDesktopShell()) {
    window.alert(message);
    return;
  }
  await invoke<string>('plugin:dialog|message', {
    message,
    title: options.title,
    kind: options.kind ?? 'info',
    okLabel: options.okLabel ?? OK_LABEL,
  });
}

/**
 * The open picker: null when the user cancelled, else an absolute path (an array of them with
 * `multiple`). In a browser only a folder can be asked for, as a typed path.
 */
export function openDialog(options: OpenOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenOptions & { multiple?: false }): Promise<string | null>;
export async function openDialog(options: OpenOptions = {}): Promise<string | string[] | null> {
  if (!isDesktopShell()) {
    if (!options.directory || options.multiple) throw new HostUnavailableError('plugin:dialog|open');
    return promptForText(options.title ?? '文件夹路径', options.defaultPath);
  }
  const answer = await invoke<string | string[] | null>('plugin:dialog|open', { options });
  if (answer === null || answer === undefined) return null;
  if (options.multiple) return Array.isArray(answer) ? answer : [answer];
  return Array.isArray(answer) ? (answer[0] ?? null) : answer;
}

/** The save picker: the chosen absolute path, or null. In a browser: a typed file name. */
export async function saveDialog(options: SaveOptions = {}): Promise<string | null> {
  if (!isDesktopShell()) return promptForText(options.title ?? '文件名', options.defaultPath);
  const answer = await invoke<string | null>('plugin:dialog|save', { options });
  return answer ?? null;
}

/**
 * Writes a text file that the user has just chosen with `saveDialog` (the host refuses any other
 * path). In a browser the text is downloaded under the path's last component instead.
 */
export async function writeTextFile(path: string, contents: string): Promise<void> {
  if (!isDesktopShell()) {
    downloadTextFile(lastComponent(path) || 'export.txt', contents);
    return;
  }
  await invoke<null>('plugin:fs|write_text_file', { path, contents });
}

/** Keeps a provider's key under "{map key}:{entry id}", e.g. "models:deepseek". */
export async function setCredential(name: string, secret: string): Promise<void> {
  await invoke<null>('set_credential', { name, secret });
}

/** The stored key, or null when there is none. */
export async function getCredential(name: string): Promise<string | null> {
  return (await invoke<string | null>('get_credential', { name })) ?? null;
}

export async function deleteCredential(name: string): Promise<void> {
  await invoke<null>('delete_credential', { name });
}

export type Unlisten = () => void;

interface EventMessage {
  event: string;
  id: number;
  payload: unknown;
}

// One channel carries every event of this page to its listeners. The host gets it as its JSON
// text, not as the channel object: a channel object passed in a call is released once the call
// settles, and this one must outlive the `listen` call.
let events: { channelText: string; handlers: Map<number, (payload: unknown) => void> } | null =
  null;

function eventChannel(): NonNullable<typeof events> {
  if (events) return events;
  const handlers = new Map<number, (payload: unknown) => void>();
  const channel = createChannel<string | EventMessage>((message) => {
    const parsed = parseEventMessage(message);
    if (parsed) handlers.get(parsed.id)?.(parsed.payload);
  });
  events = { channelText: channel.toJSON(), handlers };
  return events;
}

function parseEventMessage(message: string | EventMessage): EventMessage | null {
  try {
    const value = typeof message === 'string' ? (JSON.parse(message) as unknown) : message;
    if (value && typeof value === 'object' && typeof (value as EventMessage).id === 'number') {
      return value as EventMessage;
    }
  } catch {
    // not an event message
  }
  return null;
}

/** Listens to a host event. The returned function stops listening; calling it twice is harmless. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<Unlisten> {
  const channel = eventChannel();
  const id = await invoke<number>('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: channel.channelText,
  });
  channel.handlers.set(id, (payload) => handler(payload as T));
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    channel.handlers.delete(id);
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {
      // the host forgets listeners of a page that is gone; nothing to undo here
    });
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke<null>('plugin:event|emit', { event, payload });
}

/**
 * Files dropped on the window from the desktop. Outside the shell there is no such event (the
 * page handles browser drops itself) and the returned function does nothing.
 */
export async function onFileDrop(handler: (drop: FileDrop) => void): Promise<Unlisten> {
  if (!isDesktopShell()) return () => {};
  return listen<FileDrop>(FILE_DROP_EVENT, (payload) => {
    if (payload && Array.isArray(payload.paths) && payload.paths.length > 0) handler(payload);
  });
}

function promptForText(title: string, defaultValue?: string): string | null {
  const typed = window.prompt(title, defaultValue ?? '');
  const trimmed = typed?.trim();
  return trimmed ? trimmed : null;
}

function lastComponent(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

/** Hands `contents` to the browser as a UTF-8 text download named `name`. */
export function downloadTextFile(name: string, contents: string): void {
  const url = URL.createObjectURL(new Blob([contents], { type: 'text/plain;charset=utf-8' }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  anchor.style.display = 'none';
  document.body.append(anchor);
  anchor.click();
  anchor.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
