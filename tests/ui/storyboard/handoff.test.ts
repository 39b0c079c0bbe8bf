import { describe, expect, it } from 'vitest';
import { EPISODE_SEPARATOR, episodeBlock } from '../../../ui/script/handoff';
import { episodeTitleOf, handOffProjectId, receiveScriptOutput, splitEpisodes } from '../../../ui/storyboard/handoff';
import type { StoryboardProject } from '../../../ui/storyboard/records';

describe('splitEpisodes', () => {
  it.each([
    ['a blank text gives one empty episode', ' \n\t ', ['']],
    ['separators only give none', '--------\n\n--------', []],
    ['eight hyphens cut first, pieces trimmed, empty ones dropped', '第1集\n甲\n--------\n\n--------\n  乙  ', ['第1集\n甲', '乙']],
    ['heading lines cut, each piece keeping its heading', '第1集\n甲\n第2集\n乙', ['第1集\n甲', '第2集\n乙']],
    ['Chinese numerals and blanks after a heading cut too', '第一集 \n甲\n  第二集\n乙', ['第一集 \n甲', '第二集\n乙']],
    ['a heading before any text opens the first piece', '\n\n第1集\n甲', ['第1集\n甲']],
    ['one heading only: the whole text', '前言\n第1集\n甲', ['前言', '第1集\n甲']],
    ['no heading: the whole text, trimmed', '  只有一段剧本。\n', ['只有一段剧本。']],
    ['a heading inside a line does not cut', '他说第1集很好\n还有第2集的事', ['他说第1集很好\n还有第2集的事']],
  ])('%s', (_name, text, expected) => {
    expect(splitEpisodes(text)).toEqual(expected);
  });

  it("cuts the script page's hand-off content into its episode blocks", () => {
    const content = [episodeBlock(3, '雨夜。\n\n----\n林舟进门。'), episodeBlock(4, '第4集\n天亮了。')].join(EPISODE_SEPARATOR);
    const pieces = splitEpisodes(content);
    expect(pieces).toEqual(['第3集\n雨夜。\n\n----\n林舟进门。', '第4集\n天亮了。']);
    expect(pieces.map(episodeTitleOf)).toEqual(['第3集', '第4集']);
  });

  it.each([
    ['第5集\n正文', 1, '第5集'],
    ['第二集\n正文', 1, '第2集'],
    ['第1集 \n正文', 0, '第1集'],
    ['第1集 \n正文', 3, '第4集'],
    ['', 0, '第1集'],
  ])('titles %j at position %i as %s', (text, index, title) => {
    expect(episodeTitleOf(text, index)).toBe(title);
  });
});

const output = (fields: Record<string, unknown> = {}) => ({
  content: '第1集\n甲\n\n--------\n\n第2集\n乙',
  scriptType: 'comic',
  aspectRatio: '9:16',
  styleId: null,
  projectName: '雨夜',
  episodeDuration: 120,
  updatedAt: 1,
  scriptProjectId: 'proj_a',
  ...fields,
});

describe('receiveScriptOutput', () => {
  it('creates a project from a record, with episodes from its content', () => {
    const received = receiveScriptOutput([], output(), 77)!;
    expect(received.projectId).toBe('proj_a');
    const [project] = received.projects;
    expect(project).toMatchObject({ id: 'proj_a', name: '雨夜', expanded: true, assets: {}, output: { scriptType: 'comic', styleId: null } });
    expect(project.episodes).toEqual([
      { id: 'proj_a_ep_77_0', title: '第1集', content: '第1集\n甲', duration: 120, shots: [], isGenerating: false, isPaused: false, progress: '', liveOutput: '' },
      { id: 'proj_a_ep_77_1', title: '第2集', content: '第2集\n乙', duration: 120, shots: [], isGenerating: false, isPaused: false, progress: '', liveOutput: '' },
    ]);
    expect(received.episodeId).toBe('proj_a_ep_77_1');
  });

  it('extends a known project with the episodes whose titles it lacks, after its own', () => {
    const first = receiveScriptOutput([], output({ content: '第1集\n甲' }), 1)!.projects;
    const edited: StoryboardProject[] = [{ ...first[0], name: '我改的名字', expanded: false, assets: { x: { characters: [], scenes: [], props: [] } } }];
    const received = receiveScriptOutput(edited, output({ content: '第1集\n新甲\n--------\n第2集\n乙\n--------\n第3集\n丙', updatedAt: 9 }), 2)!;
    const [project] = received.projects;
    expect(project.episodes.map((e) => [e.title, e.content])).toEqual([
      ['第1集', '第1集\n甲'],
      ['第2集', '第2集\n乙'],
      ['第3集', '第3集\n丙'],
    ]);
    expect(project).toMatchObject({ name: '我改的名字', expanded: true, assets: { x: {} }, output: { updatedAt: 9 } });
    expect(received.episodeId).toBe('proj_a_ep_2_2');
  });

  it('takes the project id from the script project, else the project name', () => {
    expect(handOffProjectId({ scriptProjectId: 'proj_x', projectName: '雨夜' })).toBe('proj_x');
    expect(handOffProjectId({ scriptProjectId: 12, projectName: '雨夜' })).toBe('12');
    expect(handOffProjectId({ projectName: '雨夜' })).toBe('雨夜');
    expect(handOffProjectId({ scriptProjectId: '', projectName: '' })).toBeNull();
  });

  it('changes nothing for a missing record, one without an id, and gives no episode for separators only', () => {
    expect(receiveScriptOutput([], undefined, 1)).toBeNull();
    expect(receiveScriptOutput([], [output()], 1)).toBeNull();
    expect(receiveScriptOutput([], output({ scriptProjectId: undefined, projectName: '' }), 1)).toBeNull();
    const empty = receiveScriptOutput([], output({ content: '--------' }), 1)!;
    expect(empty.projects[0].episodes).toEqual([]);
    expect(empty.episodeId).toBeNull();
  });

  it('reads a damaged record with empty fields instead of failing', () => {
    const [project] = receiveScriptOutput([], { projectName: '残缺', content: 42, episodeDuration: 'long' }, 1)!.projects;
    expect(project.episodes).toEqual([expect.objectContaining({ title: '第1集', content: '', duration: 0 })]);
    expect(project.output).toMatchObject({ content: '', scriptType: '', aspectRatio: '', styleId: null, episodeDuration: 0 });
  });
});
