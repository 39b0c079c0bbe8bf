import { defineConfig } from 'vitest/config';

// Runs bench/shell.run.ts alone (bench/shell.sh); the test suites never include it.
export default defineConfig({
  test: {
    include: ['bench/shell.run.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
