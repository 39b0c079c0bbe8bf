// A small storyboard project and the board made from it, for the canvas tests.
import { boardFromStoryboard } from '../../../ui/canvas/board';
import type { Board } from '../../../ui/canvas/types';
import type { StoryboardProject } from '../../../ui/storyboard/records';

export function storyboardProject(overrides: Partial<StoryboardProject> = {}): StoryboardProject {
  return {
    id: 'sb-7',
    name: '雨夜归人',
    output: {
      content: '第1集\n……',
      scriptType: 'comic',
      aspectRatio: '9:16',
      styleId: 'ink',
      styleName: '国风水墨',
      stylePrompt: 'ink wash',
      characterStyle: '',
      sceneStyle: '',
      propStyle: '',
      styleNarrative: '克制',
      episodeCount: 2,
      episodeDuration: 60,
      estimatedDuration: 120,
      projectName: '雨夜归人',
      updatedAt: 1_700_000_000_000,
    },
    episodes: [
      {
        id: 'ep1',
        title: '第1集',
        content: '',
        duration: 60,
        isGenerating: false,
        isPaused: false,
        progress: '',
        liveOutput: '',
        shots: [
          {
            id: 'u1',
            order: 1,
            timecode: '第1组｜归来',
            duration: 15,
            title: '归来',
            function: '开场',
            camera: '推镜',
            lighting: '冷色雨夜',
            description: '（夜）客厅内景 - 灯光昏暗',
            character: '李明（主角），王芳; 无',
            dialogue: '',
            sound: '',
            details: '雨水顺着门框流下',
            constraints: '不要出现文字',
            timeline: [
              { startSec: 0, endSec: 3, cameraType: '推镜', visualAction: '李明走进门', sound: '雨声', dialogue: '我回来了' },
              { startSec: 3, endSec: 7.5, cameraType: '固定', visualAction: '王芳抬头', sound: '', dialogue: '' },
            ],
          },
          { id: 'u2', order: 2, shotType: '中景', angle: '平视', movement: '固定', duration: 5, description: '', dialogue: '' },
        ],
      },
      { id: 'ep2', title: '第2集', content: '', duration: 60, isGenerating: false, isPaused: false, progress: '', liveOutput: '', shots: [] },
    ],
    expanded: true,
    assets: {
      ep1: {
        characters: [
          { name: '李明', prompt: '青年男子，黑色风衣' },
          { name: '王芳', prompt: '短发女子' },
        ],
        scenes: [{ name: '客厅', prompt: '老式客厅' }],
        props: [{ name: '雨伞', prompt: '黑色长柄伞' }],
      },
    },
    ...overrides,
  };
}

export function sampleBoard(): Board {
  return boardFromStoryboard(storyboardProject());
}
