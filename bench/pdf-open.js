// Opening a PDF map in Chromium (not a test): time from picking the file to the first picture of
// the map on screen, for one page of a 20-page PDF map, against opening a PNG image of the same
// pixel size (A4 at 300 dpi, 3508 × 2480) in the same run. Both ask their placement once; the
// dialog is answered at once. Each run is a fresh page, so pdf.js is fetched every time as on
// the first PDF of a session.
//
//   node bench/pdf-open.js [--runs 3]
//
// Figure: median PDF time / median PNG time.
'use strict';
const { PNG } = require('pngjs');
const { editorSession, watchStatus, pickThrough } = require('../tests/support/editor.js');
const { makePdf, filledRect } = require('../tests/support/pdf-fixture.js');

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 3;

// A page like a map: a pale ground over the whole sheet and a few thousand small patches.
function mapPage(seed) {
  let s = seed;
  const rnd = () => (s = (s * 1103515245 + 12345) % 2147483648) / 2147483648;
  const parts = [filledRect(0, 0, 297, 210, [255, 240, 200])];
  for (let i = 0; i < 3000; i++) {
    const colour = [Math.floor(rnd() * 255), Math.floor(rnd() * 255), Math.floor(rnd() * 255)];
    parts.push(filledRect(rnd() * 290, rnd() * 203, 1 + rnd() * 6, 1 + rnd() * 6, colour));
  }
  return { w: 297, h: 210, content: parts.join('\n') };
}

function pngOfSize(width, height) {
  const png = new PNG({ width, height });
  for (let i = 0; i < width * height; i++) {
    const x = i % width;
    const y = (i / width) | 0;
    png.data[i * 4] = 255;
    png.data[i * 4 + 1] = (x * 7 + y) & 255;
    png.data[i * 4 + 2] = (y * 3) & 255;
    png.data[i * 4 + 3] = 255;
  }
  return PNG.sync.write(png);
}

// Picks the file, answers the dialog and waits until the map canvas's centre shows the map.
async function timeOpen(session, name, buffer, answer) {
  const page = await session.open();
  await watchStatus(page);
  const started = Date.now();
  await pickThrough(page, 'Taustakartta', 'Avaa OCAD-kartta…', {
    name,
    mimeType: 'application/octet-stream',
    buffer,
  });
  await page.locator('#imageDialog').waitFor({ state: 'visible' });
  await answer(page);
  await page.click('#imageDialog button[value="ok"]');
  await page.waitForFunction(
    () => {
      const c = document.getElementById('mapCanvas');
      const px = c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
      return px[0] + px[1] + px[2] < 740;
    },
    null,
    { timeout: 120000, polling: 'raf' }
  );
  const ms = Date.now() - started;
  if (page.errors.length) throw new Error(page.errors.join('\n'));
  await page.context().close();
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

async function main() {
  const pdf = makePdf(Array.from({ length: 20 }, (_, i) => mapPage(i + 1)));
  const png = pngOfSize(3508, 2480);
  console.log(`PDF ${(pdf.length / 1e6).toFixed(1)} MB, 20 pages; PNG ${(png.length / 1e6).toFixed(1)} MB`);
  const session = await editorSession();
  const times = { pdf: [], png: [] };
  try {
    for (let r = 0; r < runs; r++) {
      times.png.push(
        await timeOpen(session, 'kartta.png', png, async (page) => {
          await page.fill('#imageScale', '10000');
          await page.fill('#imageDpi', '300');
        })
      );
      times.pdf.push(
        await timeOpen(session, 'kartta.pdf', pdf, async (page) => {
          await page.fill('#imagePage', '20');
          await page.fill('#imageScale', '10000');
        })
      );
    }
  } finally {
    await session.close();
  }
  console.log(`PNG to first picture: ${times.png.join(', ')} ms (median ${median(times.png)})`);
  console.log(`PDF page 20 to first picture: ${times.pdf.join(', ')} ms (median ${median(times.pdf)})`);
  console.log(`ratio PDF / PNG: ${(median(times.pdf) / median(times.png)).toFixed(2)}`);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
