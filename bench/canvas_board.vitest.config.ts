import { defineConfig } from 'vitest/config';

// Runs bench/canvas_board.run.ts alone (bench/canvas_board.sh); the test suites never include it.
export default defineConfig({
  test: {
    include: ['bench/canvas_board.run.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
