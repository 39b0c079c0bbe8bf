import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { handleProgressMessage, progressRecord } from '../../../ui/generation/progress';
import { extensionForPath, prepareReferenceImage } from '../../../ui/generation/references';
import { resetClient, state } from '../../../ui/generation/state';
import { installHost, removeHost } from '../support/fake-host';

const NAME = /^ref_\d+_\d{1,6}\.(\w+)$/;

function extensionOf(filename: string) {
  return NAME.exec(filename)?.[1];
}

describe('prepareReferenceImage', () => {
  let server: Server;
  let origin: string;
  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.url === '/still.jpeg') {
        res.writeHead(200, { 'Content-Type': 'image/jpeg' });
        res.end('JPEG');
      } else if (req.url === '/untyped') {
        res.writeHead(200, {});
        res.end('RAW');
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => server.close());
  afterEach(removeHost);

  it.each([
    ['a PNG data URL', 'data:image/png;base64,iVBORw0KGgo=', 'png', 8],
    ['a JPEG data URL', 'data:image/jpeg;base64,/9j/', 'jpg', 3],
    ['a WebP data URL in capitals', 'data:IMAGE/WEBP;base64,UklGRg==', 'webp', 4],
    ['a GIF data URL', 'data:image/gif;base64,R0lGOA==', 'gif', 4],
    ['an unknown type', 'data:image/avif;base64,AAAA', 'png', 3],
    ['a payload over several lines', 'data:image/png;base64,iVBO\nRw0K\r\nGgo=', 'png', 8],
    ['a data URL of another form', 'data:;charset=x,YWJj', 'png', 3],
  ])('decodes %s', async (_, value, ext, length) => {
    const image = await prepareReferenceImage(value);
    expect(extensionOf(image.filename)).toBe(ext);
    expect(image.bytes).toHaveLength(length);
  });

  it('downloads web addresses and names them by the reply type', async () => {
    const jpeg = await prepareReferenceImage(`${origin}/still.jpeg`);
    expect([extensionOf(jpeg.filename), Buffer.from(jpeg.bytes).toString()]).toEqual(['jpg', 'JPEG']);
    expect(extensionOf((await prepareReferenceImage(`${origin}/untyped`)).filename)).toBe('png');
  });

  it.each([
    ['a missing download', () => `${origin}/gone.png`, '下载参考图失败: HTTP 404'],
    ['a download nobody answers', () => 'http://127.0.0.1:1/a.png', '下载参考图失败: '],
    ['bad base64', () => 'data:image/png;base64,@@@@', '参考图数据不是有效的 base64（data URL）'],
    ['a local file outside the desktop host', () => 'file:C:\\Users\\me\\AppData\\Local\\sivelo-creator\\media\\images\\x.png', '无法读取本地参考图（需要在桌面应用中运行）: file:C:\\Users\\me\\AppData\\Local\\sivelo'],
  ])('fails clearly for %s', async (_, value, message) => {
    await expect(prepareReferenceImage(value())).rejects.toThrow(message);
  });

  it('reads local files through the host and keeps their own extension', async () => {
    const host = installHost({ read_file_base64: () => 'YWJj' });
    const image = await prepareReferenceImage('file:\\\\?\\C:\\media\\images\\a.WEBP');
    expect(host.calls).toEqual([{ command: 'read_file_base64', args: { path: '\\\\?\\C:\\media\\images\\a.WEBP' } }]);
    expect([extensionOf(image.filename), Buffer.from(image.bytes).toString()]).toEqual(['webp', 'abc']);

    installHost({
      read_file_base64: () => {
        throw '读取文件失败 D:/x.png: 系统找不到指定的文件。';
      },
    });
    await expect(prepareReferenceImage('D:/x.png')).rejects.toThrow('读取文件失败 D:/x.png: 系统找不到指定的文件。');
  });

  it.each([
    ['a.PNG', 'png'],
    ['a.jpeg', 'jpeg'],
    ['a.bmp', 'bmp'],
    ['a.tiff', 'png'],
    ['images/noext', 'png'],
    ['a.png?x=1', 'png'],
  ])('takes the extension of %s as %s', (path, ext) => {
    expect(extensionForPath(path)).toBe(ext);
  });
});

describe('progress messages', () => {
  afterEach(() => resetClient());

  const progress = (data: Record<string, unknown>) => JSON.stringify({ type: 'progress', data });

  it.each([
    ['its own job', 'p1', progress({ value: 7, max: 20, prompt_id: 'p1' }), { current: 7, total: 20 }],
    ['a message without prompt id', 'p1', progress({ value: 7, max: 20 }), { current: 7, total: 20 }],
    ['any job before a submission', null, progress({ value: 1, max: 4, prompt_id: 'zz' }), { current: 1, total: 4 }],
    ['another job', 'p1', progress({ value: 7, max: 20, prompt_id: 'p2' }), null],
    ['a zero maximum', 'p1', progress({ value: 0, max: 0, prompt_id: 'p1' }), null],
    ['text numbers', 'p1', progress({ value: '7', max: '20', prompt_id: 'p1' }), null],
    ['another message type', 'p1', JSON.stringify({ type: 'executing', data: { value: 1, max: 2 } }), null],
    ['unparsable text', 'p1', '{"type":"progress"', null],
    ['a binary preview frame', 'p1', new Uint8Array([0, 0, 0, 1]), null],
  ])('takes %s into account as expected', (_, current, data, expected) => {
    state.currentPromptId = current;
    handleProgressMessage(data);
    expect(state.lastProgress).toEqual(expected);
  });

  it('rounds the percent and tells waiting from idle', () => {
    expect(progressRecord()).toEqual({ current_step: 0, total_steps: 0, progress_percent: 0, status: 'idle' });
    state.currentPromptId = 'p1';
    expect(progressRecord().status).toBe('generating');
    state.lastProgress = { current: 2, total: 3 };
    expect(progressRecord()).toEqual({ current_step: 2, total_steps: 3, progress_percent: 67, status: 'running' });
  });
});
