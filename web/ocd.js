// Reads an OCAD map file (versions 9 and up) into a plain map record.
// Lengths and coordinates are map units: 1/100 mm on the sheet, y up.
(function (root) {
  'use strict';

  class OcdError extends Error {}

  const SYM = Object.freeze({ POINT: 1, LINE: 2, AREA: 3, TEXT: 4, LINETEXT: 6, RECT: 7 });
  const OBJ = Object.freeze({ POINT: 1, LINE: 2, AREA: 3, TEXT: 4, FTEXT: 5, LINETEXT: 6, RECT: 7 });
  const EL = Object.freeze({ LINE: 1, AREA: 2, CIRCLE: 3, DOT: 4 });
  const FX = Object.freeze({ CTL1: 1, CTL2: 2 });
  const FY = Object.freeze({ CORNER: 1, HOLE: 2 });

  const MSG = {
    notOcad: 'Tiedosto ei ole OCAD-kartta.',
    version: (v) => `OCAD-versiota ${v} ei tueta. Tallenna kartta OCADissa versiossa 9 tai uudemmassa.`,
    encryptedMap: 'Kartta on salattu, joten sitä ei voi avata.',
    badSymbols: (n) => `${n} symbolia ei voitu lukea.`,
    encrypted: (n) => `${n} objektia on salattu, eikä niitä voi näyttää.`,
    badObjects: (n) => `${n} objektia on virheellisiä, ja ne jätettiin pois.`,
    // What a cut or damaged file lost; the editor shows these when the map opens.
    lostParams: 'Karttatiedosto on vajaa: osa sen asetuksista (värit, mittakaava) puuttuu.',
    lostSymbols: 'Karttatiedosto on vajaa: osa symboleista puuttuu.',
    lostObjects: 'Karttatiedosto on vajaa: objektien hakemisto katkeaa ennen tiedoston loppua.',
    fewObjects: (read, listed) =>
      `Kartasta luettiin vain ${read} objektia, vaikka tiedoston hakemistossa on ${listed}.`,
    noSymbols: 'Kartasta ei voitu lukea yhtään symbolia, joten sen objekteja ei voi piirtää.',
    orphans: (n) => `${n} objektin symboli puuttuu kartasta, eikä niitä piirretä.`,
  };

  const HEADER_SIZE = 48;
  const FILE_MARK = 0x0cad;
  const PARAM_COLOR = 9;
  const PARAM_SCALE = 1039;
  // A corrupt count must not make us allocate far beyond the file.
  const MAX_COORDS = 5000000;
  const DEFAULT_BOUNDS = [-10000, -10000, 10000, 10000];

  // Windows-1252 is Latin-1 except for 0x80-0x9f. Some engines' decoders treat
  // the label as Latin-1, so these 32 characters are mapped here.
  const CP1252_HIGH = [
    0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
    0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e,
    0x178,
  ];
  function cp1252(bytes) {
    let s = '';
    for (const b of bytes) s += String.fromCharCode(b >= 0x80 && b < 0xa0 ? CP1252_HIGH[b - 0x80] : b);
    return s;
  }

  // Decoders never throw: malformed bytes become U+FFFD.
  let decoders = null;
  function bytesTo(u8, start, end, name) {
    const bytes = u8.subarray(start, end);
    if (name === 'cp1252') return cp1252(bytes);
    if (!decoders) decoders = { utf8: new TextDecoder('utf-8'), utf16: new TextDecoder('utf-16le') };
    return decoders[name].decode(bytes);
  }

  // Bytes up to (not including) the first zero byte within [start, end).
  function zeroEnd(u8, start, end) {
    const z = u8.indexOf(0, start);
    return z < 0 || z > end ? end : z;
  }

  // UTF-16LE text up to the first NUL character within [start, end).
  function utf16Text(u8, start, end) {
    let e = start;
    while (e + 1 < end && (u8[e] | u8[e + 1]) !== 0) e += 2;
    return bytesTo(u8, start, e, 'utf16');
  }

  // Decimal values may use a comma; an empty value reads as 0.
  function num(text) {
    return Number(String(text).replace(',', '.'));
  }

  function cmyk(c, m, y, k) {
    const kk = 1 - k / 100;
    const ch = (v) => Math.round(255 * (1 - v / 100) * kk);
    return `rgb(${ch(c)},${ch(m)},${ch(y)})`;
  }

  // Visits every entry of every block of an index chain. Blocks that leave the
  // file or were seen before end the chain. Returns true when the chain was cut:
  // it goes on to a block that lies past the end of the file, as in a file whose
  // copy stopped early.
  function walk(view, first, entrySize, visit) {
    const seen = new Set();
    const blockSize = 4 + 256 * entrySize;
    let at = first;
    while (at !== 0 && at + blockSize <= view.byteLength && !seen.has(at)) {
      seen.add(at);
      for (let i = 0; i < 256; i++) visit(at + 4 + i * entrySize);
      at = view.getUint32(at, true);
    }
    return at !== 0 && at + blockSize > view.byteLength;
  }

  // The walk above, stopping after each block for the caller to go on later.
  function* walkSteps(view, first, entrySize, visit) {
    const seen = new Set();
    const blockSize = 4 + 256 * entrySize;
    let at = first;
    while (at !== 0 && at + blockSize <= view.byteLength && !seen.has(at)) {
      seen.add(at);
      for (let i = 0; i < 256; i++) visit(at + 4 + i * entrySize);
      at = view.getUint32(at, true);
      yield;
    }
    return at !== 0 && at + blockSize > view.byteLength;
  }

  // A coordinate record: a plain object like { x, y, fx, fy }, but made by a
  // constructor of its own so that the engine gives these records a hidden class
  // that no literal elsewhere shares. A literal with the same leading keys holding
  // fractions (a rotated symbol point, a pointer position) would otherwise turn x
  // and y of every record into boxed numbers: millions of extra heap objects on a
  // large map, and a slow migration of each record on its next read.
  function Coord(x, y, fx, fy) {
    this.x = x;
    this.y = y;
    this.fx = fx;
    this.fy = fy;
  }
  Coord.prototype = Object.prototype;

  // An object of the map. Its coordinates stay in the file until `items` is
  // first read: a large map has millions of them, and the scene builder reads
  // them straight from the file (coordView, coordAt, coordCount), so most are
  // never made into records at all. The record therefore keeps the buffer it
  // was read from, which must not change afterwards. coordFlags holds every flag bit of the
  // coordinates after the first (x flags in the high byte, y flags in the low).
  // The extent is kept as four whole numbers (boxX0 … boxY1, boxEmpty when the
  // object has no coordinates) and the angle in tenths of a degree: an array and
  // a boxed fraction per object cost more than the rest of the record on large
  // maps. `bbox` and `angle` read them in the published form.
  class OcdObject {
    constructor(symbol, type, angleTenths, text, view, at, n, flags) {
      this.symbol = symbol;
      this.type = type;
      this.angleTenths = angleTenths;
      this.text = text;
      this.boxEmpty = n === 0;
      this.boxX0 = BOX[0];
      this.boxY0 = BOX[1];
      this.boxX1 = BOX[2];
      this.boxY1 = BOX[3];
      this.coordView = view;
      this.coordAt = at;
      this.coordCount = n;
      this.coordFlags = flags;
      this.madeItems = null;
    }

    get angle() {
      return this.angleTenths / 10;
    }

    get bbox() {
      if (this.boxEmpty) return [Infinity, Infinity, -Infinity, -Infinity];
      return [this.boxX0, this.boxY0, this.boxX1, this.boxY1];
    }

    get items() {
      if (this.madeItems === null) {
        const list = new Array(this.coordCount);
        for (let i = 0; i < list.length; i++) list[i] = readCoord(this.coordView, this.coordAt + i * 8);
        this.madeItems = list;
      }
      return this.madeItems;
    }

    // A list put in place of the file's coordinates replaces them for every reader.
    set items(list) {
      this.madeItems = list;
      this.coordView = null;
      this.coordCount = list.length;
    }
  }

  // Extent of the object being read, whole map units; all 0 without coordinates.
  const BOX = new Int32Array(4);

  // Extent of n coordinates from byte `at` into BOX; returns every flag bit of
  // the coordinates after the first (x flags in the high byte, y in the low):
  // curves and holes there need the full walk of the scene builder.
  function coordBox(view, at, n) {
    let x0 = 0;
    let y0 = 0;
    let x1 = 0;
    let y1 = 0;
    let flags = 0;
    for (let i = 0; i < n; i++) {
      const rx = view.getInt32(at + i * 8, true);
      const ry = view.getInt32(at + i * 8 + 4, true);
      const x = rx >> 8;
      const y = ry >> 8;
      if (i === 0) {
        x0 = x1 = x;
        y0 = y1 = y;
        continue;
      }
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
      flags |= ((rx & 0xff) << 8) | (ry & 0xff);
    }
    BOX[0] = x0;
    BOX[1] = y0;
    BOX[2] = x1;
    BOX[3] = y1;
    return flags;
  }

  function readCoord(view, at) {
    const rx = view.getInt32(at, true);
    const ry = view.getInt32(at + 4, true);
    return new Coord(rx >> 8, ry >> 8, rx & 0xff, ry & 0xff);
  }

  // Element list of a symbol; a broken tail yields the elements before it, and so
  // does running out of the file's coordinate budget (see parseOcd).
  function elements(view, start, size, budget) {
    const list = [];
    const end = Math.min(start + size * 8, view.byteLength);
    let at = start;
    while (at + 16 <= end) {
      const n = view.getUint16(at + 10, true);
      const next = at + 16 + n * 8;
      if (next > end || n > budget.coords) break;
      budget.coords -= n;
      const coords = new Array(n);
      for (let i = 0; i < n; i++) coords[i] = readCoord(view, at + 16 + i * 8);
      list.push({
        type: view.getUint16(at, true),
        flags: view.getUint16(at + 2, true),
        color: view.getUint16(at + 4, true),
        width: view.getInt16(at + 6, true),
        diam: view.getInt16(at + 8, true),
        coords,
      });
      at = next;
    }
    return list;
  }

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

  function readFields(view, base, fields, into) {
    for (const [key, off, kind] of fields) {
      const at = base + off;
      into[key] =
        kind === 'u8'
          ? view.getUint8(at)
          : kind === 'u16'
            ? view.getUint16(at, true)
            : kind === 'i16'
              ? view.getInt16(at, true)
              : view.getUint32(at, true);
    }
  }

  // Returns the symbol record, or null when its fixed fields leave the file.
  function readSymbol(view, u8, at, v, budget) {
    const len = view.byteLength;
    const B = at + (v >= 11 ? 796 : 572);
    let name;
    if (v >= 11) {
      name = utf16Text(u8, at + 56, at + 56 + 128);
    } else {
      const n = Math.min(u8[at + 56], 31);
      name = bytesTo(u8, at + 57, at + 57 + n, 'cp1252');
    }
    const sym = {
      number: view.getUint32(at + 4, true),
      type: u8[at + 8],
      status: u8[at + 11],
      rotatable: (u8[at + 9] & 1) !== 0,
      name,
    };
    const fits = (n) => B + n <= len;
    switch (sym.type) {
      case SYM.POINT:
        if (!fits(4)) return null;
        sym.elements = elements(view, B + 4, view.getUint16(B, true), budget);
        break;
      case SYM.LINE: {
        if (!fits(76)) return null;
        readFields(view, B, LINE_FIELDS, sym);
        let start = B + 76;
        LIST_KEYS.forEach((key, i) => {
          const size = view.getUint16(B + 64 + i * 2, true);
          sym[key] = elements(view, start, size, budget);
          start += size * 8;
        });
        break;
      }
      case SYM.AREA: {
        const sizeAt = v >= 12 ? 34 : 30;
        if (!fits(sizeAt + 2)) return null;
        readFields(view, B, AREA_FIELDS, sym);
        sym.pattern = elements(view, B + sizeAt + 2, view.getUint16(B + sizeAt, true), budget);
        break;
      }
      case SYM.TEXT:
      case SYM.LINETEXT: {
        if (!fits(sym.type === SYM.TEXT ? 48 : 46)) return null;
        const n = Math.min(u8[B], 31);
        sym.font = bytesTo(u8, B + 1, B + 1 + n, v >= 11 ? 'utf8' : 'cp1252');
        readFields(view, B, TEXT_FIELDS, sym);
        if (sym.type === SYM.TEXT) {
          sym.lineSpacing = view.getUint16(B + 46, true);
          // Added after each paragraph (line break), map units; may be negative.
          sym.paraSpacing = fits(50) ? view.getInt16(B + 48, true) : 0;
        }
        break;
      }
      case SYM.RECT:
        if (!fits(4)) return null;
        sym.color = view.getUint16(B, true);
        sym.width = view.getUint16(B + 2, true);
        break;
      default:
        break;
    }
    return sym;
  }

  // Splits a parameter string into its value and its coded fields.
  function paramFields(text) {
    const parts = text.split('\t');
    const codes = new Map();
    for (let i = 1; i < parts.length; i++) {
      const p = parts[i];
      if (p === '') continue;
      const cp = String.fromCodePoint(p.codePointAt(0));
      codes.set(cp, p.slice(cp.length));
    }
    return { value: parts[0], codes };
  }

  // A growing list of 32-bit integers: a plain array of several hundred
  // thousand numbers filled one by one costs far more on large maps.
  class IntList {
    constructor() {
      this.a = new Int32Array(1024);
      this.n = 0;
    }

    push(v) {
      if (this.n === this.a.length) {
        const next = new Int32Array(this.a.length * 2);
        next.set(this.a);
        this.a = next;
      }
      this.a[this.n++] = v;
    }

    values() {
      return this.a.subarray(0, this.n);
    }
  }

  // The value at the given fraction of a list once sorted (stray objects far
  // away must not shrink the first view). Found by selection, which reorders
  // the list in place: sorting four lists of a large map's extents costs far more.
  function pick(list, f) {
    const k = Math.min(list.length - 1, Math.floor(list.length * f));
    let lo = 0;
    let hi = list.length - 1;
    while (hi > lo) {
      // Hoare partition about the middle value.
      const pivot = list[(lo + hi) >> 1];
      let i = lo;
      let j = hi;
      while (i <= j) {
        while (list[i] < pivot) i++;
        while (list[j] > pivot) j--;
        if (i <= j) {
          const t = list[i];
          list[i] = list[j];
          list[j] = t;
          i++;
          j--;
        }
      }
      if (k <= j) hi = j;
      else if (k >= i) lo = i;
      else break;
    }
    return list[k];
  }

  // Warnings for what a cut or damaged file lost, and whether the map is too
  // damaged to be taken as it is.
  function noteLosses(map, loss) {
    const read = map.objects.length;
    const symbolCount = Object.keys(map.symbols).length;
    const w = map.warnings;
    const paramsLost = loss.paramsCut || loss.lostParams > 0;
    const symbolsLost = loss.symbolsCut || loss.lostSymbols > 0;
    const noSymbols = read > 0 && symbolCount === 0;
    const mostObjectsLost = loss.bad > read;
    if (noSymbols) w.push(MSG.noSymbols);
    else {
      if (symbolsLost) w.push(MSG.lostSymbols);
      if (loss.orphans) w.push(MSG.orphans(loss.orphans));
    }
    if (loss.objectsCut) w.push(MSG.lostObjects);
    if (mostObjectsLost) w.push(MSG.fewObjects(read, read + loss.bad));
    if (paramsLost) w.push(MSG.lostParams);
    map.damaged =
      paramsLost || symbolsLost || loss.objectsCut || mostObjectsLost || noSymbols || loss.orphans * 2 > read;
  }

  // Reads the map a part at a time: each step reads one block of the object
  // index, so that a page can answer input while a large map opens. The
  // generator's return value is the map record.
  function* parseSteps(buffer) {
    const u8 = ArrayBuffer.isView(buffer)
      ? new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength)
      : new Uint8Array(buffer);
    const view = new DataView(u8.buffer, u8.byteOffset, u8.byteLength);
    const len = u8.length;
    if (len < HEADER_SIZE || view.getUint16(0, true) !== FILE_MARK) throw new OcdError(MSG.notOcad);
    const version = view.getUint16(4, true);
    if (version < 9) throw new OcdError(MSG.version(version));

    const map = {
      version,
      subversion: u8[6],
      fileType: u8[2],
      scale: 15000,
      // False when no scale-parameter string gave one: 15000 is then only a stand-in.
      scaleKnown: false,
      // The scale parameters' coded fields, text by code letter; empty without them.
      scaleParams: {},
      colors: [],
      symbols: {},
      objects: [],
      bounds: null,
      warnings: [],
      // True when the file lost its settings, symbols or most of its objects:
      // the map would look blank or wrong, and the user must be told so.
      damaged: false,
      colorIndex: {},
    };
    const textCodec = version >= 11 ? 'utf8' : 'cp1252';

    let lostParams = 0;
    const paramsCut = walk(view, view.getUint32(32, true), 16, (e) => {
      const pos = view.getUint32(e, true);
      const size = view.getUint32(e + 4, true);
      const type = view.getInt32(e + 8, true);
      if (pos === 0) return;
      if (pos + size > len) {
        lostParams++;
        return;
      }
      if (type !== PARAM_COLOR && type !== PARAM_SCALE) return;
      const text = bytesTo(u8, pos, zeroEnd(u8, pos, pos + size), textCodec);
      const { value, codes } = paramFields(text);
      if (type === PARAM_COLOR) {
        if (!codes.has('n')) return;
        const number = num(codes.get('n'));
        if (!Number.isFinite(number)) return;
        const part = (c) => {
          const x = codes.has(c) ? num(codes.get(c)) : 0;
          return Number.isFinite(x) ? x : 0;
        };
        map.colors.push({
          num: number,
          name: value,
          css: cmyk(part('c'), part('m'), part('y'), part('k')),
          order: map.colors.length,
        });
      } else {
        // Every coded field of the scale parameters (offsets, angle, grid and
        // zone code …) kept as text for the reading of the map's world position.
        map.scaleParams = Object.fromEntries(codes);
        if (!codes.has('m')) return;
        const scale = num(codes.get('m'));
        if (scale > 0) {
          map.scale = scale;
          map.scaleKnown = true;
        }
      }
    });

    // Every coordinate takes 8 bytes of the file, so no sound file holds more than
    // length / 8 of them. Index entries that share or overlap records could
    // otherwise read the same bytes many times over and fill memory.
    const budget = { coords: Math.floor(len / 8) };

    let badSymbols = 0;
    let lostSymbols = 0;
    const common = version >= 11 ? 796 : 572;
    const symbolsCut = walk(view, view.getUint32(8, true), 4, (e) => {
      const pos = view.getUint32(e, true);
      if (pos === 0) return;
      if (pos + common > len) {
        lostSymbols++;
        return;
      }
      const sym = readSymbol(view, u8, pos, version, budget);
      if (sym) map.symbols[sym.number] = sym;
      else badSymbols++;
    });
    if (badSymbols) map.warnings.push(MSG.badSymbols(badSymbols));

    let encrypted = 0;
    let bad = 0;
    // Objects whose symbol is not in the map. Negative numbers mark graphic
    // objects and images, which have no symbol of their own.
    let orphans = 0;
    const symbols = map.symbols;
    const head = version >= 12 ? 56 : 40;
    const countAt = version >= 12 ? 44 : 8;
    const textAt = version >= 12 ? 48 : 12;
    // Object extents for the bounds, kept as 32-bit integers (whole map units).
    const x0s = new IntList();
    const y0s = new IntList();
    const x1s = new IntList();
    const y1s = new IntList();
    const objectsCut = yield* walkSteps(view, view.getUint32(12, true), 40, (e) => {
      const pos = view.getUint32(e + 16, true);
      if (pos === 0 || u8[e + 30] !== 1) return;
      if (version >= 11 && u8[e + 29] !== 0) {
        encrypted++;
        return;
      }
      if (pos + head > len) {
        bad++;
        return;
      }
      const n = view.getUint32(pos + countAt, true);
      const textSize = view.getUint16(pos + textAt, true);
      if (n > MAX_COORDS || n > budget.coords || pos + head + (n + textSize) * 8 > len) {
        bad++;
        return;
      }
      budget.coords -= n;
      const at = pos + head;
      const flags = coordBox(view, at, n);
      const textStart = at + n * 8;
      const text = textSize ? utf16Text(u8, textStart, textStart + textSize * 8) : '';
      const symbol = view.getInt32(pos, true);
      if (symbol >= 0 && symbols[symbol] === undefined) orphans++;
      map.objects.push(new OcdObject(symbol, u8[pos + 4], view.getInt16(pos + 6, true), text, view, at, n, flags));
      if (n > 0) {
        x0s.push(BOX[0]);
        y0s.push(BOX[1]);
        x1s.push(BOX[2]);
        y1s.push(BOX[3]);
      }
    });
    if (encrypted) map.warnings.push(MSG.encrypted(encrypted));
    if (bad) map.warnings.push(MSG.badObjects(bad));
    if (map.objects.length === 0 && encrypted > 0) throw new OcdError(MSG.encryptedMap);
    noteLosses(map, { paramsCut, lostParams, symbolsCut, lostSymbols, objectsCut, bad, orphans });

    if (x0s.n) {
      const s = x0s.n > 200 ? 0.002 : 0;
      map.bounds = [pick(x0s.values(), s), pick(y0s.values(), s), pick(x1s.values(), 1 - s), pick(y1s.values(), 1 - s)];
    } else {
      map.bounds = DEFAULT_BOUNDS.slice();
    }
    for (const c of map.colors) map.colorIndex[c.num] = c;
    return map;
  }

  function parseOcd(buffer) {
    const steps = parseSteps(buffer);
    for (;;) {
      const r = steps.next();
      if (r.done) return r.value;
    }
  }

  const OCD = { parseOcd, parseSteps, OcdError, SYM, OBJ, EL, FX, FY };
  if (typeof module === 'object' && module.exports) module.exports = OCD;
  else root.OCD = OCD;
})(globalThis);
