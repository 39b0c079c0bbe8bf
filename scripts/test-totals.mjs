#!/usr/bin/env node
// Adds up the results of every suite in the given folder and prints one line per suite, then
// the total as the last line: "N passed, N failed". Exits non-zero when anything failed.
//
// Inputs: <suite>.json files {suite, passed, failed}, ctest.xml (JUnit) and vitest.json.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
const suites = [];

for (const name of readdirSync(dir).sort()) {
  const path = join(dir, name);
  if (name === 'vitest.json' || name === 'ctest.xml') continue;
  if (name.endsWith('.json')) suites.push(JSON.parse(readFileSync(path, 'utf8')));
}

const ctest = join(dir, 'ctest.xml');
if (existsSync(ctest)) {
  const xml = readFileSync(ctest, 'utf8');
  const cases = xml.match(/<testcase\b[^>]*>/g) ?? [];
  const failed = cases.filter((c) => !/status="(run|notrun-skipped|disabled)"/.test(c) && !/status="skipped"/.test(c)).length;
  const passed = cases.filter((c) => /status="run"/.test(c)).length;
  suites.push({ suite: 'ctest', passed, failed });
} else {
  suites.push({ suite: 'ctest', passed: 0, failed: 1, note: 'no results' });
}

const vitest = join(dir, 'vitest.json');
if (existsSync(vitest)) {
  const report = JSON.parse(readFileSync(vitest, 'utf8'));
  // A file that failed to load has no test results but counts as a failure.
  const brokenFiles = (report.testResults ?? []).filter(
    (f) => f.status === 'failed' && (f.assertionResults ?? []).length === 0,
  ).length;
  suites.push({
    suite: 'vitest',
    passed: report.numPassedTests ?? 0,
    failed: (report.numFailedTests ?? 0) + brokenFiles,
  });
} else {
  suites.push({ suite: 'vitest', passed: 0, failed: 1, note: 'no results' });
}

let passed = 0;
let failed = 0;
for (const s of suites) {
  passed += s.passed;
  failed += s.failed;
  console.log(`  ${s.suite}: ${s.passed} passed, ${s.failed} failed${s.note ? ` (${s.note})` : ''}`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
