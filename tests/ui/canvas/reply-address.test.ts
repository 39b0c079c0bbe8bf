import { describe, expect, it } from 'vitest';
import { imageAddress, videoAddress } from '../../../ui/canvas/reply-address';

const DATA = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/6ZsL2QAAAABJRU5ErkJggg==';

describe('the image address of a reply', () => {
  const cases: [string, string, string | null][] = [
    ['a query part between two words', '生成好了 https://CDN.example.com/out/A1.PNG?sig=x%2F1&e=9 请查看', 'https://CDN.example.com/out/A1.PNG?sig=x%2F1&e=9'],
    ['a Markdown image', '![李明](https://img.example.com/u/li.jpeg)', 'https://img.example.com/u/li.jpeg'],
    ['a Markdown link whose text is the address', '[https://a.example.com/x.webp](https://a.example.com/x.webp)', 'https://a.example.com/x.webp'],
    ['a Chinese sentence around it', '图片地址：https://a.example.com/p/1.png，请在24小时内下载。', 'https://a.example.com/p/1.png'],
    ['a Chinese sentence ending right after it', '已生成：https://a.example.com/p/2.gif。', 'https://a.example.com/p/2.gif'],
    ['ASCII sentence marks after it', 'Here it is: https://a.example.com/p/3.jpg.', 'https://a.example.com/p/3.jpg'],
    ['in parentheses', '（见 (https://a.example.com/p/4.png)）', 'https://a.example.com/p/4.png'],
    ['a bracket the address opens itself', 'see https://a.example.com/wiki/Li_(actor).png!', 'https://a.example.com/wiki/Li_(actor).png'],
    ['an HTML tag in double quotes', '<img src="http://127.0.0.1:8000/a.png">', 'http://127.0.0.1:8000/a.png'],
    ['a web address after a data address', `${DATA} 或 https://a.example.com/b.png`, 'https://a.example.com/b.png'],
    ['a page address before the image', '详情 https://a.example.com/page 图片 https://a.example.com/c.png', 'https://a.example.com/c.png'],
    ['a data address in single quotes', `<img src='${DATA}' alt="x">`, DATA],
    ['a data address in Markdown', `![图](${DATA})。`, DATA],
    ['an extension right after the scheme', 'https://.png', null],
    ['an address without an image extension', '请访问 https://a.example.com/gallery 查看', null],
    ['another scheme', 'ftp://a.example.com/a.png javascript:alert(1)//a.png file:///tmp/a.png', null],
    ['a data address of another type', 'data:text/html;base64,PHNjcmlwdD4=', null],
    ['no address at all', '抱歉，我无法生成图片。', null],
  ];
  for (const [name, reply, expected] of cases) {
    it(name, () => expect(imageAddress(reply)).toBe(expected));
  }
});

describe('the video address of a reply', () => {
  const cases: [string, string, string | null][] = [
    ['an upper-case extension with a query part', '视频：https://v.example.com/t/ab.MP4?token=1&x=2 完成', 'https://v.example.com/t/ab.MP4?token=1&x=2'],
    ['a Markdown link', '[下载](https://v.example.com/a.webm)', 'https://v.example.com/a.webm'],
    ['a Chinese sentence', '视频已生成：https://v.example.com/a.mov。', 'https://v.example.com/a.mov'],
    ['an image address only', 'https://v.example.com/cover.png', null],
    ['a data address is never a video', 'data:video/mp4;base64,AAAA', null],
  ];
  for (const [name, reply, expected] of cases) {
    it(name, () => expect(videoAddress(reply)).toBe(expected));
  }
});
