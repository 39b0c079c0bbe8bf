// Image reduction for the canvas in a real browser: decoding, the drawing surface and its JPEG
// encoder, as the web view has them.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from '../support/browser';
import { bundleForPage, MODULES_GLOBAL } from '../support/page-modules';

let browser: Browser;
let server: Server;
let page: Page;

beforeAll(async () => {
  const code = await bundleForPage({ helpers: 'ui/canvas/helpers.ts' });
  server = createServer((req, res) => {
    if (req.url === '/modules.js') {
      res.writeHead(200, { 'Content-Type': 'text/javascript' });
      res.end(code);
      return;
    }
    res.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Content-Security-Policy': "default-src 'self'; img-src 'self' data: blob:",
    });
    res.end('<!doctype html><meta charset="utf-8"><script src="/modules.js"></script>');
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${(server.address() as AddressInfo).port}/`);
  await page.waitForFunction(`!!window.${MODULES_GLOBAL}`);
});

afterAll(async () => {
  await browser?.close();
  server?.close();
});

interface Reduced {
  type: string;
  width: number;
  height: number;
  /** The top-left pixel, as red, green, blue. */
  corner: number[];
  same: boolean;
}

/** Draws a w×h PNG (transparent when asked), reads it as a file and describes the result. */
const reduce = (w: number, h: number, transparent = false) =>
  page.evaluate(
    async ([w, h, transparent]) => {
      const { helpers } = (window as unknown as { __modules: { helpers: typeof import('../../ui/canvas/helpers') } }).__modules;
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const context = canvas.getContext('2d')!;
      if (!transparent) {
        context.fillStyle = '#204080';
        context.fillRect(0, 0, w, h);
      }
      const input = canvas.toDataURL('image/png');
      const file = await new Promise<Blob>((resolve) => canvas.toBlob((blob) => resolve(blob!), 'image/png'));
      const output = await helpers.readImageFile(file);
      const image = new Image();
      image.src = output;
      await image.decode();
      const probe = document.createElement('canvas');
      probe.width = probe.height = 1;
      probe.getContext('2d')!.drawImage(image, 0, 0);
      const pixel = [...probe.getContext('2d')!.getImageData(0, 0, 1, 1).data.slice(0, 3)];
      return { type: output.slice(5, output.indexOf(';')), width: image.naturalWidth, height: image.naturalHeight, corner: pixel, same: output === input };
    },
    [w, h, transparent] as const,
  ) as Promise<Reduced>;

describe('readImageFile and downscaleImage', () => {
  it.each([
    [4000, 3000, 1024, 768],
    [300, 200, 300, 200],
    [5000, 1, 1024, 1],
  ])('a %i×%i PNG becomes a %i×%i JPEG', async (w, h, width, height) => {
    expect(await reduce(w, h)).toMatchObject({ type: 'image/jpeg', width, height, same: false });
  });

  it('draws transparent parts on white', async () => {
    const { corner } = await reduce(40, 40, true);
    expect(Math.min(...corner)).toBeGreaterThan(245);
  });

  it('keeps GIF and SVG data, and a file that is no image, as they were read', async () => {
    const results = await page.evaluate(async () => {
      const { helpers } = (window as unknown as { __modules: { helpers: typeof import('../../ui/canvas/helpers') } }).__modules;
      const gif = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
      const svg = `data:image/SVG+xml;base64,${btoa('<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000"/>')}`;
      const text = new Blob(['not an image'], { type: 'text/plain' });
      return [
        (await helpers.downscaleImage(gif)) === gif,
        (await helpers.downscaleImage(svg)) === svg,
        await helpers.readImageFile(text),
      ];
    });
    expect(results).toEqual([true, true, `data:text/plain;base64,${Buffer.from('not an image').toString('base64')}`]);
  });
});
