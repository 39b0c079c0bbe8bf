// Duration budgets as the script page hands them to the prompt builder, for the prompt tests.
import type { EpisodeBudget } from '../../../ui/script/prompts';

export const budget180: EpisodeBudget = {
  wordsPerEpisode: [750, 850],
  dialogueWords: [500, 550],
  visualWords: [250, 300],
  rhythmNote: '快节奏，一个完整情节单元',
  beats: 12,
  dialogueMax: 15,
  hookWords: 25,
  structure: { hook: 1, development: 4, conflict: 3, turn: 3, suspense: 1 },
  sourceRatio: 4,
  label: '3分钟',
  minutesLabel: '3分钟',
};

export const budget120: EpisodeBudget = {
  wordsPerEpisode: [500, 600],
  dialogueWords: [350, 400],
  visualWords: [150, 200],
  rhythmNote: '极快节奏，开场即冲突，一集只讲一件事',
  beats: 8,
  dialogueMax: 12,
  hookWords: 25,
  structure: { hook: 1, development: 3, conflict: 3, turn: 0, suspense: 1 },
  sourceRatio: 4,
  label: '2分钟',
  minutesLabel: '2分钟',
};
