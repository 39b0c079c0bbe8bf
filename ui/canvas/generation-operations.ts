// The generation operations of the page's callback record: image generation of asset rows and
// video generation of shots and tasks, on the open board and episode.
import type { BoardCallbacks } from './graph';
import { imageGeneration } from './image-generation';
import type { TableKey } from './types';
import { videoGeneration } from './video-generation';

export const generationCallbacks: BoardCallbacks = {
  onGenerateImage: (tableType, index) => void imageGeneration.onGenerateImage(tableType, index),
  onGenerateVideo: (shotIndex) => void videoGeneration.onGenerateVideo(shotIndex),
  onGenerateVideoTask: (taskIndex) => void videoGeneration.onGenerateVideoTask(taskIndex),
  onCancelVideo: () => videoGeneration.onCancelVideo(),
};

/** One asset's image, for the item dialog, which waits for it. */
export const generateImage = (tableType: TableKey, index: number): Promise<void> => imageGeneration.onGenerateImage(tableType, index);

/** "⚡ 全部生图": every asset of the open episode without an image, one after another. */
export const generateAllImages = (): Promise<void> => imageGeneration.generateAllImages();
