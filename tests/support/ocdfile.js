// Writes small synthetic OCAD map files for tests, in the layouts of versions
// 9, 10, 11, 12 and 2018, so every reading and drawing rule has a fixture we own.
//
//   ocdFile({
//     version: 12,
//     scale: 10000,                               // written as a scale-parameter string
//     scaleFields: { x: '385000', i: '6005' },    // more coded fields of that string
//     colors: [{ num: 1, name: 'Musta', c: 0, m: 0, y: 0, k: 100 }],
//     params: [{ type: 9, text: 'raw\tn3' }],     // raw parameter strings, after the colours
//     symbols: [{ number: 101000, type: 2, color: 1, width: 30, primary: [...] }],
//     objects: [{ symbol: 101000, type: 2, items: [[0, 0], [100, 0, 0, 1]], text: '' }],
//   }) -> Buffer
//
// Coordinates are [x, y, fx, fy] or { x, y, fx, fy } in map units. Symbol fields use
// the reader's keys; element lists are [{ type, flags, color, width, diam, coords }].
// Objects may carry status (default 1), encrypted (the index byte), and count to claim
// another coordinate count than the items given. `order` lists the parts as they follow
// each other in the file (default ['params', 'symbols', 'objects']); each part is its
// records, then its index blocks.
'use strict';

const SYM = { POINT: 1, LINE: 2, AREA: 3, TEXT: 4, LINETEXT: 6, RECT: 7 };

const LINE_FIELDS = [
  ['color', 0, 'u16'],
  ['width', 2, 'u16'],
  ['style', 4, 'u16'],
  ['distStart', 6, 'i16'],
  ['distEnd', 8, 'i16'],
  ['mainLen', 10, 'i16'],
  ['endLen', 12, 'i16'],
  ['mainGap', 14, 'i16'],
  ['secGap', 16, 'i16'],
  ['endGap', 18, 'i16'],
  ['minSym', 20, 'i16'],
  ['numPrim', 22, 'i16'],
  ['primDist', 24, 'i16'],
  ['dMode', 26, 'u16'],
  ['dFlags', 28, 'u16'],
  ['dColor', 30, 'u16'],
  ['dLeftColor', 32, 'u16'],
  ['dRightColor', 34, 'u16'],
  ['dWidth', 36, 'i16'],
  ['dLeftWidth', 38, 'i16'],
  ['dRightWidth', 40, 'i16'],
  ['dLen', 42, 'i16'],
  ['dGap', 44, 'i16'],
  ['decMode', 52, 'u16'],
  ['decLast', 54, 'i16'],
  ['frameColor', 58, 'u16'],
  ['frameWidth', 60, 'i16'],
];
const AREA_FIELDS = [
  ['border', 0, 'u32'],
  ['fillColor', 4, 'u16'],
  ['hatchMode', 6, 'u16'],
  ['hatchColor', 8, 'u16'],
  ['hatchWidth', 10, 'u16'],
  ['hatchDist', 12, 'u16'],
  ['hatchAngle1', 14, 'i16'],
  ['hatchAngle2', 16, 'i16'],
  ['fillOn', 18, 'u8'],
  ['borderOn', 19, 'u8'],
  ['structMode', 20, 'u8'],
  ['structW', 22, 'u16'],
  ['structH', 24, 'u16'],
  ['structAngle', 26, 'i16'],
];
const TEXT_FIELDS = [
  ['color', 32, 'u16'],
  ['size', 34, 'u16'],
  ['weight', 36, 'u16'],
  ['italic', 38, 'u8'],
  ['align', 44, 'u16'],
];
const LIST_KEYS = ['primary', 'secondary', 'corner', 'start', 'end'];

function put(buf, at, kind, value) {
  const v = value || 0;
  if (kind === 'u8') buf.writeUInt8(v & 0xff, at);
  else if (kind === 'u16') buf.writeUInt16LE(v & 0xffff, at);
  else if (kind === 'i16') buf.writeInt16LE(v, at);
  else if (kind === 'i32') buf.writeInt32LE(v, at);
  else buf.writeUInt32LE(v >>> 0, at);
}

function coord(c) {
  if (Array.isArray(c)) return { x: c[0], y: c[1], fx: c[2] || 0, fy: c[3] || 0 };
  return { x: c.x, y: c.y, fx: c.fx || 0, fy: c.fy || 0 };
}

function coordBytes(list) {
  const buf = Buffer.alloc(list.length * 8);
  list.forEach((c, i) => {
    const { x, y, fx, fy } = coord(c);
    buf.writeInt32LE(x * 256 + (fx & 0xff), i * 8);
    buf.writeInt32LE(y * 256 + (fy & 0xff), i * 8 + 4);
  });
  return buf;
}

function elementBytes(list) {
  return Buffer.concat(
    (list || []).map((el) => {
      const head = Buffer.alloc(16);
      const coords = el.coords || [];
      put(head, 0, 'u16', el.type);
      put(head, 2, 'u16', el.flags);
      put(head, 4, 'u16', el.color);
      put(head, 6, 'i16', el.width);
      put(head, 8, 'i16', el.diam);
      put(head, 10, 'u16', coords.length);
      return Buffer.concat([head, coordBytes(coords)]);
    })
  );
}

// Windows-1252 differs from Latin-1 only in 0x80-0x9f.
const CP1252 = new Map(
  [
    '\u20ac',
    '\x81',
    '\u201a',
    '\u0192',
    '\u201e',
    '\u2026',
    '\u2020',
    '\u2021',
    '\u02c6',
    '\u2030',
    '\u0160',
    '\u2039',
    '\u0152',
    '\x8d',
    '\u017d',
    '\x8f',
    '\x90',
    '\u2018',
    '\u2019',
    '\u201c',
    '\u201d',
    '\u2022',
    '\u2013',
    '\u2014',
    '\u02dc',
    '\u2122',
    '\u0161',
    '\u203a',
    '\u0153',
    '\x9d',
    '\u017e',
    '\u0178',
  ].map((ch, i) => [ch, 0x80 + i])
);
function cp1252(text) {
  return Buffer.from(Array.from(text, (ch) => CP1252.get(ch) ?? ch.codePointAt(0) & 0xff));
}

function encode(text, utf8) {
  return utf8 ? Buffer.from(text, 'utf8') : cp1252(text);
}

// Short texts with a length byte: at most 31 bytes.
function shortText(text, utf8) {
  const bytes = encode(text || '', utf8).subarray(0, 31);
  return Buffer.concat([Buffer.from([bytes.length]), bytes]);
}

function symbolBytes(sym, version) {
  const common = version >= 11 ? 796 : 572;
  let part;
  const fields = (size, table) => {
    const b = Buffer.alloc(size);
    for (const [key, off, kind] of table) put(b, off, kind, sym[key]);
    return b;
  };
  switch (sym.type) {
    case SYM.POINT: {
      const els = elementBytes(sym.elements);
      const head = Buffer.alloc(4);
      put(head, 0, 'u16', els.length / 8);
      part = Buffer.concat([head, els]);
      break;
    }
    case SYM.LINE: {
      const head = fields(76, LINE_FIELDS);
      const lists = LIST_KEYS.map((k) => elementBytes(sym[k]));
      lists.forEach((l, i) => put(head, 64 + i * 2, 'u16', l.length / 8));
      part = Buffer.concat([head, ...lists]);
      break;
    }
    case SYM.AREA: {
      const sizeAt = version >= 12 ? 34 : 30;
      const head = fields(sizeAt + 2, AREA_FIELDS);
      const pattern = elementBytes(sym.pattern);
      put(head, sizeAt, 'u16', pattern.length / 8);
      part = Buffer.concat([head, pattern]);
      break;
    }
    case SYM.TEXT:
    case SYM.LINETEXT: {
      part = fields(sym.type === SYM.TEXT ? 50 : 48, TEXT_FIELDS);
      shortText(sym.font, version >= 11).copy(part, 0);
      if (sym.type === SYM.TEXT) {
        put(part, 46, 'u16', sym.lineSpacing);
        put(part, 48, 'i16', sym.paraSpacing);
      }
      break;
    }
    case SYM.RECT:
      part = Buffer.alloc(4);
      put(part, 0, 'u16', sym.color);
      put(part, 2, 'u16', sym.width);
      break;
    default:
      part = Buffer.alloc(0);
  }
  const head = Buffer.alloc(common);
  put(head, 4, 'u32', sym.number);
  put(head, 8, 'u8', sym.type);
  put(head, 9, 'u8', sym.rotatable ? 1 : 0);
  put(head, 11, 'u8', sym.status);
  if (version >= 11)
    Buffer.from(sym.name || '', 'utf16le')
      .subarray(0, 126)
      .copy(head, 56);
  else shortText(sym.name, false).copy(head, 56);
  return Buffer.concat([head, part]);
}

function objectBytes(obj, version) {
  const head = Buffer.alloc(version >= 12 ? 56 : 40);
  const items = obj.items || [];
  let text = Buffer.alloc(0);
  if (obj.text) {
    const raw = Buffer.from(obj.text + '\0', 'utf16le');
    text = Buffer.alloc(Math.ceil(raw.length / 8) * 8);
    raw.copy(text);
  }
  put(head, 0, 'i32', obj.symbol);
  put(head, 4, 'u8', obj.type);
  put(head, 6, 'i16', Math.round((obj.angle || 0) * 10));
  put(head, version >= 12 ? 44 : 8, 'u32', obj.count ?? items.length);
  put(head, version >= 12 ? 48 : 12, 'u16', obj.textUnits ?? text.length / 8);
  return Buffer.concat([head, coordBytes(items), text]);
}

function colorText(c) {
  let t = `${c.name ?? ''}\tn${c.num}`;
  for (const k of ['c', 'm', 'y', 'k']) if (c[k] !== undefined) t += `\t${k}${c[k]}`;
  return t;
}

// Appends records and index chains to one growing file.
function ocdFile(opts = {}) {
  const version = opts.version ?? 12;
  const utf8 = version >= 11;
  const parts = [];
  let size = 48;
  const header = Buffer.alloc(48);
  parts.push(header);
  const append = (buf) => {
    const at = size;
    parts.push(buf);
    size += buf.length;
    return at;
  };

  // Writes the records, then an index chain of 256-entry blocks for them.
  const chain = (records, entrySize, fill) => {
    const positions = records.map((r) => append(r.bytes));
    let first = 0;
    let prevBlock = null;
    for (let i = 0; i < records.length; i += 256) {
      const block = Buffer.alloc(4 + 256 * entrySize);
      for (let j = 0; j < 256 && i + j < records.length; j++)
        fill(block, 4 + j * entrySize, positions[i + j], records[i + j]);
      const at = append(block);
      if (prevBlock) prevBlock.writeUInt32LE(at, 0);
      else first = at;
      prevBlock = block;
    }
    return first;
  };

  const params = [];
  for (const c of opts.colors || []) params.push({ type: 9, text: colorText(c) });
  if (opts.scale !== undefined || opts.scaleFields) {
    // Further coded fields of the scale parameters, e.g. { x: '385000', y: '6672000', a: '0', i: '6005' }.
    const fields = Object.entries(opts.scaleFields || {}).map(([code, value]) => `\t${code}${value}`);
    const m = opts.scale !== undefined ? [`\tm${opts.scale}`] : [];
    params.push({ type: 1039, text: [...m, ...fields].join('') });
  }
  for (const p of opts.params || []) params.push(p);
  const writers = {
    params: () =>
      chain(
        params.map((p) => ({
          bytes: p.bytes || encode(p.text + '\0', utf8),
          type: p.type,
        })),
        16,
        (b, at, pos, r) => {
          put(b, at, 'u32', pos);
          put(b, at + 4, 'u32', r.bytes.length);
          put(b, at + 8, 'i32', r.type);
        }
      ),
    symbols: () =>
      chain(
        (opts.symbols || []).map((s) => ({ bytes: symbolBytes(s, version) })),
        4,
        (b, at, pos) => put(b, at, 'u32', pos)
      ),
    objects: () =>
      chain(
        (opts.objects || []).map((o) => ({ bytes: objectBytes(o, version), o })),
        40,
        (b, at, pos, r) => {
          put(b, at + 16, 'u32', pos);
          put(b, at + 29, 'u8', r.o.encrypted);
          put(b, at + 30, 'u8', r.o.status ?? 1);
        }
      ),
  };
  // The parts' order in the file; some programs write the symbols and settings last.
  const first = {};
  for (const part of opts.order || ['params', 'symbols', 'objects']) first[part] = writers[part]();
  const paramFirst = first.params;
  const symFirst = first.symbols;
  const objFirst = first.objects;

  put(header, 0, 'u16', 0x0cad);
  put(header, 2, 'u8', opts.fileType);
  put(header, 4, 'u16', version);
  put(header, 6, 'u8', opts.subversion);
  put(header, 8, 'u32', symFirst);
  put(header, 12, 'u32', objFirst);
  put(header, 32, 'u32', paramFirst);
  return Buffer.concat(parts);
}

// A line symbol that draws a bare solid line in colour 1: every line field
// zero (no width, dashes, symbols along it, double line or frame) unless
// `fields` sets it.
function plainLineSymbol(fields = {}) {
  const zero = Object.fromEntries(LINE_FIELDS.map(([key]) => [key, 0]));
  return { type: SYM.LINE, ...zero, color: 1, ...fields };
}

const VERSIONS = [9, 10, 11, 12, 2018];

module.exports = { ocdFile, plainLineSymbol, VERSIONS };
