import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The native build embeds dist/ as a flat folder served at the root of the
// app scheme, so every output file sits at the top level under a fixed name.
export default defineConfig({
  // Relative URLs serve both the app scheme and a copy opened from disk.
  base: './',
  plugins: [vue()],
  define: {
    __VUE_OPTIONS_API__: 'true',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
    __VUE_I18N_FULL_INSTALL__: 'false',
    __VUE_I18N_LEGACY_API__: 'false',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: '',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 1500,
    rolldownOptions: {
      output: {
        entryFileNames: 'index.js',
        chunkFileNames: '[name].js',
        assetFileNames: (asset) => {
          const name = asset.names?.[0] ?? asset.name ?? ''
          return name.endsWith('.css') ? 'style.css' : '[name][extname]'
        },
        // Libraries (and the bundler's small runtime) in vendor.js; the app
        // code that several pages share in shared.js; each page on its own.
        codeSplitting: {
          groups: [
            { name: 'vendor', test: /[\\/](node_modules|src[\\/]vendor)[\\/]/, priority: 2 },
            { name: 'shared', test: /[\\/]src[\\/](lib|components)[\\/]/, priority: 1 },
          ],
        },
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.js'],
    // Tests that load Element Plus spend seconds on the first transform.
    testTimeout: 30000,
    // Element Plus style entries import .css files; let Vite handle them.
    server: { deps: { inline: ['element-plus'] } },
  },
})
