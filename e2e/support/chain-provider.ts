// A chat-completion provider on loopback that answers every kind of request a writer's session
// makes (the connection test, an outline, a chapter, an episode, a revision, a storyboard, an
// image) with a fitting scripted reply, chosen by what the prompt asks. Streams come as a real
// provider sends them: keep-alive comment lines and reasoning deltas beside the content deltas.
// A kind of request can be made to fail once: answer 401, or stall after its first pieces.
//
//   const provider = await startChainProvider();
//   provider.failNext('book-chapter', 'stall', 3);   // chapter 3 of the next book stalls
//   const stalled = await provider.stalled();        // resolves when the stall has begun
import type { ServerResponse } from 'node:http';
import { PNG } from 'pngjs';
import { sleep, startFakeProvider, type FakeProvider, type RecordedRequest } from '../../tests/ui/ai/fake-provider';
import { CONTINUATION } from '../../ui/storyboard/generation';

export type RequestKind =
  | 'test'
  | 'outline'
  | 'chapter'
  | 'book-chapter'
  | 'episode'
  | 'revision'
  | 'storyboard'
  | 'image'
  | 'other';

export type Failure = 'unauthorized' | 'stall';

export interface ChainRequest {
  kind: RequestKind;
  /** The chapter or episode number the prompt asks for, when it names one. */
  n?: number;
  system: string;
  user: string;
  body: Record<string, unknown>;
  recorded: RecordedRequest;
  /** For an image request: 1 for the session's first, and so on. */
  imageNumber?: number;
}

/** The error body of a 401, and what the window shows of it. */
export const UNAUTHORIZED_BODY = { error: { message: 'Authentication Fails, Your api key is invalid', type: 'authentication_error' } };

/** Gap between two streamed pieces. */
const PIECE_MS = 15;
/** Characters of a reply per streamed piece. */
const PIECE_CHARS = 12;
/** How many pieces a stalled reply sends before it goes quiet. */
const PIECES_BEFORE_STALL = 3;

/** What a stalled reply of `text` sends before it goes quiet. */
export function stalledPart(text: string): string {
  return text.slice(0, PIECE_CHARS * PIECES_BEFORE_STALL);
}

export const OUTLINE =
  '主线：港口小城的灯塔看守人林默在雾夜收到一封没有署名的信，循着信中的线索找回失踪多年的父亲。\n' +
  '第一章 雾港来信：林默在灯塔下捡到信。\n第二章 灯塔熄灭：灯塔在风暴夜熄灭，旧案重开。\n第三章 归航：父亲的船在黎明靠岸。';

export function chapterText(n: number): string {
  const lines = [
    `第${n}章的雾比往常更浓，林默站在灯塔下，听见远处汽笛响了三声。`,
    `他把那封信又读了一遍，信纸上的字迹被海风吹得发潮。`,
    `码头上的老周说，二十年前也有过这样的夜晚。`,
    `林默没有回答，他只是把灯塔的灯又调亮了一格。`,
  ];
  return lines.join('');
}

/** The single-chapter run's text: the same chapter, written as a whole. */
export function rewrittenChapterText(n: number): string {
  return `${chapterText(n)}天快亮时，他在潮水退去的礁石上找到了父亲留下的罗盘。`;
}

export function episodeText(n: number): string {
  return [
    `${n}-1 【外景 雾港码头 夜】`,
    '',
    `△雾气压着海面，灯塔的光一明一灭。**林默**攥着一封信，站在码头尽头。`,
    '',
    '        林默',
    `    （低声）第${n}封信，还是没有署名。`,
    '',
    `△远处传来汽笛声，**老周**提着马灯走近。`,
    '',
    '        老周',
    '    二十年前，也是这样的雾。',
  ].join('\n');
}

export const REVISED_EPISODE = [
  '2-1 【内景 灯塔值班室 夜】',
  '',
  '△风暴拍打着玻璃，灯塔的灯忽然熄灭。**林默**点起一盏马灯。',
  '',
  '        林默',
  '    爸，是你回来了吗？',
].join('\n');

/**
 * A storyboard for the episode in the row form the table prompt asks for ("镜头号 | 景别 | 角度 |
 * 运镜 | 时长(s) | 画面描述 | 台词 | 备注"), one shot a line, without a header row.
 */
export function storyboardRows(n: number): string {
  return [
    `1 | 远景 | 平视 | 缓慢推进 | 4 | 雾港码头 - 深夜，浓雾压着海面，灯塔的光穿过雾气一明一灭，林默站在码头尽头 |  | 第${n}集开场`,
    `2 | 近景 | 仰视 | 固定 | 3 | 雾港码头 - 深夜，林默低头看信，马灯的光照亮他潮湿的衣领和信纸上的字迹 | 还是没有署名。 | `,
    `3 | 中景 | 侧面 | 横移 | 5 | 灯塔值班室 - 深夜，老周推门进来，风把桌上的海图吹起一角，两人隔着灯光对视 | 二十年前，也是这样的雾。 | `,
  ].join('\n');
}

/** A 96×64 PNG of one colour: what the image model's address serves. */
export function scenePng(rgb: [number, number, number] = [40, 90, 160]): Buffer {
  const png = new PNG({ width: 96, height: 64 });
  for (let i = 0; i < png.data.length; i += 4) {
    png.data[i] = rgb[0];
    png.data[i + 1] = rgb[1];
    png.data[i + 2] = rgb[2];
    png.data[i + 3] = 255;
  }
  return PNG.sync.write(png);
}

export interface ChainProvider {
  /** "http://127.0.0.1:<port>" */
  origin: string;
  /** Every request of the chat completions path, in order. */
  requests: ChainRequest[];
  /** The requests of one kind. */
  of(kind: RequestKind): ChainRequest[];
  /** The next request of `kind` (numbered `n`, when given) fails this way; once. */
  failNext(kind: RequestKind, failure: Failure, n?: number): void;
  /** Resolves with the stalled request once its pieces have gone out and the reply went quiet. */
  stalled(): Promise<ChainRequest>;
  /** Ends every stalled reply where it stands, as a provider that gives up would. */
  endStalls(): void;
  /** Every image fetched from the provider, by path. */
  imageFetches: string[];
  close(): Promise<void>;
}

function numberIn(pattern: RegExp, text: string): number | undefined {
  const match = pattern.exec(text);
  return match ? Number(match[1]) : undefined;
}

export function classify(body: Record<string, unknown>): { kind: RequestKind; n?: number; system: string; user: string } {
  const messages = (body.messages as { role: string; content: unknown }[] | undefined) ?? [];
  const text = (role: string) => {
    const content = messages.find((m) => m.role === role)?.content;
    return typeof content === 'string' ? content : '';
  };
  const system = text('system');
  const user = text('user');
  if (body.stream === false && user === 'hi') return { kind: 'test', system, user };
  if (system.includes('故事架构师')) return { kind: 'outline', system, user };
  if (system.startsWith('你是一位顶级小说家')) {
    const book = numberIn(/^请撰写第(\d+)章/, user);
    if (book !== undefined) return { kind: 'book-chapter', n: book, system, user };
    return { kind: 'chapter', n: numberIn(/^请生成第(\d+)章/, user), system, user };
  }
  if (user.includes('修改要求:')) return { kind: 'revision', system, user };
  const episode = numberIn(/请生成第(\d+)集剧本/, user);
  if (episode !== undefined) return { kind: 'episode', n: episode, system, user };
  if (system.includes('分镜')) return { kind: 'storyboard', n: numberIn(/第(\d+)集/, user), system, user };
  if (system === '') return { kind: 'image', system, user };
  return { kind: 'other', system, user };
}

/**
 * The image model's answer: the first image of a session is an address on the provider itself,
 * every later one a data address, each inside a sentence as such models write it.
 */
function imageReply(request: ChainRequest, origin: string): string {
  const address =
    request.imageNumber === 1
      ? `${origin}/images/scene-1.png`
      : `data:image/png;base64,${scenePng([160, 90, 40]).toString('base64')}`;
  return `已为你生成图片：\n![场景](${address})\n祝创作顺利。`;
}

function reply(request: ChainRequest, origin: string): string {
  switch (request.kind) {
    case 'outline':
      return OUTLINE;
    case 'book-chapter':
      return chapterText(request.n ?? 0);
    case 'chapter':
      return rewrittenChapterText(request.n ?? 0);
    case 'episode':
      return episodeText(request.n ?? 0);
    case 'revision':
      return REVISED_EPISODE;
    case 'storyboard': {
      // A continuation carries what came before: the answer goes on from there.
      const rows = storyboardRows(request.n ?? 1);
      const before = stalledPart(rows);
      return request.user.endsWith(`${before}${CONTINUATION}`) ? rows.slice(before.length) : rows;
    }
    case 'image':
      return imageReply(request, origin);
    default:
      return '好的。';
  }
}

/** The reply cut into the pieces a provider streams: a few characters each. */
function pieces(text: string): string[] {
  const out: string[] = [];
  for (let at = 0; at < text.length; at += PIECE_CHARS) out.push(text.slice(at, at + PIECE_CHARS));
  return out;
}

const event = (delta: Record<string, string>) => `data: ${JSON.stringify({ choices: [{ index: 0, delta }] })}\n\n`;

export async function startChainProvider(): Promise<ChainProvider> {
  const fake: FakeProvider = await startFakeProvider();
  const requests: ChainRequest[] = [];
  const failures: { kind: RequestKind; failure: Failure; n?: number }[] = [];
  const imageFetches: string[] = [];
  let onStall: ((request: ChainRequest) => void) | null = null;
  const quiet = new Set<ServerResponse>();
  let stalledRequest: ChainRequest | null = null;

  fake.handle(async (recorded, response) => {
    if (recorded.method === 'GET' && recorded.path.startsWith('/images/')) {
      imageFetches.push(recorded.path);
      response.writeHead(200, { 'Content-Type': 'image/png' });
      response.end(scenePng());
      return;
    }
    const body = JSON.parse(recorded.body || '{}') as Record<string, unknown>;
    const request: ChainRequest = { ...classify(body), body, recorded };
    requests.push(request);
    if (request.kind === 'image') request.imageNumber = requests.filter((r) => r.kind === 'image').length;
    const at = failures.findIndex((f) => f.kind === request.kind && (f.n === undefined || f.n === request.n));
    const failure = at >= 0 ? failures.splice(at, 1)[0].failure : undefined;

    if (failure === 'unauthorized') {
      response.writeHead(401, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(UNAUTHORIZED_BODY));
      return;
    }
    if (request.kind === 'test') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: 'hi' } }] }));
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8' });
    response.flushHeaders();
    response.write(': keep-alive\n\n');
    response.write(event({ role: 'assistant', reasoning_content: '先想一想这一段该怎么写。' }));
    const parts = pieces(reply(request, fake.origin));
    for (const [i, content] of parts.entries()) {
      if (response.destroyed) return;
      if (failure === 'stall' && i === PIECES_BEFORE_STALL) {
        stalledRequest = request;
        quiet.add(response);
        onStall?.(request);
        return; // quiet from here on; the connection stays open until the client leaves or endStalls
      }
      await sleep(PIECE_MS);
      if (i % 4 === 1) response.write(': keep-alive\n\n');
      if (i % 5 === 2) response.write(event({ reasoning_content: '（斟酌用词）' }));
      response.write(event({ content }));
    }
    await sleep(PIECE_MS);
    response.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] })}\n\n`);
    response.end('data: [DONE]\n\n');
  });

  return {
    origin: fake.origin,
    requests,
    of: (kind) => requests.filter((r) => r.kind === kind),
    failNext(kind, failure, n) {
      failures.push({ kind, failure, n });
    },
    stalled() {
      if (stalledRequest) {
        const found = stalledRequest;
        stalledRequest = null;
        return Promise.resolve(found);
      }
      return new Promise((resolve) => {
        onStall = (request) => {
          onStall = null;
          stalledRequest = null;
          resolve(request);
        };
      });
    },
    endStalls() {
      for (const response of quiet) if (!response.destroyed) response.end();
      quiet.clear();
    },
    imageFetches,
    close: () => fake.close(),
  };
}
