// The scripted user of the application's dialogs (SIVELO_DIALOG_SCRIPT): the answers the next
// dialogs take, and what each dialog showed, as the application records it in the script's log.
//
//   const user = new ScriptedUser(join(root, 'dialogs.json'));   // env SIVELO_DIALOG_SCRIPT: user.script
//   user.answer({ button: '是' });
//   ... the page asks ...
//   expect(await user.waitShown(1)).toEqual([{ dialog: 'message', title: '确认', ... }]);
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';

/** One dialog as the user saw it. */
export type ShownDialog =
  | { dialog: 'message'; title: string; kind: 'info' | 'warning' | 'error'; message: string; buttons: string[] }
  | { dialog: 'open' | 'folder' | 'save'; title: string; defaultPath: string };

export class ScriptedUser {
  private seen = 0;

  constructor(readonly script: string) {
    this.answer();
  }

  private get log(): string {
    return `${this.script}.log`;
  }

  /** The next dialogs take these answers, in order; the record of shown dialogs starts anew. */
  answer(...answers: unknown[]): void {
    writeFileSync(this.script, JSON.stringify(answers));
    rmSync(this.log, { force: true });
    this.seen = 0;
  }

  /** Answers given to `answer` that no dialog has taken yet. */
  unanswered(): unknown[] {
    return JSON.parse(readFileSync(this.script, 'utf8')) as unknown[];
  }

  /** Every dialog shown since the last `answer`. */
  all(): ShownDialog[] {
    if (!existsSync(this.log)) return [];
    return readFileSync(this.log, 'utf8')
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line) as ShownDialog);
  }

  /** The dialogs shown since the last call (or `answer`). */
  shown(): ShownDialog[] {
    const all = this.all();
    const fresh = all.slice(this.seen);
    this.seen = all.length;
    return fresh;
  }

  /** Waits until `count` dialogs more have been shown and answers them. */
  async waitShown(count: number, ms = 20_000): Promise<ShownDialog[]> {
    const deadline = Date.now() + ms;
    while (this.all().length < this.seen + count) {
      if (Date.now() > deadline) {
        throw new Error(`waited for ${count} dialogs, saw ${JSON.stringify(this.all().slice(this.seen))}`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    return this.shown();
  }
}

/** A message box as `ShownDialog` records it. */
export function messageBox(
  message: string,
  { title = '提示', kind = 'error', buttons = ['确定'] }: { title?: string; kind?: 'info' | 'warning' | 'error'; buttons?: string[] } = {},
): ShownDialog {
  return { dialog: 'message', title, kind, message, buttons };
}
