import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig, type Plugin } from 'vite';

const uiDir = fileURLToPath(new URL('.', import.meta.url));

// The icon font's style sheet lists five font formats; the web view needs only WOFF2, so the
// others are left out of the build instead of being embedded in the executable.
function iconFontWoff2Only(): Plugin {
  return {
    name: 'icon-font-woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!/remixicon[\\/]fonts[\\/]remixicon\.css/.test(id)) return null;
      const face =
        '@font-face {\n  font-family: "remixicon";\n  src: url("remixicon.woff2") format("woff2");\n  font-display: block;\n}';
      const out = code.replace(/@font-face\s*\{[^}]*\}/, face);
      if (out === code) this.error('icon font style sheet changed shape: no @font-face found');
      return { code: out, map: null };
    },
  };
}

// The page lives in ui/assets; the tool folders beside it are plain source folders.
export default defineConfig({
  root: `${uiDir}assets`,
  base: '/',
  publicDir: false,
  plugins: [iconFontWoff2Only(), react(), tailwindcss()],
  // The text editor's worker is a module file of its own: the page's policy refuses blob workers.
  worker: { format: 'es' },
  build: {
    outDir: process.env.SIVELO_UI_OUT_DIR ?? `${uiDir}dist`,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        manualChunks(id: string) {
          if (/node_modules[\\/](react|react-dom|react-router|scheduler)[\\/]/.test(id)) return 'vendor';
          return undefined;
        },
      },
    },
  },
  server: {
    port: 1420,
    strictPort: true,
    fs: { allow: [uiDir] },
    // LM Studio answers without cross-origin headers; the development page reaches it through here.
    proxy: {
      '/lmstudio': {
        target: 'http://127.0.0.1:1234',
        changeOrigin: true,
        rewrite: (path) => path.replace(/^\/lmstudio/, ''),
      },
    },
  },
});
