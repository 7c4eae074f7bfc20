// Copies the browser builds of the page's third-party libraries from node_modules into web/vendor/,
// each with its licence. Run by hand after changing a pinned version in package.json
// (`node scripts/vendor.js`) and commit what it writes: the page and the host's embedded copy
// never reach node_modules.
'use strict';

const fs = require('fs');
const path = require('path');

const ROOT = path.join(__dirname, '..');
const OUT = path.join(ROOT, 'web', 'vendor');

// proj4's minified build carries its two dependencies (mgrs, wkt-parser) inside it, so their
// licences go along with it.
const FILES = [
  { from: 'node_modules/proj4/dist/proj4.js', to: 'proj4.js' },
  { from: 'node_modules/proj4/LICENSE.md', to: 'proj4-LICENSE.md' },
  { from: 'node_modules/mgrs/license.md', to: 'mgrs-LICENSE.md' },
  { from: 'node_modules/wkt-parser/LICENSE.md', to: 'wkt-parser-LICENSE.md' },
  // pdf.js's legacy build is a classic script (no modules), which both browsers the page runs in
  // load; the page fetches it only when a PDF map is opened.
  { from: 'node_modules/pdfjs-dist/legacy/build/pdf.min.js', to: 'pdf.min.js' },
  { from: 'node_modules/pdfjs-dist/legacy/build/pdf.worker.min.js', to: 'pdf.worker.min.js' },
  { from: 'node_modules/pdfjs-dist/LICENSE', to: 'pdfjs-LICENSE.txt' },
];

const PINNED = ['proj4', 'pdfjs-dist'];

function version(pkg) {
  return JSON.parse(fs.readFileSync(path.join(ROOT, 'node_modules', pkg, 'package.json'), 'utf8')).version;
}

function main() {
  const dev = JSON.parse(fs.readFileSync(path.join(ROOT, 'package.json'), 'utf8')).devDependencies;
  for (const pkg of PINNED) {
    const found = version(pkg);
    if (dev[pkg] !== found) {
      throw new Error(`package.json pins ${pkg} ${dev[pkg]} but node_modules has ${found}: run npm ci first`);
    }
  }
  const found = version('proj4');
  fs.mkdirSync(OUT, { recursive: true });
  for (const f of FILES) fs.copyFileSync(path.join(ROOT, f.from), path.join(OUT, f.to));
  const lines = [
    'Kolmannen osapuolen kirjastot, jotka sivu lataa tästä kansiosta.',
    'Third-party libraries the page loads from this folder; written by scripts/vendor.js.',
    '',
    `proj4.js: proj4 ${found} (dist/proj4.js), MIT, see proj4-LICENSE.md;`,
    `  includes mgrs ${version('mgrs')} (mgrs-LICENSE.md) and wkt-parser ${version('wkt-parser')} (wkt-parser-LICENSE.md).`,
    `pdf.min.js, pdf.worker.min.js: pdfjs-dist ${version('pdfjs-dist')} (legacy/build), Apache-2.0, see pdfjs-LICENSE.txt.`,
    '',
  ];
  fs.writeFileSync(path.join(OUT, 'README.txt'), lines.join('\n'));
}

main();
