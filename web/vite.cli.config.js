import { defineConfig } from 'vite'

// The command line's jobs as one classic script for the native side's
// script engine: no modules, no page, the handlers under one global name.
export default defineConfig({
  build: {
    outDir: 'dist-cli',
    emptyOutDir: true,
    minify: false,
    copyPublicDir: false,
    lib: {
      entry: 'src/cli/jobs.js',
      name: 'videotoolsJobs',
      formats: ['iife'],
      fileName: () => 'cli-jobs.js',
    },
  },
})
