// Boards for the canvas tests and the canvas benchmark, built with the canvas's own operations,
// and the page-side steps that put them into the web view's storage before the canvas opens.
import { PNG } from 'pngjs';
import { addVideoTask, boardFromStoryboard, defaultNodePositions, updateAsset, updateShot } from '../../ui/canvas/board';
import type { Board, ImageNode } from '../../ui/canvas/types';
import type { StoryboardProject } from '../../ui/storyboard/records';

/** A PNG of one colour with a lighter band, as a data URL (so thumbnails are told apart). */
export function pngDataUrl(width: number, height: number, rgb: [number, number, number]): string {
  const png = new PNG({ width, height });
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const i = (y * width + x) * 4;
      const band = y > height * 0.6 ? 60 : 0;
      png.data[i] = Math.min(255, rgb[0] + band);
      png.data[i + 1] = Math.min(255, rgb[1] + band);
      png.data[i + 2] = Math.min(255, rgb[2] + band);
      png.data[i + 3] = 255;
    }
  }
  return `data:image/png;base64,${PNG.sync.write(png).toString('base64')}`;
}

const PALETTE: [number, number, number][] = [
  [59, 130, 246],
  [16, 185, 129],
  [245, 158, 11],
  [236, 72, 153],
  [147, 51, 234],
  [6, 182, 212],
];

export interface BoardShape {
  characters: number;
  scenes: number;
  props: number;
  shots: number;
  tasks: number;
  images: number;
  /** Size of each generated picture. */
  imageSide?: number;
}

const NAMES = ['李明', '王芳', '张伟', '陈静', '刘洋', '赵敏', '孙浩', '周婷'];
const PLACES = ['客厅', '码头', '天台', '走廊', '雨夜街道', '旧书店'];

/** A storyboard-made board of the given shape, with finished images, video tasks and image nodes. */
export function demoBoard(id: string, shape: BoardShape): Board {
  const side = shape.imageSide ?? 96;
  const picture = (i: number) => pngDataUrl(side, side, PALETTE[i % PALETTE.length]);
  const project: StoryboardProject = {
    id,
    name: `演示项目 ${id}`,
    output: {
      content: '',
      scriptType: 'comic',
      aspectRatio: '16:9',
      styleId: 'ink',
      styleName: '国风水墨',
      stylePrompt: 'ink wash, soft light',
      characterStyle: '',
      sceneStyle: '',
      propStyle: '',
      styleNarrative: '',
      episodeCount: 2,
      episodeDuration: 60,
      estimatedDuration: 120,
      projectName: `演示项目 ${id}`,
      updatedAt: 0,
    },
    expanded: true,
    episodes: ['第1集', '第2集'].map((title, e) => ({
      id: `${id}-ep${e + 1}`,
      title,
      content: '',
      duration: 60,
      isGenerating: false,
      isPaused: false,
      progress: '',
      liveOutput: '',
      shots: Array.from({ length: e === 0 ? shape.shots : 2 }, (_, i) => ({
        id: `s${i}`,
        order: i + 1,
        timecode: `第${i + 1}组`,
        duration: 5 + (i % 3) * 5,
        title: `${PLACES[i % PLACES.length]}的第${i + 1}个镜头`,
        function: '推进',
        camera: '缓慢推镜',
        lighting: i % 2 ? '暖色台灯' : '冷色雨夜',
        description: `（夜）${PLACES[i % PLACES.length]}内景 - 人物对峙，雨声渐大`,
        character: `${NAMES[i % NAMES.length]}（主角），${NAMES[(i + 1) % NAMES.length]}`,
        dialogue: '',
        sound: '',
        details: '雨水顺着玻璃流下，台灯闪烁',
        constraints: '不要出现文字和水印',
        timeline: [
          { startSec: 0, endSec: 3, cameraType: '推镜', visualAction: '人物走进画面', sound: '雨声', dialogue: '' },
          { startSec: 3, endSec: 5, cameraType: '固定', visualAction: '对视', sound: '', dialogue: '你来了' },
        ],
      })),
    })),
    assets: {
      [`${id}-ep1`]: {
        characters: Array.from({ length: shape.characters }, (_, i) => ({
          name: i < NAMES.length ? NAMES[i] : `角色${i + 1}`,
          prompt: `${NAMES[i % NAMES.length]}，二十多岁，黑色风衣，神情坚定，电影感半身像`,
        })),
        scenes: Array.from({ length: shape.scenes }, (_, i) => ({
          name: i < PLACES.length ? PLACES[i] : `场景${i + 1}`,
          prompt: `${PLACES[i % PLACES.length]}，夜晚，雨，昏黄灯光，广角`,
        })),
        props: Array.from({ length: shape.props }, (_, i) => ({ name: `道具${i + 1}`, prompt: i % 2 ? '' : '黑色长柄伞' })),
      },
    },
  };
  let board = boardFromStoryboard(project);
  const ep = board.episodes[0].id;
  let n = 0;
  for (const table of ['characters', 'scenes', 'props'] as const) {
    board.episodes[0].assets[table].forEach((_, i) => {
      if (i % 4 === 3) board = updateAsset(board, ep, table, i, { mediaStatus: 'generating' });
      else if (i % 5 === 4) board = updateAsset(board, ep, table, i, { mediaStatus: 'failed', mediaError: 'HTTP 429' });
      else if (i % 4 !== 2) board = updateAsset(board, ep, table, i, { mediaStatus: 'done', mediaUrl: picture(n++) });
    });
  }
  const assetImages = board.episodes[0].assets.characters.flatMap((a) => (a.mediaUrl ? [a.mediaUrl] : []));
  for (let i = 0; i < shape.shots; i += 1) {
    const refs = assetImages.length ? [assetImages[i % assetImages.length], assetImages[(i + 1) % assetImages.length]] : [];
    board = updateShot(board, ep, i, { referenceImages: [...new Set(refs)] });
  }
  for (let i = 0; i < shape.tasks; i += 1) {
    const shot = board.episodes[0].shots[i % Math.max(1, shape.shots)];
    board = addVideoTask(board, ep, {
      id: `task-${i}`,
      name: `${shot?.title ?? '视频'} 视频`,
      sourceShotId: shot?.id ?? '',
      prompt: '人物走进雨夜中的客厅，镜头缓慢推进，灯光闪烁',
      referenceImages: shot?.referenceImages ?? [],
      mediaStatus: i % 3 === 1 ? 'generating' : i % 3 === 2 ? 'failed' : 'idle',
      mediaError: i % 3 === 2 ? 'K4 服务未就绪' : undefined,
      progress: i % 3 === 1 ? 42 : undefined,
    });
  }
  const imageNodes: ImageNode[] = Array.from({ length: shape.images }, (_, i) => ({
    id: `img-${i}`,
    name: `参考图${i + 1}`,
    imageUrl: picture(n++),
  }));
  const episode = { ...board.episodes[0], imageNodes };
  const positions = defaultNodePositions(episode);
  imageNodes.forEach((image, i) => {
    positions[`image-${image.id}`] = { x: -1200 + (i % 4) * 260, y: Math.floor(i / 4) * 280 };
  });
  return { ...board, episodes: [episode, ...board.episodes.slice(1)], nodePositions: positions };
}

/**
 * Page-side script (an async function body; `args[0]` the board list as JSON text, `args[1]` the
 * selection or null) that puts the list under the canvas's key, as the application stores it.
 */
export const SEED_BOARDS_SCRIPT = `
  const [text, selection] = args;
  const db = await new Promise((resolve, reject) => {
    const req = indexedDB.open('quillery-canvas-db', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('canvas');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  await new Promise((resolve, reject) => {
    const tx = db.transaction('canvas', 'readwrite');
    tx.objectStore('canvas').put(text, 'boards');
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  if (selection) localStorage.setItem('quillery-canvas-selection', JSON.stringify(selection));
  return true;`;

/** Page-side script: the stored board list as JSON text, or null. */
export const READ_BOARDS_SCRIPT = `
  const db = await new Promise((resolve, reject) => {
    const req = indexedDB.open('quillery-canvas-db', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('canvas');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
  const value = await new Promise((resolve, reject) => {
    const req = db.transaction('canvas', 'readonly').objectStore('canvas').get('boards');
    req.onsuccess = () => resolve(req.result ?? null);
    req.onerror = () => reject(req.error);
  });
  db.close();
  return value;`;
