import { describe, expect, it } from 'vitest';
import { addVideoTask, updateAsset, updateShot } from '../../../ui/canvas/board';
import {
  addImageNode,
  connectImageToShot,
  dialogForNode,
  generateButtonAsset,
  newImageNodeId,
  removalForNodes,
  removedNodeIds,
  removeItems,
  removeReferences,
  renameImageNode,
  uniqueImageName,
} from '../../../ui/canvas/board-edit';
import { canConnect, deletedReferences, projectEdges, referenceEdgeId } from '../../../ui/canvas/edges';
import type { Board, Episode, VideoTask } from '../../../ui/canvas/types';
import { sampleBoard } from './samples';

const task = (id: string, sourceShotId: string, referenceImages: string[] = []): VideoTask => ({
  id, name: id, sourceShotId, prompt: '', referenceImages, mediaStatus: 'idle',
});

/** Episode ep1 with three shots, two tasks of shot 0 and one of shot 2, and three image nodes. */
function board(): Board {
  let b = sampleBoard();
  const ep = b.episodes[0];
  const third = { ...ep.shots[1], id: 'ep1-shot-2', shotNumber: 3, title: '第三' };
  b = { ...b, episodes: [{ ...ep, shots: [...ep.shots, third] }, b.episodes[1]] };
  b = updateShot(b, 'ep1', 0, { referenceImages: ['data:door', 'data:li'] });
  b = updateShot(b, 'ep1', 2, { referenceImages: ['data:door', 'data:hall'] });
  b = addVideoTask(b, 'ep1', task('t1', 'ep1-shot-0', ['data:door']));
  b = addVideoTask(b, 'ep1', task('t2', 'ep1-shot-0'));
  b = addVideoTask(b, 'ep1', task('t3', 'ep1-shot-2', ['data:hall']));
  b.episodes[0].imageNodes = [
    { id: 'door', name: '门口', imageUrl: 'data:door' },
    { id: 'hall', name: '门厅', imageUrl: 'data:hall' },
    { id: 'copy', name: '门口-2', imageUrl: 'data:hall' },
  ];
  return b;
}

const ep = (b: Board): Episode => b.episodes[0];
const shape = (e: Episode) => ({
  shots: e.shots.map((s) => [s.id, s.referenceImages]),
  tasks: e.videoGenTasks.map((t) => [t.id, t.referenceImages]),
  images: e.imageNodes.map((i) => i.id),
  tables: [e.assets.characters.length, e.assets.scenes.length, e.assets.props.length],
});

describe('deleting nodes', () => {
  // Several nodes at once, as the delete key hands them over; each named by its node id.
  const cases: [string, string[], ReturnType<typeof shape>][] = [
    ['two shots, the first with its tasks', ['shot-ep1-shot-0', 'shot-ep1-shot-2'], {
      shots: [['ep1-shot-1', []]], tasks: [], images: ['door', 'hall', 'copy'], tables: [2, 1, 1],
    }],
    ['the first and the last task', ['videogen-t1', 'videogen-t3'], {
      shots: [['ep1-shot-0', ['data:door', 'data:li']], ['ep1-shot-1', []], ['ep1-shot-2', ['data:door', 'data:hall']]],
      tasks: [['t2', []]], images: ['door', 'hall', 'copy'], tables: [2, 1, 1],
    }],
    ['a table, an image and unknown ids', ['table-characters', 'image-door', 'table-nothing', 'shot-gone', 'image-'], {
      shots: [['ep1-shot-0', ['data:li']], ['ep1-shot-1', []], ['ep1-shot-2', ['data:hall']]],
      tasks: [['t1', []], ['t2', []], ['t3', ['data:hall']]], images: ['hall', 'copy'], tables: [0, 1, 1],
    }],
    ['an image whose picture another image node still shows', ['image-hall'], {
      shots: [['ep1-shot-0', ['data:door', 'data:li']], ['ep1-shot-1', []], ['ep1-shot-2', ['data:door', 'data:hall']]],
      tasks: [['t1', ['data:door']], ['t2', []], ['t3', ['data:hall']]], images: ['door', 'copy'], tables: [2, 1, 1],
    }],
    ['both images of one picture', ['image-hall', 'image-copy'], {
      shots: [['ep1-shot-0', ['data:door', 'data:li']], ['ep1-shot-1', []], ['ep1-shot-2', ['data:door']]],
      tasks: [['t1', ['data:door']], ['t2', []], ['t3', []]], images: ['door'], tables: [2, 1, 1],
    }],
  ];
  it.each(cases)('%s', (_name, nodeIds, expected) => {
    const before = board();
    const removal = removalForNodes(ep(before), nodeIds);
    const after = removeItems(before, 'ep1', removal);
    expect(shape(ep(after))).toEqual(expected);
    expect(after.episodes[1]).toBe(before.episodes[1]);
    expect(shape(ep(board()))).toEqual(shape(ep(before)));
  });

  it('names the nodes that go, a shot taking its tasks along, and leaves a board without them alone', () => {
    const b = board();
    expect(removedNodeIds(ep(b), { shots: ['ep1-shot-0'], videoTasks: ['t3'], tables: ['props'] })).toEqual([
      'shot-ep1-shot-0', 'videogen-t1', 'videogen-t2', 'videogen-t3', 'table-props',
    ]);
    expect(removeItems(b, 'ep1', { shots: ['nope'], images: ['nope'] })).toBe(b);
    expect(removeItems(b, 'other-episode', { shots: ['ep1-shot-0'] })).toBe(b);
    // An empty table stays as it is.
    const emptied = removeItems(b, 'ep1', { tables: ['props'] });
    expect(removeItems(emptied, 'ep1', { tables: ['props'] })).toBe(emptied);
  });
});

describe('edges', () => {
  it('join shots to their tasks and image nodes to the shots holding their picture', () => {
    const { edges, references } = projectEdges({ ...ep(board()), videoGenTasks: [...ep(board()).videoGenTasks, task('orphan', 'gone')] });
    expect(edges.map((e) => [e.id, e.source, e.target, e.animated ?? false])).toEqual([
      ['shot-ep1-shot-0->videogen-t1', 'shot-ep1-shot-0', 'videogen-t1', true],
      ['shot-ep1-shot-0->videogen-t2', 'shot-ep1-shot-0', 'videogen-t2', true],
      ['shot-ep1-shot-2->videogen-t3', 'shot-ep1-shot-2', 'videogen-t3', true],
      ['imgref-door->ep1-shot-0', 'image-door', 'shot-ep1-shot-0', false],
      ['imgref-door->ep1-shot-2', 'image-door', 'shot-ep1-shot-2', false],
      ['imgref-hall->ep1-shot-2', 'image-hall', 'shot-ep1-shot-2', false],
      ['imgref-copy->ep1-shot-2', 'image-copy', 'shot-ep1-shot-2', false],
    ]);
    expect(edges[0].style).toEqual({ stroke: '#9333EA', strokeWidth: 1.5, strokeDasharray: '5 3' });
    expect(edges[3].style).toEqual({ stroke: '#F59E0B', strokeWidth: 1.5 });
    expect(references.size).toBe(4);
    expect(projectEdges(null).edges).toEqual([]);
  });

  it('name their pairs through the projection, also when ids hold "->"', () => {
    let b = board();
    const e = ep(b);
    const odd = { ...e.shots[0], id: 'a->b-shot-0', referenceImages: ['data:x'] };
    b = { ...b, episodes: [{ ...e, shots: [odd, ...e.shots.slice(1)], imageNodes: [...e.imageNodes, { id: '1->2', name: 'x', imageUrl: 'data:x' }] }] };
    const projection = projectEdges(ep(b));
    const id = referenceEdgeId('1->2', 'a->b-shot-0');
    expect(projection.references.get(id)).toEqual({ imageNodeId: '1->2', shotId: 'a->b-shot-0' });
    const pairs = deletedReferences(projection, [id, 'imgref-door->ep1-shot-2', 'shot-ep1-shot-2->videogen-t3', 'imgref-made->up']);
    expect(pairs).toEqual([
      { imageNodeId: '1->2', shotId: 'a->b-shot-0' },
      { imageNodeId: 'door', shotId: 'ep1-shot-2' },
    ]);
    const after = removeReferences(b, 'ep1', pairs);
    expect(ep(after).shots.map((s) => s.referenceImages)).toEqual([[], [], ['data:hall']]);
    // Tasks keep their references: edges stand only for shots.
    expect(ep(after).videoGenTasks[0].referenceImages).toEqual(['data:door']);
  });

  it('may be drawn only from an image node to a shot', () => {
    const projection = projectEdges(ep(board()));
    const cases: [string | null, string | null, string | null, boolean][] = [
      ['image-door', 'shot-ep1-shot-1', null, true],
      ['image-door', 'videogen-t1', null, false],
      ['image-door', 'image-hall', null, false],
      ['shot-ep1-shot-0', 'shot-ep1-shot-1', null, false],
      ['table-characters', 'shot-ep1-shot-1', 'characters:ep1-char-0', false],
      ['table-characters', 'shot-ep1-shot-1', null, false],
      ['image-gone', 'shot-ep1-shot-1', null, false],
      ['image-door', null, null, false],
    ];
    for (const [source, target, sourceHandle, allowed] of cases) {
      expect(canConnect(projection, { source, target, sourceHandle }), `${source} → ${target}`).toBe(allowed);
    }
  });

  it('a connection adds the picture once, however often it is made', () => {
    const b = board();
    const once = connectImageToShot(b, 'ep1', 'hall', 'ep1-shot-1');
    expect(ep(once).shots[1].referenceImages).toEqual(['data:hall']);
    expect(connectImageToShot(once, 'ep1', 'hall', 'ep1-shot-1')).toBe(once);
    expect(connectImageToShot(once, 'ep1', 'copy', 'ep1-shot-1')).toBe(once);
    expect(connectImageToShot(b, 'ep1', 'gone', 'ep1-shot-1')).toBe(b);
    expect(connectImageToShot(b, 'ep1', 'hall', 'gone')).toBe(b);
  });
});

describe('image nodes', () => {
  it('take the first free name and are placed where they were put', () => {
    expect(
      [['a', []], ['  a  ', ['a']], ['a', ['a', 'a-2', 'a-4']], ['', []], [' ', ['图片']], ['a-2', ['a-2']]].map(([name, taken]) =>
        uniqueImageName((taken as string[]).map((n) => ({ name: n })), name as string),
      ),
    ).toEqual(['a', 'a-2', 'a-3', '图片', '图片-2', 'a-2-2']);

    const b = addImageNode(board(), 'ep1', { id: 'new', name: '门口', imageUrl: 'data:n', position: { x: 10, y: 20 } });
    expect(ep(b).imageNodes.at(-1)).toEqual({ id: 'new', name: '门口-3', imageUrl: 'data:n' });
    expect(b.nodePositions['image-new']).toEqual({ x: 10, y: 20 });
    expect(addImageNode(board(), 'gone', { name: 'x', imageUrl: 'data:n', position: { x: 0, y: 0 } }).nodePositions).toEqual(board().nodePositions);
  });

  it('get ids of the time and six letters or digits', () => {
    expect(newImageNodeId(1_700_000_000_123, (n) => Uint8Array.from({ length: n }, (_, i) => i * 7))).toBe('1700000000123-07elsz');
    expect(newImageNodeId()).toMatch(/^\d{13}-[0-9a-z]{6}$/);
  });

  it('are renamed as given, names shared or not', () => {
    const b = board();
    expect(ep(renameImageNode(b, 'ep1', 'hall', '门口')).imageNodes.map((i) => i.name)).toEqual(['门口', '门口', '门口-2']);
    expect(renameImageNode(b, 'ep1', 'hall', '门厅')).toBe(b);
    expect(renameImageNode(b, 'ep1', 'gone', 'x')).toBe(b);
  });
});

describe('clicks', () => {
  it('a generate button names its asset by table and id', () => {
    let b = board();
    b = updateAsset(b, 'ep1', 'characters', 1, { mediaStatus: 'done' });
    const e = ep(b);
    expect(generateButtonAsset('characters-ep1-char-1', e)).toEqual({ table: 'characters', index: 1 });
    expect(generateButtonAsset('scenes-ep1-scene-0', e)).toEqual({ table: 'scenes', index: 0 });
    for (const value of ['characters-ep1-char-9', 'people-ep1-char-1', 'characters', '', 'props-ep1-char-1']) {
      expect(generateButtonAsset(value, e), value).toBeNull();
    }
  });

  it('a double-click opens the item of its node in the dialog, but not an image or an empty table', () => {
    const b = board();
    const e = { ...ep(b), assets: { ...ep(b).assets, props: [] } };
    expect(dialogForNode('table-characters', e)).toEqual({ mode: 'asset', episodeId: 'ep1', tableType: 'characters', assetIndex: 0, data: e.assets.characters[0] });
    expect(dialogForNode('shot-ep1-shot-2', e)).toEqual({ mode: 'shot', episodeId: 'ep1', shotIndex: 2, data: e.shots[2] });
    expect(dialogForNode('videogen-t2', e)).toEqual({ mode: 'task', episodeId: 'ep1', taskIndex: 1, data: e.videoGenTasks[1] });
    expect([dialogForNode('table-props', e), dialogForNode('image-door', e), dialogForNode('shot-gone', e)]).toEqual([null, null, null]);
  });
});
