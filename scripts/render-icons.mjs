#!/usr/bin/env node
// Renders config/icons/icon.svg into the PNG, ICO and ICNS files the builds use.
//
//   node scripts/render-icons.mjs [--svg path] [--out dir]
//
// Rasterising goes through headless Chromium (CHROMIUM_PATH, default
// /usr/bin/chromium) so the output matches what the WebView draws; the ICO and
// ICNS containers are assembled here from the PNG bytes.

import { readFile, writeFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values: args } = parseArgs({
  options: {
    svg: { type: 'string', default: path.join(root, 'config/icons/icon.svg') },
    out: { type: 'string', default: path.join(root, 'config/icons') },
  },
});

// Plain PNG files written next to the SVG.
const PNG_FILES = { 'icon.png': 256, '32x32.png': 32, '128x128.png': 128 };
// Windows picks the closest size per DPI; every entry is stored as PNG.
const ICO_SIZES = [256, 128, 96, 72, 64, 48, 40, 32, 24, 16];
// PNG-bearing icns element types and their pixel sizes.
const ICNS_TYPES = [
  ['ic11', 32], // 16@2x
  ['ic12', 64], // 32@2x
  ['ic07', 128],
  ['ic13', 256], // 128@2x
  ['ic08', 256],
  ['ic09', 512],
  ['ic14', 512], // 256@2x
];

// The tile's rounded square, read from the SVG's clip path. The rasteriser's
// edge coverage is a few levels off at small sizes (a 16 px render leaves
// alpha > 0 in pixels wholly outside the corner arcs), so the silhouette is
// re-applied from the geometry after rendering.
function readTile(svgText) {
  const viewBox = /<svg\b[^>]*\bviewBox="([^"]+)"/.exec(svgText);
  const rect = /<clipPath\s+id="tile"\s*>\s*<rect\b([^>]*)\/?>/.exec(svgText);
  if (!viewBox || !rect) throw new Error('icon.svg needs a viewBox and a <clipPath id="tile"> rect');
  const [vx, vy, vw, vh] = viewBox[1].trim().split(/[\s,]+/).map(Number);
  const attr = (name, fallback) => {
    const m = new RegExp(`(?:^|\\s)${name}="([^"]+)"`).exec(rect[1]);
    return m ? Number(m[1]) : fallback;
  };
  const width = attr('width', vw);
  const height = attr('height', vh);
  const rx = Math.min(attr('rx', 0), width / 2, height / 2);
  return { vx, vy, vw, vh, x: attr('x', 0), y: attr('y', 0), width, height, rx };
}

function insideTile(t, px, py) {
  if (px < t.x || py < t.y || px > t.x + t.width || py > t.y + t.height) return false;
  const cx = Math.min(Math.max(px, t.x + t.rx), t.x + t.width - t.rx);
  const cy = Math.min(Math.max(py, t.y + t.rx), t.y + t.height - t.rx);
  return (px - cx) ** 2 + (py - cy) ** 2 <= t.rx ** 2;
}

// Caps each pixel's alpha at the tile's exact coverage (8x8 samples a pixel).
function maskToTile(png, tile) {
  const n = 8;
  const sx = tile.vw / png.width;
  const sy = tile.vh / png.height;
  for (let y = 0; y < png.height; y++) {
    for (let x = 0; x < png.width; x++) {
      let hits = 0;
      for (let j = 0; j < n; j++) {
        for (let i = 0; i < n; i++) {
          if (insideTile(tile, tile.vx + (x + (i + 0.5) / n) * sx, tile.vy + (y + (j + 0.5) / n) * sy)) hits++;
        }
      }
      const a = (y * png.width + x) * 4 + 3;
      png.data[a] = Math.min(png.data[a], Math.round((255 * hits) / (n * n)));
    }
  }
}

async function renderAll(svgText, sizes) {
  const tile = readTile(svgText);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
  });
  try {
    const edge = Math.max(...sizes);
    const page = await browser.newPage({
      viewport: { width: edge, height: edge },
      deviceScaleFactor: 1,
    });
    const src = `data:image/svg+xml;base64,${Buffer.from(svgText).toString('base64')}`;
    await page.setContent(
      '<!doctype html><style>html,body{margin:0;background:transparent}' +
        'img{display:block}</style><img id="icon" alt="">',
    );
    const out = new Map();
    for (const size of sizes) {
      // Chromium rasterises the SVG at the target size itself, which keeps
      // small sizes crisper than downscaling one large bitmap.
      await page.evaluate(
        async ({ src, size }) => {
          const img = document.getElementById('icon');
          img.width = size;
          img.height = size;
          img.src = src;
          await img.decode();
        },
        { src, size },
      );
      const shot = await page.screenshot({
        omitBackground: true,
        clip: { x: 0, y: 0, width: size, height: size },
      });
      out.set(size, toPng(shot, size, tile));
    }
    return out;
  } finally {
    await browser.close();
  }
}

// Re-encoded as 8-bit RGBA so every file has the same layout whatever the
// screenshot encoder chose.
function toPng(buf, size, tile) {
  const png = PNG.sync.read(buf);
  if (png.width !== size || png.height !== size) {
    throw new Error(`rendered ${png.width}x${png.height}, expected ${size}x${size}`);
  }
  maskToTile(png, tile);
  return PNG.sync.write(png, { colorType: 6, inputColorType: 6, bitDepth: 8 });
}

function buildIco(images) {
  const count = images.length;
  const header = Buffer.alloc(6 + 16 * count);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // type: icon
  header.writeUInt16LE(count, 4);
  let offset = header.length;
  images.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, e); // 0 means 256
    header.writeUInt8(size >= 256 ? 0 : size, e + 1);
    header.writeUInt8(0, e + 2); // no palette
    header.writeUInt8(0, e + 3);
    header.writeUInt16LE(1, e + 4); // colour planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(data.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([header, ...images.map((img) => img.data)]);
}

function buildIcns(entries) {
  const chunks = entries.map(({ type, data }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([head, data]);
  });
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(8 + chunks.reduce((n, c) => n + c.length, 0), 4);
  return Buffer.concat([head, ...chunks]);
}

async function main() {
  const svgText = await readFile(args.svg, 'utf8');
  const sizes = new Set([
    ...Object.values(PNG_FILES),
    ...ICO_SIZES,
    ...ICNS_TYPES.map(([, size]) => size),
  ]);
  const pngs = await renderAll(svgText, [...sizes].sort((a, b) => a - b));

  await mkdir(args.out, { recursive: true });
  const write = async (name, data) => {
    await writeFile(path.join(args.out, name), data);
    console.log(`${name}\t${data.length} bytes`);
  };
  for (const [name, size] of Object.entries(PNG_FILES)) {
    await write(name, pngs.get(size));
  }
  await write('icon.ico', buildIco(ICO_SIZES.map((size) => ({ size, data: pngs.get(size) }))));
  await write('icon.icns', buildIcns(ICNS_TYPES.map(([type, size]) => ({ type, data: pngs.get(size) }))));
}

main().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
