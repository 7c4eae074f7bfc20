// Lint rules for the page modules, tests, benchmarks and scripts.
const js = require('@eslint/js');
const globals = require('globals');

// The page's module records, shared through the window.
const PAGE_RECORDS = Object.fromEntries(
  [
    'OCD',
    'NOmap',
    'NRaster',
    'NPdf',
    'NRender',
    'NCourse',
    'NVector',
    'NSYMBOLS',
    'NDesc',
    'NDescText',
    'NManager',
    'NEditor',
    'NBridge',
    'NFieldLimits',
    'NMapView',
    'NGeo',
    'NGeoExport',
  ].map((name) => [name, 'readonly'])
);

module.exports = [
  { ignores: ['node_modules/', 'build/', 'test-results/', 'web/vendor/', 'web/symbols.js'] },
  js.configs.recommended,
  {
    files: ['web/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      ecmaVersion: 2022,
      globals: {
        ...globals.browser,
        ...globals.node,
        ...PAGE_RECORDS,
      },
    },
  },
  {
    files: ['tests/**/*.js', 'bench/**/*.js', 'scripts/**/*.js', 'eslint.config.js'],
    languageOptions: {
      sourceType: 'commonjs',
      ecmaVersion: 2022,
      // Test and benchmark bodies passed to page.evaluate run in the page.
      globals: { ...globals.node, ...globals.browser, ...PAGE_RECORDS },
    },
  },
  {
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
      // Control characters are what the file-name and text checks look for.
      'no-control-regex': 'off',
    },
  },
];
