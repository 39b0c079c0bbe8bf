#!/usr/bin/env node
// Builds the interface into <dist-dir> when its sources changed, and rewrites <stamp-file> only
// when the built files changed. The build system makes the embedded asset table depend on that
// stamp. Each build folder has its own output folder, so builds do not share state.
//
//   node scripts/build-ui.mjs <dist-dir> <stamp-file>
import { createHash } from 'node:crypto';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const [distArg, stamp] = process.argv.slice(2);
if (!distArg || !stamp) {
  process.stderr.write('usage: build-ui.mjs <dist-dir> <stamp-file>\n');
  process.exit(2);
}

function hashTree(paths, skip = () => false) {
  const hash = createHash('sha256');
  const visit = (path) => {
    if (!existsSync(path) || skip(path)) return;
    if (statSync(path).isDirectory()) {
      for (const name of readdirSync(path).sort()) visit(join(path, name));
    } else {
      hash.update(relative(root, path)).update('\0').update(readFileSync(path)).update('\0');
    }
  };
  paths.forEach(visit);
  return hash.digest('hex');
}

const dist = resolve(distArg);
const isTest = (p) => /\.test\.tsx?$/.test(p);
const sources = hashTree(
  [join(root, 'ui'), join(root, 'package-lock.json'), join(root, 'tsconfig.json')],
  (p) => p === join(root, 'ui', 'dist') || isTest(p),
);
const sourceStamp = `${stamp}.sources`;
const previous = existsSync(sourceStamp) ? readFileSync(sourceStamp, 'utf8') : '';

if (previous !== sources || !existsSync(join(dist, 'index.html'))) {
  const vite = join(root, 'node_modules', 'vite', 'bin', 'vite.js');
  const run = spawnSync(process.execPath, [vite, 'build', '--config', 'ui/vite.config.ts', '--logLevel', 'warn'], {
    cwd: root,
    stdio: 'inherit',
    env: { ...process.env, SIVELO_UI_OUT_DIR: dist },
  });
  if (run.status !== 0) process.exit(run.status ?? 1);
  mkdirSync(dirname(sourceStamp), { recursive: true });
  writeFileSync(sourceStamp, sources);
}

const built = hashTree([dist]);
if (!existsSync(stamp) || readFileSync(stamp, 'utf8') !== built) {
  mkdirSync(dirname(stamp), { recursive: true });
  writeFileSync(stamp, built);
}
