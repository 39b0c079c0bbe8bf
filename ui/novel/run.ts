// The novel page's generation runs, owned here at module level: one run at a time, for the
// current chapter or for the whole book, writing to the chapter store whether or not the page is
// shown. A page that mounts while a run goes on sees it (and its stop) through `subscribe`.
//
//   novelRun.generateCurrentChapter(chapterId, context);
//   novelRun.generateWholeBook();
//   novelRun.stopGeneration();
//
// Each run has a token of its own. A stop marks the run's token and makes the run idle at once;
// the stopped run leaves its stream without waiting for another piece and never touches the flags
// of a run started after it. Streamed text reaches the store at most once per animation frame.

import { createAdapter as createModelAdapter } from '../ai/factory';
import type { AdapterConfig, ModelAdapter } from '../ai/types';
import { showMessage } from '../platform/host-services';
import { newId } from '../platform/uuid';
import { readEnabledModel } from '../settings/record';
import {
  appendBookChapter,
  changeChapter,
  chapterStore,
  STATUS_AI,
  STATUS_STREAMING,
  type Chapter,
  type ChapterStore,
} from './chapters';
import {
  BOOK_CHAPTER_SYSTEM_PROMPT,
  bookChapterPrompt,
  CHAPTER_MAX_TOKENS,
  CHAPTER_SYSTEM_PROMPT,
  chapterPrompt,
  OUTLINE_MAX_TOKENS,
  OUTLINE_SYSTEM_PROMPT,
  outlinePrompt,
  summarizeChapter,
  TEMPERATURE,
  type NovelContext,
} from './prompts';
import { novelSettingsStore, type NovelSettingsStore } from './settings';

export const FAILURE_PREFIX = '生成失败：';
export const BOOK_FALLBACK_MESSAGE = '未知错误';
export const CHAPTER_FALLBACK_MESSAGE = '模型没有给出原因，请检查模型设置后重试';
export const STORAGE_FULL_MESSAGE = '本地存储空间已满，生成的内容未能保存';
/** The pause before each chapter of a whole-book run. */
export const CHAPTER_PAUSE_MS = 300;
/** Longest wait for an animation frame before streamed text is stored anyway (hidden windows). */
const FRAME_FALLBACK_MS = 100;

export interface RunState {
  readonly running: boolean;
  /** The chapter the run is writing now, or null. */
  readonly chapterId: string | null;
}

const IDLE: RunState = Object.freeze({ running: false, chapterId: null });

export interface RunDeps {
  chapters: ChapterStore;
  settings: NovelSettingsStore;
  readModel(): Promise<AdapterConfig>;
  createAdapter(config: AdapterConfig): ModelAdapter;
  alert(message: string): void;
  wait(ms: number): Promise<void>;
  /** Calls `callback` at the next frame; the returned function cancels it. */
  nextFrame(callback: () => void): () => void;
}

/** What a run tells the page that shows it. */
export interface RunListener {
  /** The whole-book run's outline, once it is written. */
  outline?(text: string): void;
  /** A whole-book run started a chapter, which becomes the active one. */
  chapterStarted?(id: string): void;
}

export interface NovelRun {
  state(): RunState;
  subscribe(listener: () => void): () => void;
  listen(listener: RunListener): () => void;
  /** Writes the chapter `chapterId` with the given context. Does nothing while a run goes on. */
  generateCurrentChapter(chapterId: string, context: NovelContext): Promise<void>;
  /** Writes an outline and then every chapter. Does nothing without a title or while a run goes on. */
  generateWholeBook(): Promise<void>;
  stopGeneration(): void;
}

class StorageRefused extends Error {
  constructor() {
    super(STORAGE_FULL_MESSAGE);
    this.name = 'StorageRefused';
  }
}

interface Token {
  stopped: boolean;
  /** Resolves when the run is stopped. */
  readonly onStop: Promise<typeof STOPPED>;
  stop(): void;
}

const STOPPED = Symbol('stopped');

function newToken(): Token {
  let resolve!: (value: typeof STOPPED) => void;
  const onStop = new Promise<typeof STOPPED>((r) => (resolve = r));
  const token: Token = {
    stopped: false,
    onStop,
    stop() {
      token.stopped = true;
      resolve(STOPPED);
    },
  };
  return token;
}

/**
 * Reads `pieces` until they end or the run is stopped, handing each to `take`. A stop leaves at
 * once; the adapter's stream is then released and nothing more of it is read.
 */
async function readPieces(
  pieces: AsyncGenerator<string, void, undefined>,
  token: Token,
  take: (piece: string) => void,
): Promise<void> {
  try {
    for (;;) {
      const next = await Promise.race([pieces.next(), token.onStop]);
      if (next === STOPPED || token.stopped || next.done) return;
      take(next.value);
    }
  } finally {
    pieces.return(undefined).catch(() => {
      // the stream's own failure after a stop is nobody's concern any more
    });
  }
}

/**
 * Collects one chapter's streamed text and stores it at most once per frame. A refused write
 * ends the run at the next piece.
 */
class ChapterWriter {
  text = '';
  private refused = false;
  private cancelFrame: (() => void) | null = null;

  constructor(
    private readonly deps: RunDeps,
    private readonly id: string,
    private readonly fields: (text: string) => Partial<Chapter>,
  ) {}

  take(piece: string): void {
    if (this.refused) throw new StorageRefused();
    this.text += piece;
    this.cancelFrame ??= this.deps.nextFrame(() => {
      this.cancelFrame = null;
      this.store();
    });
  }

  /** Stores the text so far now (or `fields`); false when storage refused. */
  store(fields: Partial<Chapter> = this.fields(this.text)): boolean {
    this.cancelFrame?.();
    this.cancelFrame = null;
    const stored = this.deps.chapters.update((list) => changeChapter(list, this.id, fields));
    if (!stored) this.refused = true;
    return stored;
  }

  /** The last write of the chapter; throws when storage refused it. */
  finish(fields?: Partial<Chapter>): void {
    if (!this.store(fields)) throw new StorageRefused();
  }
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

export function createNovelRun(deps: RunDeps): NovelRun {
  let state: RunState = IDLE;
  let token: Token | null = null;
  const subscribers = new Set<() => void>();
  const runListeners = new Set<RunListener>();

  const setState = (next: RunState) => {
    state = next;
    for (const subscriber of [...subscribers]) subscriber();
  };
  const tell = (event: (listener: RunListener) => void) => {
    for (const listener of [...runListeners]) event(listener);
  };

  function begin(): Token | null {
    if (state.running) return null;
    const own = newToken();
    token = own;
    setState({ running: true, chapterId: null });
    return own;
  }

  // Only the run that is still the current one goes idle at its end.
  function end(own: Token): void {
    if (token !== own) return;
    token = null;
    if (state.running) setState(IDLE);
  }

  function fail(own: Token, error: unknown, fallback: string): void {
    if (own.stopped) return;
    deps.alert(FAILURE_PREFIX + (messageOf(error) || fallback));
  }

  /** The model selected now and its adapter; null when the run was stopped meanwhile. */
  async function connect(own: Token): Promise<{ adapter: ModelAdapter; model: string } | null> {
    const config = await deps.readModel();
    if (own.stopped) return null;
    return { adapter: deps.createAdapter(config), model: config.model };
  }

  /** Streams one chapter into the store; the text so far stays when the stream fails. */
  async function streamChapter(
    own: Token,
    pieces: AsyncGenerator<string, void, undefined>,
    writer: ChapterWriter,
  ): Promise<void> {
    try {
      await readPieces(pieces, own, (piece) => writer.take(piece));
    } catch (error) {
      if (writer.text !== '') writer.store();
      throw error;
    }
  }

  async function generateCurrentChapter(chapterId: string, context: NovelContext): Promise<void> {
    const own = begin();
    if (!own) return;
    try {
      const connection = await connect(own);
      if (!connection) return;
      const chapters = deps.chapters.list();
      const chapter = chapters.find((c) => c.id === chapterId);
      if (!chapter) return;
      setState({ running: true, chapterId });
      const pieces = connection.adapter.generate({
        model: connection.model,
        temperature: TEMPERATURE,
        maxTokens: CHAPTER_MAX_TOKENS,
        systemPrompt: CHAPTER_SYSTEM_PROMPT,
        userPrompt: chapterPrompt(chapter, deps.settings.read(), context, chapters),
      });
      const writer = new ChapterWriter(deps, chapterId, (content) => ({ content, status: STATUS_STREAMING }));
      await streamChapter(own, pieces, writer);
      const text = writer.text;
      if (text !== '') writer.finish({ content: text, summary: summarizeChapter(text), status: STATUS_AI });
    } catch (error) {
      fail(own, error, CHAPTER_FALLBACK_MESSAGE);
    } finally {
      end(own);
    }
  }

  async function generateWholeBook(): Promise<void> {
    const settings = deps.settings.read();
    if (!settings.title) return;
    const own = begin();
    if (!own) return;
    try {
      const connection = await connect(own);
      if (!connection) return;
      const { adapter, model } = connection;

      let outline = '';
      const outlinePieces = adapter.generate({
        model,
        temperature: TEMPERATURE,
        maxTokens: OUTLINE_MAX_TOKENS,
        systemPrompt: OUTLINE_SYSTEM_PROMPT,
        userPrompt: outlinePrompt(settings),
      });
      await readPieces(outlinePieces, own, (piece) => {
        outline += piece;
      });
      if (outline !== '') tell((l) => l.outline?.(outline));

      for (let n = 1; n <= settings.chapterCount && !own.stopped; n++) {
        const id = newId();
        if (!deps.chapters.update((list) => appendBookChapter(list, id, n))) throw new StorageRefused();
        setState({ running: true, chapterId: id });
        tell((l) => l.chapterStarted?.(id));
        await Promise.race([deps.wait(CHAPTER_PAUSE_MS), own.onStop]);
        if (own.stopped) break;
        const pieces = adapter.generate({
          model,
          temperature: TEMPERATURE,
          maxTokens: CHAPTER_MAX_TOKENS,
          systemPrompt: BOOK_CHAPTER_SYSTEM_PROMPT,
          userPrompt: bookChapterPrompt(n, settings, outline),
        });
        const writer = new ChapterWriter(deps, id, (content) => ({ content, summary: summarizeChapter(content) }));
        await streamChapter(own, pieces, writer);
        if (writer.text !== '') writer.finish();
      }
    } catch (error) {
      fail(own, error, BOOK_FALLBACK_MESSAGE);
    } finally {
      end(own);
    }
  }

  return {
    state: () => state,
    subscribe(subscriber) {
      subscribers.add(subscriber);
      return () => subscribers.delete(subscriber);
    },
    listen(listener) {
      runListeners.add(listener);
      return () => runListeners.delete(listener);
    },
    generateCurrentChapter,
    generateWholeBook,
    stopGeneration() {
      if (!token) return;
      token.stop();
      setState(IDLE);
    },
  };
}

function defaultNextFrame(callback: () => void): () => void {
  let done = false;
  const fire = () => {
    if (done) return;
    done = true;
    cancel();
    callback();
  };
  const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fire) : undefined;
  const timer = setTimeout(fire, FRAME_FALLBACK_MS);
  function cancel() {
    if (frame !== undefined) cancelAnimationFrame(frame);
    clearTimeout(timer);
  }
  return () => {
    done = true;
    cancel();
  };
}

export const novelRun: NovelRun = createNovelRun({
  chapters: chapterStore,
  settings: novelSettingsStore,
  readModel: readEnabledModel,
  createAdapter: createModelAdapter,
  alert: (message) => {
    showMessage(message, { title: '提示', kind: 'error' }).catch(() => {});
  },
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  nextFrame: defaultNextFrame,
});
