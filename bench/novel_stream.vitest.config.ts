import { defineConfig } from 'vitest/config';

// Runs bench/novel_stream.run.ts alone (bench/novel_stream.sh); the test suites never include it.
export default defineConfig({
  test: {
    include: ['bench/novel_stream.run.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
