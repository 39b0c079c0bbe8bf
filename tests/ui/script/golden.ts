// Golden texts under tests/fixtures/script: a test compares what it built with the stored copy.
// SIVELO_UPDATE_GOLDEN=1 writes the built texts instead, for a reviewed change of the prompts.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect } from 'vitest';

const dir = join(import.meta.dirname, '..', '..', 'fixtures', 'script');

export function expectGolden(name: string, text: string): void {
  const path = join(dir, name);
  if (process.env.SIVELO_UPDATE_GOLDEN === '1') {
    mkdirSync(dir, { recursive: true });
    writeFileSync(path, text);
    return;
  }
  expect(text, name).toBe(readFileSync(path, 'utf8'));
}
