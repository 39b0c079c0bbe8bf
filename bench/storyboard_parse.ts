// The storyboard page's parse of a streamed answer (bench/storyboard_parse.sh bundles and runs it
// in node). For each form, a 40,000-character answer is cut into 4,000 pieces and pushed through
// the stream parser, as the page does with the pieces of a model's answer; the total time is
// printed as a ratio to one parse of the whole final text, both measured in this run (medians,
// after warming up). For comparison the ratio of re-parsing the whole answer after every piece,
// as a plain page would, is printed once as well.
import { parseGroupOutput, parseTableOutput } from '../ui/storyboard/parse';
import { createStreamParser, type StoryboardForm } from '../ui/storyboard/stream-parse';

const runs = Number(process.env.SIVELO_BENCH_RUNS ?? 31);
const LENGTH = 40_000;
const PIECES = 4_000;
const TARGET = 5;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function groupAnswer(): string {
  const groups = ['好的，以下是本集的分镜脚本：\n'];
  for (let n = 1; groups.join('\n').length < LENGTH; n += 1) {
    const start = (n - 1) * 15;
    groups.push(
      [
        `第${n}组·15秒-国漫二次元：`,
        `镜头${n}一雨夜追踪第${n}段(推进剧情，制造悬念)(${start}-${start + 15}秒)`,
        '运镜:大远景缓推→中景定格，缓推建立小镇雨夜的纵深空间，定格落点于客栈门口的主角',
        '光影:主光来自客栈门楣的暖黄灯笼，整体冷蓝雨夜色调，雨丝在逆光中发亮，暗部保留青灰细节',
        `场景:青石板老街第${n}段，深夜暴雨，湿冷压抑的整体基调`,
        '人物:林舟（青年，二十出头，瘦削，黑色斗笠，蓑衣滴水），表情警惕；掌柜老周（五十岁，微胖，灰布长衫）',
        '',
        '时间轴',
        '0-4秒[推镜]雨幕中的老街，灯笼在风里摇晃 (音效:暴雨声，远处雷声) (台词:无)',
        '4-8秒[跟拍]林舟踩着积水走向客栈，斗笠压得很低 (音效:脚步踩水声) (台词:无)',
        '8-11秒[固定]客栈门吱呀打开，老周探出半张脸 (音效:门轴转动声) (台词:【老周】客官打尖还是住店？，压低声音)',
        '11-15秒[近景]林舟抬起斗笠，露出一双冷静的眼睛 (音效:雷声炸响) (台词:【林舟】住店，平静)',
        '',
        '细节:前景层为屋檐滴落的雨线，中景为客栈木门与灯笼，远景为雨雾中的钟楼轮廓，青石板的水光反射',
        '强制回避:无动机运镜；无意义极焦特写；首镜禁止特写必须全景锚定；人物形象崩坏穿模',
        '',
        '---',
      ].join('\n'),
    );
  }
  return groups.join('\n').slice(0, LENGTH);
}

function tableAnswer(): string {
  const rows = ['以下是分镜脚本：', '', '| 镜头号 | 景别 | 角度 | 运镜 | 时长(s) | 画面描述 | 台词 | 备注 |', '|---|---|---|---|---|---|---|---|'];
  for (let n = 1; rows.join('\n').length < LENGTH; n += 1) {
    rows.push(
      `| ${n} | 中景 | 平视 | 缓推 | 4 | 清晨的写字楼大堂第${n}镜，阳光从落地窗斜射进来，保洁员推着拖把车穿过空旷的大厅 | 苏晴：等一下！ | 人物登场 |`,
    );
  }
  return rows.join('\n').slice(0, LENGTH);
}

function pieces(text: string): string[] {
  const size = Math.ceil(text.length / PIECES);
  const out: string[] = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
}

function timeStreamed(form: StoryboardForm, parts: readonly string[]): number {
  const parser = createStreamParser(form);
  const start = performance.now();
  for (const part of parts) parser.push(part);
  return performance.now() - start;
}

function timeOnce(parse: (text: string) => unknown, text: string): number {
  // One parse of 40,000 characters is short: time a batch and take the mean of one.
  const batch = 20;
  const start = performance.now();
  for (let i = 0; i < batch; i += 1) parse(text);
  return (performance.now() - start) / batch;
}

function timeReparsed(parse: (text: string) => unknown, parts: readonly string[]): number {
  let text = '';
  const start = performance.now();
  for (const part of parts) {
    text += part;
    parse(text);
  }
  return performance.now() - start;
}

const lines: string[] = [];
for (const [form, text, parse] of [
  ['group', groupAnswer(), parseGroupOutput],
  ['table', tableAnswer(), parseTableOutput],
] as const) {
  const parts = pieces(text);
  if (parts.length !== PIECES) throw new Error(`${parts.length} pieces`);
  for (let i = 0; i < 60; i += 1) {
    timeStreamed(form, parts);
    timeOnce(parse, text);
  }
  const streamed: number[] = [];
  const once: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    streamed.push(timeStreamed(form, parts));
    once.push(timeOnce(parse, text));
  }
  const ratio = median(streamed) / median(once);
  const reparsed = timeReparsed(parse, parts) / median(once);
  lines.push(
    `${form} form: ${text.length} characters in ${parts.length} pieces: streamed ${median(streamed).toFixed(2)} ms, ` +
      `one parse ${median(once).toFixed(3)} ms, ratio ${ratio.toFixed(2)} (target <= ${TARGET}); ` +
      `re-parsing the whole answer after every piece: ratio ${reparsed.toFixed(0)}`,
  );
}
console.log(lines.join('\n'));
