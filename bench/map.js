// Background-map benchmark (not a test): for every real map in the reference data
// and for a large map made by tiling the largest one, prints file size, object
// count, parseOcd and buildScene times, their throughput, peak memory, the time
// to make every path's text (made on first read, so the first whole-map drawing
// pays it) and the sceneToSvg time of a whole-map rectangle.
//
//   node bench/map.js              all maps, each measured in a fresh process
//   node bench/map.js --runs 3     best of three runs per map
//
// Times are wall-clock on a possibly busy machine; the best run is kept.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { HAVE_REFDATA, refPath } = require('../tests/support/refdata.js');

const ROOT = path.resolve(__dirname, '..');

// ---- one measurement, in its own process ----

function measureOne(file) {
  const OCD = require(path.join(ROOT, 'web', 'ocd.js'));
  const NRender = require(path.join(ROOT, 'web', 'render.js'));
  const buf = fs.readFileSync(file);
  global.gc?.();
  const base = process.memoryUsage().rss;
  const baseMax = process.resourceUsage().maxRSS * 1024;
  const c0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  const map = OCD.parseOcd(buf);
  const t1 = process.hrtime.bigint();
  const scene = NRender.buildScene(map);
  const t2 = process.hrtime.bigint();
  const cpu = process.cpuUsage(c0);
  const peak = Math.max(process.resourceUsage().maxRSS * 1024, baseMax) - base;
  global.gc?.();
  const retained = process.memoryUsage().rss - base;
  // Text widths for SVG: a fixed average advance is enough for timing.
  const measure = (font, text) => text.length * 0.55 * parseFloat(font.replace(/^(italic |bold )*/, ''));
  // Path text is made on first read: time making all of it (what the first
  // drawing of the whole map, or its first SVG page, pays on top).
  const tt0 = process.hrtime.bigint();
  let textBytes = 0;
  for (const layer of scene) {
    for (const op of layer.ops) {
      if (op.p) textBytes += op.p.s.length;
      if (op.clip) textBytes += op.clip.s.length;
    }
  }
  const tt1 = process.hrtime.bigint();
  const withText = process.memoryUsage().rss - base;
  const [x0, y0, x1, y1] = map.bounds;
  const t3 = process.hrtime.bigint();
  const svg = NRender.sceneToSvg(scene, [x0 - 1000, y0 - 1000, x1 + 1000, y1 + 1000], measure);
  const t4 = process.hrtime.bigint();
  const ms = (a, b) => Number(b - a) / 1e6;
  return {
    bytes: buf.length,
    objects: map.objects.length,
    parseMs: ms(t0, t1),
    sceneMs: ms(t1, t2),
    textMs: ms(tt0, tt1),
    textBytes,
    withTextBytes: withText,
    svgMs: ms(t3, t4),
    // Processor time of parse and scene together, all threads (the collector's helpers too).
    cpuMs: (cpu.user + cpu.system) / 1000,
    svgBytes: svg.length,
    peakBytes: peak,
    retainedBytes: retained,
  };
}

// ---- a large map made by tiling a real one ----

// Copies every kept object of `buf` into a grid of tiles, each shifted by the
// map's extent, and chains index blocks for the copies after the original ones.
function tileMap(buf, minBytes, minObjects) {
  const OCD = require(path.join(ROOT, 'web', 'ocd.js'));
  const map = OCD.parseOcd(buf);
  const version = buf.readUInt16LE(4);
  const head = version >= 12 ? 56 : 40;
  const countAt = version >= 12 ? 44 : 8;
  const textAt = version >= 12 ? 48 : 12;
  const entries = [];
  let lastBlock = 0;
  const seen = new Set();
  for (
    let at = buf.readUInt32LE(12);
    at && !seen.has(at) && at + 4 + 256 * 40 <= buf.length;
    at = buf.readUInt32LE(at)
  ) {
    seen.add(at);
    lastBlock = at;
    for (let i = 0; i < 256; i++) {
      const e = at + 4 + i * 40;
      const pos = buf.readUInt32LE(e + 16);
      if (pos === 0 || buf[e + 30] !== 1) continue;
      const n = buf.readUInt32LE(pos + countAt);
      const size = head + (n + buf.readUInt16LE(pos + textAt)) * 8;
      entries.push({ entry: buf.subarray(e, e + 40), record: buf.subarray(pos, pos + size), n });
    }
  }
  const recordBytes = entries.reduce((s, e) => s + e.record.length + 40, 0);
  const tiles = Math.max(
    2,
    Math.ceil((minBytes - buf.length) / recordBytes) + 1,
    Math.ceil(minObjects / entries.length)
  );
  const cols = Math.ceil(Math.sqrt(tiles));
  const [bx0, by0, bx1, by1] = map.bounds;
  const stepX = bx1 - bx0 + 1000;
  const stepY = by1 - by0 + 1000;

  const parts = [Buffer.from(buf)];
  let size = buf.length;
  const copies = [];
  for (let t = 1; t < tiles; t++) {
    const dx = (t % cols) * stepX;
    const dy = Math.floor(t / cols) * stepY;
    for (const e of entries) {
      const rec = Buffer.from(e.record);
      for (let i = 0; i < e.n; i++) {
        const at = head + i * 8;
        rec.writeInt32LE(rec.readInt32LE(at) + dx * 256, at);
        rec.writeInt32LE(rec.readInt32LE(at + 4) + dy * 256, at + 4);
      }
      copies.push({ entry: e.entry, pos: size });
      parts.push(rec);
      size += rec.length;
    }
  }
  let prev = null;
  for (let i = 0; i < copies.length; i += 256) {
    const block = Buffer.alloc(4 + 256 * 40);
    for (let j = 0; j < 256 && i + j < copies.length; j++) {
      const e = Buffer.from(copies[i + j].entry);
      e.writeUInt32LE(copies[i + j].pos, 16);
      e.copy(block, 4 + j * 40);
    }
    if (prev) prev.block.writeUInt32LE(size, 0);
    else parts[0].writeUInt32LE(size, lastBlock);
    prev = { block };
    parts.push(block);
    size += block.length;
  }
  return Buffer.concat(parts);
}

// ---- driver ----

function fmtMB(bytes) {
  return (bytes / 1e6).toFixed(2);
}

function main() {
  if (process.argv[2] === '--one') {
    process.stdout.write(JSON.stringify(measureOne(process.argv[3])));
    return;
  }
  if (!HAVE_REFDATA) {
    console.log('Reference maps are missing; nothing to measure.');
    return;
  }
  const runsAt = process.argv.indexOf('--runs');
  const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 1;
  const dir = refPath('ocd');
  const files = fs
    .readdirSync(dir)
    .filter((f) => /^v(9|1\d|20\d\d)_.*\.ocd$/.test(f))
    .map((f) => path.join(dir, f))
    .sort((a, b) => fs.statSync(a).size - fs.statSync(b).size);
  const largest = files[files.length - 1];
  const tiled = path.join(os.tmpdir(), `nevo-bench-tiled-${process.pid}.ocd`);
  fs.writeFileSync(tiled, tileMap(fs.readFileSync(largest), 40e6, 150000));
  files.push(tiled);

  const rows = [];
  try {
    for (const file of files) {
      let best = null;
      for (let r = 0; r < runs; r++) {
        const out = execFileSync(process.execPath, ['--expose-gc', __filename, '--one', file], {
          maxBuffer: 1 << 20,
        });
        const m = JSON.parse(out);
        if (!best || m.parseMs + m.sceneMs < best.parseMs + best.sceneMs) best = m;
      }
      const name = file === tiled ? `tiled ${path.basename(largest)}` : path.basename(file);
      rows.push([name, best]);
    }
  } finally {
    fs.rmSync(tiled, { force: true });
  }

  const head = [
    'map',
    'MB',
    'objects',
    'parse ms',
    'scene ms',
    'MB/s',
    'cpu ms',
    'cpu MB/s',
    'peak MB',
    'peak/file',
    'kept MB',
    'text ms',
    'with text MB',
    'svg ms',
  ];
  const table = rows.map(([name, m]) => [
    name,
    fmtMB(m.bytes),
    String(m.objects),
    m.parseMs.toFixed(0),
    m.sceneMs.toFixed(0),
    (m.bytes / 1e6 / ((m.parseMs + m.sceneMs) / 1000)).toFixed(1),
    m.cpuMs.toFixed(0),
    (m.bytes / 1e6 / (m.cpuMs / 1000)).toFixed(1),
    fmtMB(m.peakBytes),
    (m.peakBytes / m.bytes).toFixed(1),
    fmtMB(m.retainedBytes),
    m.textMs.toFixed(0),
    fmtMB(m.withTextBytes),
    m.svgMs.toFixed(0),
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...table.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  console.log(line(head));
  for (const r of table) console.log(line(r));
  console.log(
    `\n${os.cpus().length} cores, load ${os
      .loadavg()
      .map((l) => l.toFixed(1))
      .join(' ')}; node ${process.version}`
  );
}

if (require.main === module) main();

module.exports = { tileMap };
