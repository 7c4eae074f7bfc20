// Reads an OpenOrienteering Mapper map (.omap compact or .xmap verbose XML, the
// same format) into the map record the OCAD reader makes, so that the scene
// builder draws it as it draws an OCAD map. The file holds micrometres on paper
// with y down; the record holds map units (1/100 mm) with y up. Symbol features
// are mapped onto the OCAD symbol fields the scene builder knows.
(function (root) {
  'use strict';

  const OCD = root.OCD || (typeof require === 'function' ? require('./ocd.js') : null);
  const { SYM, OBJ, EL, FX, FY } = OCD;

  class OmapError extends Error {}

  // The format's namespace, and the one older files of the same format carry.
  const NAMESPACES = [
    'http://openorienteering.org/apps/mapper/xml/v2',
    'http://oorienteering.sourceforge.net/mapper/xml/v2',
  ];

  const MSG = {
    notOmap: 'Tiedosto ei ole OpenOrienteering Mapperin kartta (.omap tai .xmap).',
    legacy:
      'Kartta on OpenOrienteering Mapperin vanhassa binäärimuodossa, jota ei tueta. ' +
      'Tallenna se Mapperissa .omap- tai .xmap-tiedostoksi.',
    badXml: (line) => `Karttatiedosto on vioittunut: sen XML-rakenne on rikki rivillä ${line}.`,
    truncated: 'Karttatiedosto on vajaa: se katkeaa ennen loppuaan.',
    noSymbols: 'Kartasta ei voitu lukea yhtään symbolia, joten sen objekteja ei voi piirtää.',
    orphans: (n) => `${n} objektin symboli puuttuu kartasta, eikä niitä piirretä.`,
    badObjects: (n) => `${n} objektia on virheellisiä, ja ne jätettiin pois.`,
    farObjects: (n) => `${n} objektin koordinaatit ovat kaukana kartan ulkopuolella, ja ne jätettiin pois.`,
  };

  // File units (micrometres) per map unit (1/100 mm).
  const UM = 10;
  // Coordinates the program itself keeps as 32-bit micrometres; anything beyond
  // is a damaged or hostile file.
  const MAX_UM = 2147483647;
  // Micrometres per typographic point.
  const UM_PER_PT = 352.7778;
  // A symbol nested deeper than this (point in line in point …) is left out.
  const MAX_DEPTH = 8;
  // Numbers of the symbols made here (private parts of combined symbols, text
  // alignments), above any the file uses.
  const MADE_BASE = 1 << 24;
  const DEFAULT_BOUNDS = [-10000, -10000, 10000, 10000];
  // Characters read between two steps of parseSteps.
  const XML_SLICE = 1 << 18;
  // Objects made between two steps.
  const OBJECT_SLICE = 2000;

  // File flag bits of a coordinate.
  const F_CURVE = 1;
  const F_HOLE = 16;
  const F_DASH = 32;

  // ---- XML ------------------------------------------------------------------

  // An element: local name, attributes, child elements and its own text.
  class XNode {
    constructor(name, attrs) {
      this.name = name;
      /** @type {Record<string, string>} */
      this.attrs = attrs;
      /** @type {XNode[]} */
      this.kids = [];
      this.text = '';
      // Until its end tag is read: an element a cut file leaves open is incomplete.
      this.open = true;
    }

    child(name) {
      for (const k of this.kids) if (k.name === name) return k;
      return null;
    }

    all(name) {
      return this.kids.filter((k) => k.name === name);
    }
  }

  const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
  function unescapeXml(s) {
    if (s.indexOf('&') < 0) return s;
    return s.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, (all, e) => {
      if (e[0] === '#') {
        const code = e[1] === 'x' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
        return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
      }
      return Object.prototype.hasOwnProperty.call(ENTITIES, e) ? ENTITIES[e] : all;
    });
  }

  function lineAt(text, at) {
    let line = 1;
    for (let i = text.indexOf('\n'); i >= 0 && i < at; i = text.indexOf('\n', i + 1)) line++;
    return line;
  }

  function isSpace(c) {
    return c === 32 || c === 9 || c === 10 || c === 13;
  }

  // The name at `at`: up to a space, '=', '/' or '>'.
  function nameEnd(text, at) {
    let i = at;
    const n = text.length;
    while (i < n) {
      const c = text.charCodeAt(i);
      if (isSpace(c) || c === 61 || c === 47 || c === 62) break;
      i++;
    }
    return i;
  }

  // Drops a namespace prefix: the map's elements are matched by local name.
  const local = (name) => {
    const colon = name.indexOf(':');
    return colon < 0 ? name : name.slice(colon + 1);
  };

  // Reads XML text into a tree, one slice of the text per step. Returns
  // { root, cut } where cut tells that the text ended inside an element.
  // Elements read before a cut stay, so a cut file shows what it holds.
  // Text is kept only where it is more than white space.
  function* readXml(text) {
    const top = new XNode('#document', {});
    const stack = [top];
    const n = text.length;
    let i = 0;
    let next = XML_SLICE;
    const bad = (at) => new OmapError(MSG.badXml(lineAt(text, at)));
    while (i < n) {
      if (i > next) {
        next = i + XML_SLICE;
        yield;
      }
      const lt = text.indexOf('<', i);
      const end = lt < 0 ? n : lt;
      if (end > i) {
        const node = stack[stack.length - 1];
        const piece = text.slice(i, end);
        if (node.text !== '' || /\S/.test(piece)) node.text += piece;
      }
      if (lt < 0) break;
      if (text.startsWith('<!--', lt)) {
        const e = text.indexOf('-->', lt + 4);
        if (e < 0) return { root: top, cut: true };
        i = e + 3;
        continue;
      }
      if (text.startsWith('<![CDATA[', lt)) {
        const e = text.indexOf(']]>', lt + 9);
        if (e < 0) return { root: top, cut: true };
        stack[stack.length - 1].text += text.slice(lt + 9, e);
        i = e + 3;
        continue;
      }
      if (text.startsWith('<?', lt)) {
        const e = text.indexOf('?>', lt + 2);
        if (e < 0) return { root: top, cut: true };
        i = e + 2;
        continue;
      }
      if (text.startsWith('<!', lt)) {
        // A document type; an internal subset in brackets is passed over whole.
        const open = text.indexOf('[', lt);
        const gt = text.indexOf('>', lt);
        let e = gt;
        if (open >= 0 && open < gt) {
          const close = text.indexOf(']', open);
          e = close < 0 ? -1 : text.indexOf('>', close);
        }
        if (e < 0) return { root: top, cut: true };
        i = e + 1;
        continue;
      }
      if (text.charCodeAt(lt + 1) === 47) {
        const ne = nameEnd(text, lt + 2);
        const gt = text.indexOf('>', ne);
        if (gt < 0) return { root: top, cut: true };
        const name = local(text.slice(lt + 2, ne));
        if (stack.length < 2 || stack[stack.length - 1].name !== name) throw bad(lt);
        stack.pop().open = false;
        i = gt + 1;
        continue;
      }
      const ne = nameEnd(text, lt + 1);
      if (ne === lt + 1) throw bad(lt);
      /** @type {Record<string, string>} */
      const attrs = {};
      let j = ne;
      let closed = false;
      for (;;) {
        while (j < n && isSpace(text.charCodeAt(j))) j++;
        if (j >= n) return { root: top, cut: true };
        const c = text.charCodeAt(j);
        if (c === 62) {
          j++;
          break;
        }
        if (c === 47) {
          if (j + 1 >= n) return { root: top, cut: true };
          if (text.charCodeAt(j + 1) !== 62) throw bad(j);
          closed = true;
          j += 2;
          break;
        }
        const ae = nameEnd(text, j);
        if (ae === j) throw bad(j);
        const key = local(text.slice(j, ae));
        let k = ae;
        while (k < n && isSpace(text.charCodeAt(k))) k++;
        if (k >= n) return { root: top, cut: true };
        if (text.charCodeAt(k) !== 61) throw bad(k);
        k++;
        while (k < n && isSpace(text.charCodeAt(k))) k++;
        if (k >= n) return { root: top, cut: true };
        const q = text[k];
        if (q !== '"' && q !== "'") throw bad(k);
        const qe = text.indexOf(q, k + 1);
        if (qe < 0) return { root: top, cut: true };
        // A namespace declaration keeps its prefix so it can be checked.
        const akey = text.slice(j, ae).startsWith('xmlns') ? text.slice(j, ae) : key;
        // A plain record is far lighter than a dictionary; the one key that would
        // reach its prototype is dropped.
        if (akey !== '__proto__') attrs[akey] = unescapeXml(text.slice(k + 1, qe));
        j = qe + 1;
      }
      const node = new XNode(local(text.slice(lt + 1, ne)), attrs);
      const parent = stack[stack.length - 1];
      if (parent === top && top.kids.length) throw bad(lt);
      parent.kids.push(node);
      if (closed) node.open = false;
      else stack.push(node);
      i = j;
    }
    return { root: top, cut: stack.length > 1 };
  }

  // Entities in text are replaced once the tree is read (a text may come in pieces).
  function finishText(node) {
    const todo = [node];
    while (todo.length) {
      const x = todo.pop();
      if (x.text) x.text = unescapeXml(x.text);
      for (const k of x.kids) todo.push(k);
    }
  }

  // ---- numbers and colours ------------------------------------------------------

  function num(v, fallback = 0) {
    if (v === undefined || v === null || v === '') return fallback;
    const x = Number(v);
    return Number.isFinite(x) ? x : fallback;
  }

  function int(v, fallback = 0) {
    const x = Math.trunc(num(v, fallback));
    return Number.isFinite(x) ? x : fallback;
  }

  const yes = (v) => v === 'true' || v === '1';
  // Micrometres to whole map units, never negative where a length is meant.
  const len = (v) => Math.max(0, Math.round(num(v) / UM));
  // Radians to tenths of a degree.
  const tenths = (rad) => Math.round((num(rad) * 1800) / Math.PI);

  const unit = (v) => Math.min(1, Math.max(0, num(v)));
  function css(node) {
    const rgb = node.child('rgb');
    const byte = (v) => Math.round(255 * unit(v));
    if (rgb && rgb.attrs.r !== undefined) {
      return `rgb(${byte(rgb.attrs.r)},${byte(rgb.attrs.g)},${byte(rgb.attrs.b)})`;
    }
    const a = node.attrs;
    const k = 1 - unit(a.k);
    const ch = (v) => Math.round(255 * (1 - unit(v)) * k);
    return `rgb(${ch(a.c)},${ch(a.m)},${ch(a.y)})`;
  }

  // ---- coordinates ----------------------------------------------------------------

  // A coordinate as the OCAD reader gives it: map units, y up, OCAD flag bits.
  function Coord(x, y, fx, fy) {
    this.x = x;
    this.y = y;
    this.fx = fx;
    this.fy = fy;
  }
  Coord.prototype = Object.prototype;

  // Raw micrometre triples [x, y, flags, …] of a <coords> element: the compact
  // text form "x y flags;" or the verbose <coord x= y= flags=/> children.
  // Returns null when a number is not a whole number.
  function rawCoords(node) {
    const out = [];
    if (!node) return out;
    if (node.kids.length) {
      for (const c of node.kids) {
        if (c.name !== 'coord') continue;
        const x = Number(c.attrs.x);
        const y = Number(c.attrs.y);
        if (!Number.isInteger(x) || !Number.isInteger(y)) return null;
        out.push(x, y, int(c.attrs.flags) & 0xff);
      }
      return out;
    }
    const t = node.text;
    const n = t.length;
    let i = 0;
    const vals = [0, 0, 0];
    while (i < n) {
      let k = 0;
      vals[2] = 0;
      while (i < n && t.charCodeAt(i) !== 59) {
        let c = t.charCodeAt(i);
        if (isSpace(c)) {
          i++;
          continue;
        }
        let neg = false;
        if (c === 45) {
          neg = true;
          i++;
          c = t.charCodeAt(i);
        }
        if (!(c >= 48 && c <= 57)) return null;
        let v = 0;
        while (i < n) {
          c = t.charCodeAt(i);
          if (c < 48 || c > 57) break;
          v = v * 10 + (c - 48);
          i++;
        }
        if (k < 3) vals[k] = neg ? -v : v;
        k++;
      }
      i++;
      if (k === 0) continue;
      if (k < 2) return null;
      out.push(vals[0], vals[1], vals[2] & 0xff);
    }
    return out;
  }

  // Micrometre triples to coordinates: y turned up, curves marked on their two
  // control points, a point after a part's end starting a hole, dash points
  // marked as corners (where a line symbol puts its dash symbol).
  function toCoords(raw) {
    const count = raw.length / 3;
    const list = new Array(count);
    for (let i = 0; i < count; i++) {
      // 0 - v rather than -v: a zero stays +0.
      list[i] = new Coord(Math.round(raw[3 * i] / UM), 0 - Math.round(raw[3 * i + 1] / UM), 0, 0);
    }
    for (let i = 0; i < count; i++) {
      const f = raw[3 * i + 2];
      if (f & F_CURVE && i + 2 < count) {
        list[i + 1].fx |= FX.CTL1;
        list[i + 2].fx |= FX.CTL2;
      }
      if (f & F_HOLE && i + 1 < count) list[i + 1].fy |= FY.HOLE;
      if (f & F_DASH) list[i].fy |= FY.CORNER;
    }
    return list;
  }

  function sane(raw) {
    for (let i = 0; i < raw.length; i += 3) {
      if (Math.abs(raw[i]) > MAX_UM || Math.abs(raw[i + 1]) > MAX_UM) return false;
    }
    return true;
  }

  // ---- symbols ----------------------------------------------------------------------

  // OCAD line style from cap and join: the scene builder ties them together
  // (round caps go with round joins, flat caps with bevel or miter joins).
  function lineStyleOf(cap, join) {
    if (cap === 1) return 1;
    return join === 1 ? 4 : join === 2 ? 1 : 0;
  }

  // The drawn elements of a point symbol, turned and moved by an element's
  // placement (dx, dy in map units, y up).
  function pointElements(node, dx, dy, depth) {
    const out = [];
    if (!node || depth > MAX_DEPTH) return out;
    const a = node.attrs;
    const r = len(a.inner_radius);
    const inner = int(a.inner_color, -1);
    const outerW = len(a.outer_width);
    const outer = int(a.outer_color, -1);
    const origin = () => [new Coord(dx, dy, 0, 0)];
    if (inner >= 0 && r > 0)
      out.push({ type: EL.DOT, flags: 0, color: inner, width: 0, diam: 2 * r, coords: origin() });
    if (outer >= 0 && outerW > 0) {
      out.push({ type: EL.CIRCLE, flags: 0, color: outer, width: outerW, diam: 2 * (r + outerW), coords: origin() });
    }
    for (const el of node.all('element')) {
      const sym = el.child('symbol');
      const obj = el.child('object');
      if (!sym || !obj) continue;
      const raw = rawCoords(obj.child('coords'));
      if (!raw || !raw.length || !sane(raw)) continue;
      const coords = toCoords(raw);
      for (const c of coords) {
        c.x += dx;
        c.y += dy;
      }
      const type = int(sym.attrs.type);
      if (type === 2) {
        const ls = sym.child('line_symbol');
        if (!ls) continue;
        const color = int(ls.attrs.line_color === undefined ? ls.attrs.color : ls.attrs.line_color, -1);
        const width = len(ls.attrs.line_width);
        if (color < 0 || width <= 0) continue;
        const cap = int(ls.attrs.cap_style);
        const join = int(ls.attrs.join_style);
        const flags = cap === 1 ? 1 : join === 1 ? 4 : 0;
        out.push({ type: EL.LINE, flags, color, width, diam: 0, coords });
      } else if (type === 4) {
        const as = sym.child('area_symbol');
        const color = as ? int(as.attrs.inner_color, -1) : -1;
        if (color >= 0) out.push({ type: EL.AREA, flags: 0, color, width: 0, diam: 0, coords });
      } else if (type === 1) {
        out.push(...pointElements(sym.child('point_symbol'), coords[0].x, coords[0].y, depth + 1));
      }
    }
    return out;
  }

  // The point symbol held in a child element (start_symbol, mid_symbol …).
  function nestedPoint(node, name, depth) {
    const holder = node.child(name);
    const sym = holder && holder.child('symbol');
    return pointElements(sym && sym.child('point_symbol'), 0, 0, depth + 1);
  }

  function lineRecord(ls, depth) {
    const a = ls.attrs;
    const color = int(a.color, -1);
    const sym = {
      color: Math.max(color, 0),
      width: color >= 0 ? len(a.line_width) : 0,
      style: lineStyleOf(int(a.cap_style), int(a.join_style)),
      distStart: len(a.start_offset),
      distEnd: len(a.end_offset),
      mainLen: 0,
      endLen: 0,
      mainGap: 0,
      secGap: 0,
      endGap: 0,
      minSym: a.show_at_least_one_symbol === 'false' ? -1 : 0,
      numPrim: 1,
      primDist: 0,
      dMode: 0,
      dFlags: 0,
      dColor: 0,
      dLeftColor: 0,
      dRightColor: 0,
      dWidth: 0,
      dLeftWidth: 0,
      dRightWidth: 0,
      dLen: 0,
      dGap: 0,
      decMode: 0,
      frameColor: 0,
      frameWidth: 0,
      primary: [],
      secondary: [],
      corner: nestedPoint(ls, 'dash_symbol', depth),
      start: nestedPoint(ls, 'start_symbol', depth),
      end: nestedPoint(ls, 'end_symbol', depth),
    };
    const mid = nestedPoint(ls, 'mid_symbol', depth);
    if (yes(a.dashed)) {
      const dash = len(a.dash_length);
      const gap = len(a.break_length);
      const inGroup = int(a.dashes_in_group, 1);
      const groupGap = len(a.in_group_break_length);
      // Groups of two dashes are one main dash cut by a secondary gap; larger
      // groups are drawn as pairs.
      sym.mainLen = inGroup >= 2 ? 2 * dash + groupGap : dash;
      sym.secGap = inGroup >= 2 ? groupGap : 0;
      sym.mainGap = gap;
      sym.endLen = yes(a.half_outer_dashes) ? Math.round(sym.mainLen / 2) : sym.mainLen;
      sym.secondary = mid;
    } else {
      sym.mainLen = len(a.segment_length);
      sym.endLen = len(a.end_length);
      sym.primary = mid;
      sym.numPrim = Math.max(1, int(a.mid_symbols_per_spot, 1));
      sym.primDist = len(a.mid_symbol_distance);
    }
    const borders = ls.child('borders');
    if (borders) {
      const list = borders.all('border');
      const left = list[0];
      const right = yes(borders.attrs.borders_different) && list[1] ? list[1] : left;
      if (left) {
        const bw = (b) => (int(b.attrs.color, -1) >= 0 ? len(b.attrs.width) : 0);
        // A border's centre lies `shift` inside the line's edge, less half its width.
        const centre = Math.max(0, len(a.line_width) / 2 - len(left.attrs.shift));
        sym.dLeftWidth = bw(left);
        sym.dRightWidth = bw(right);
        sym.dLeftColor = Math.max(0, int(left.attrs.color));
        sym.dRightColor = Math.max(0, int(right.attrs.color));
        sym.dWidth = Math.max(0, 2 * centre - sym.dLeftWidth);
        const dashedBorder = (b) => yes(b.attrs.dashed);
        sym.dMode = dashedBorder(right) ? 3 : dashedBorder(left) ? 2 : 1;
        sym.dLen = len((dashedBorder(left) ? left : right).attrs.dash_length);
        sym.dGap = len((dashedBorder(left) ? left : right).attrs.break_length);
      }
    }
    return sym;
  }

  function areaRecord(as, depth) {
    const a = as.attrs;
    const fill = int(a.inner_color, -1);
    const sym = {
      border: 0,
      fillColor: Math.max(0, fill),
      fillOn: fill >= 0 ? 1 : 0,
      hatchMode: 0,
      hatchColor: 0,
      hatchWidth: 0,
      hatchDist: 0,
      hatchAngle1: 0,
      hatchAngle2: 0,
      borderOn: 0,
      structMode: 0,
      structW: 0,
      structH: 0,
      structAngle: 0,
      pattern: [],
      rotatable: false,
    };
    for (const p of as.all('pattern')) {
      const pa = p.attrs;
      const type = int(pa.type);
      if (type === 1) {
        const color = int(pa.color, -1);
        if (color < 0) continue;
        const width = len(pa.line_width);
        const dist = len(pa.line_spacing);
        if (sym.hatchMode === 0) {
          Object.assign(sym, { hatchMode: 1, hatchColor: color, hatchWidth: width, hatchDist: dist });
          sym.hatchAngle1 = tenths(pa.angle);
        } else if (
          sym.hatchMode === 1 &&
          color === sym.hatchColor &&
          width === sym.hatchWidth &&
          dist === sym.hatchDist
        ) {
          sym.hatchMode = 2;
          sym.hatchAngle2 = tenths(pa.angle);
        } else continue;
      } else if (type === 2) {
        if (sym.structMode) continue;
        const ps = p.child('symbol');
        const els = pointElements(ps && ps.child('point_symbol'), 0, 0, depth + 1);
        if (!els.length) continue;
        sym.structMode = 1;
        sym.structW = len(pa.point_distance);
        sym.structH = len(pa.line_spacing);
        sym.structAngle = tenths(pa.angle);
        sym.pattern = els;
      } else continue;
      if (yes(pa.rotatable)) sym.rotatable = true;
    }
    return sym;
  }

  function textRecord(ts) {
    const font = ts.child('font');
    const text = ts.child('text');
    const fa = font ? font.attrs : {};
    return {
      font: fa.family || 'Arial',
      color: text ? Math.max(0, int(text.attrs.color)) : 0,
      // Tenths of a point.
      size: Math.round((num(fa.size, 4233) / UM_PER_PT) * 10),
      weight: yes(fa.bold) ? 700 : 400,
      italic: yes(fa.italic) ? 1 : 0,
      align: 0,
      // A factor of the font's own line spacing, about 1.15 of its size.
      lineSpacing: Math.round(num(text && text.attrs.line_spacing, 1) * 115),
    };
  }

  // ---- the map ----------------------------------------------------------------------

  // An object of the map; its coordinates are a list (the OCAD reader's objects
  // may keep theirs in the file; these never do).
  class OmapObject {
    constructor(symbol, type, angle, text, items, box) {
      this.symbol = symbol;
      this.type = type;
      this.angle = angle;
      this.text = text;
      this.items = items;
      this.bbox = box;
      this.coordView = null;
    }
  }

  function boxOf(items) {
    let x0 = Infinity,
      y0 = Infinity,
      x1 = -Infinity,
      y1 = -Infinity;
    for (const c of items) {
      if (c.x < x0) x0 = c.x;
      if (c.x > x1) x1 = c.x;
      if (c.y < y0) y0 = c.y;
      if (c.y > y1) y1 = c.y;
    }
    return [x0, y0, x1, y1];
  }

  // The value at fraction f of a sorted copy: stray objects far away must not
  // shrink the first view.
  function at(list, f) {
    const sorted = Float64Array.from(list).sort();
    return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * f))];
  }

  // Elements below a version barrier the reader does not know are left out.
  const KNOWN_VERSION = 9;
  function openBarrier(node) {
    return node.name !== 'barrier' || num(node.attrs.version, 0) <= KNOWN_VERSION;
  }

  // Children of the map element, barriers opened.
  function mapChildren(node, out = [], depth = 0) {
    for (const k of node.kids) {
      if (k.name === 'barrier') {
        if (openBarrier(k) && depth < MAX_DEPTH) mapChildren(k, out, depth + 1);
      } else out.push(k);
    }
    return out;
  }

  function startsWithBytes(u8, text) {
    if (u8.length < text.length) return false;
    for (let i = 0; i < text.length; i++) if (u8[i] !== text.charCodeAt(i)) return false;
    return true;
  }

  function toBytes(buffer) {
    return ArrayBuffer.isView(buffer)
      ? new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength)
      : new Uint8Array(buffer);
  }

  /** Whether bytes look like a Mapper map (XML with the map element, or the old binary form). */
  function isOmap(buffer) {
    const u8 = toBytes(buffer);
    if (startsWithBytes(u8, 'OMAP')) return true;
    const head = new TextDecoder('utf-8').decode(u8.subarray(0, 512));
    return /^\s*<(\?xml|map[\s>]|!--)/.test(head.replace(/^\ufeff/, '')) && head.indexOf('<map') >= 0;
  }

  function readGeoref(node) {
    if (!node) return null;
    const a = node.attrs;
    const ref = node.child('ref_point');
    const crs = node.child('projected_crs');
    const cref = crs && crs.child('ref_point');
    // The projection written as PROJ text: the element that names its language.
    const projText = crs && crs.kids.find((k) => k.attrs.language !== undefined);
    const param = crs && crs.child('parameter');
    const geo = node.child('geographic_crs');
    const deg = geo && geo.child('ref_point_deg');
    return {
      scale: num(a.scale),
      // Grid distance per ground distance; older files call it the grid scale factor.
      factor: num(a.combined_scale_factor || a.grid_scale_factor || a.auxiliary_scale_factor, 1) || 1,
      declination: num(a.declination),
      grivation: num(a.grivation),
      // The map's reference point in map units (y up) and in grid metres.
      mapRef: ref ? [num(ref.attrs.x) * 100, 0 - num(ref.attrs.y) * 100] : [0, 0],
      gridRef: cref ? [num(cref.attrs.x, NaN), num(cref.attrs.y, NaN)] : [NaN, NaN],
      crsId: crs ? crs.attrs.id || '' : '',
      crsDefinition: projText ? projText.text.trim() : '',
      crsParams: crs ? crs.all('parameter').map((p) => p.text.trim()) : [],
      crsParam: param ? param.text.trim() : '',
      latLng: deg ? [num(deg.attrs.lat, NaN), num(deg.attrs.lon, NaN)] : null,
    };
  }

  function* parseSteps(buffer) {
    const u8 = toBytes(buffer);
    if (startsWithBytes(u8, 'OMAP')) throw new OmapError(MSG.legacy);
    const text = new TextDecoder('utf-8').decode(u8);
    if (!/^\s*</.test(text.slice(0, 256))) throw new OmapError(MSG.notOmap);
    const { root: doc, cut } = yield* readXml(text);
    finishText(doc);
    const top = doc.kids[0];
    if (!top || top.name !== 'map' || (top.attrs.xmlns !== undefined && !NAMESPACES.includes(top.attrs.xmlns))) {
      throw new OmapError(MSG.notOmap);
    }

    const map = {
      format: 'omap',
      version: int(top.attrs.version),
      subversion: 0,
      fileType: 0,
      scale: 15000,
      scaleKnown: false,
      scaleParams: {},
      georef: null,
      colors: [],
      symbols: {},
      objects: [],
      bounds: null,
      warnings: [],
      damaged: false,
      colorIndex: {},
    };
    if (cut) map.warnings.push(MSG.truncated);

    const parts = mapChildren(top);
    const georef = parts.find((k) => k.name === 'georeferencing');
    if (georef) {
      map.georef = readGeoref(georef);
      if (map.georef.scale > 0) {
        map.scale = map.georef.scale;
        map.scaleKnown = true;
      }
    }

    const colors = parts.find((k) => k.name === 'colors');
    if (colors) {
      for (const c of colors.all('color')) {
        const priority = int(c.attrs.priority, -1);
        if (priority < 0 || map.colorIndex[priority]) continue;
        const color = { num: priority, name: c.attrs.name || '', css: css(c), order: priority };
        map.colors.push(color);
        map.colorIndex[priority] = color;
      }
      map.colors.sort((p, q) => p.order - q.order);
    }

    // Symbols, and for combined ones the list of their parts' numbers.
    let made = MADE_BASE;
    /** @type {Map<number, number[]>} */
    const combined = new Map();
    /** @type {Map<number, XNode>} */
    const combinedNodes = new Map();
    const symbols = map.symbols;
    const convert = (node, number) => {
      const a = node.attrs;
      const type = int(a.type);
      const base = {
        number,
        type: 0,
        status: yes(a.is_hidden) || yes(a.is_helper_symbol) ? 2 : 0,
        rotatable: false,
        name: a.name || '',
        code: a.code || '',
      };
      let body = null;
      if (type === 1) {
        const ps = node.child('point_symbol');
        if (!ps) return null;
        body = { type: SYM.POINT, rotatable: yes(ps.attrs.rotatable), elements: pointElements(ps, 0, 0, 0) };
      } else if (type === 2) {
        const ls = node.child('line_symbol');
        if (!ls) return null;
        body = { type: SYM.LINE, ...lineRecord(ls, 0) };
      } else if (type === 4) {
        const as = node.child('area_symbol');
        if (!as) return null;
        body = { type: SYM.AREA, ...areaRecord(as, 0) };
      } else if (type === 8) {
        const ts = node.child('text_symbol');
        if (!ts) return null;
        body = { type: SYM.TEXT, rotatable: true, ...textRecord(ts) };
      } else if (type === 16) {
        combinedNodes.set(number, node);
        return null;
      } else return null;
      const sym = Object.assign(base, body);
      symbols[number] = sym;
      return sym;
    };
    const symbolList = parts.find((k) => k.name === 'symbols');
    if (symbolList) {
      for (const s of symbolList.all('symbol')) {
        const id = int(s.attrs.id, -1);
        if (id < 0 || id >= MADE_BASE || symbols[id] || combinedNodes.has(id)) continue;
        convert(s, id);
      }
    }
    // Parts of combined symbols: numbers of shared symbols, or private ones made here.
    const partsOf = (number, seen, depth) => {
      if (combined.has(number)) return combined.get(number);
      const node = combinedNodes.get(number);
      const out = [];
      if (!node || seen.has(number) || depth > MAX_DEPTH) return out;
      seen.add(number);
      const cs = node.child('combined_symbol');
      const hidden = yes(node.attrs.is_hidden) || yes(node.attrs.is_helper_symbol);
      for (const p of cs ? cs.all('part') : []) {
        if (yes(p.attrs.private)) {
          const inner = p.child('symbol');
          if (!inner) continue;
          const n = made++;
          if (int(inner.attrs.type) === 16) {
            combinedNodes.set(n, inner);
            out.push(...partsOf(n, seen, depth + 1));
            continue;
          }
          const sym = convert(inner, n);
          if (sym) {
            if (hidden) sym.status = 2;
            out.push(n);
          }
        } else {
          const id = int(p.attrs.symbol, -1);
          if (combinedNodes.has(id)) out.push(...partsOf(id, seen, depth + 1));
          else if (symbols[id]) out.push(id);
        }
      }
      combined.set(number, out);
      return out;
    };
    for (const number of [...combinedNodes.keys()]) partsOf(number, new Set(), 0);

    // Text symbols take their alignment per object in this format: one made
    // symbol per text symbol and alignment.
    const aligned = new Map();
    const alignedSymbol = (number, h, v) => {
      const align = (h === 1 ? 1 : h === 2 ? 2 : 0) | (v === 1 ? 8 : v === 2 ? 4 : 0);
      if (align === 0) return number;
      const key = number + ':' + align;
      let n = aligned.get(key);
      if (n === undefined) {
        n = made++;
        symbols[n] = { ...symbols[number], number: n, align };
        aligned.set(key, n);
      }
      return n;
    };

    let bad = 0;
    let far = 0;
    let orphans = 0;
    const x0s = [];
    const y0s = [];
    const x1s = [];
    const y1s = [];
    const add = (symbol, type, angle, text, items) => {
      const box = boxOf(items);
      map.objects.push(new OmapObject(symbol, type, angle, text, items, box));
      x0s.push(box[0]);
      y0s.push(box[1]);
      x1s.push(box[2]);
      y1s.push(box[3]);
    };
    let count = 0;
    const partList = parts.find((k) => k.name === 'parts');
    for (const part of partList ? partList.all('part') : []) {
      const objects = part.child('objects');
      if (!objects) continue;
      for (const o of objects.kids) {
        // The last object of a cut file may lack coordinates or its text.
        if (o.name !== 'object' || o.open) continue;
        if (++count % OBJECT_SLICE === 0) yield;
        const oa = o.attrs;
        const type = int(oa.type, -1);
        const number = int(oa.symbol, -1);
        const raw = rawCoords(o.child('coords'));
        if (!raw || !raw.length || (type !== 0 && type !== 1 && type !== 4)) {
          bad++;
          continue;
        }
        if (!sane(raw)) {
          far++;
          continue;
        }
        const isCombined = combined.has(number);
        const sym = symbols[number];
        if (!sym && !isCombined) {
          orphans++;
          continue;
        }
        const angle = (num(oa.rotation) * 180) / Math.PI;
        if (type === 0) {
          if (!sym || sym.type !== SYM.POINT) {
            bad++;
            continue;
          }
          add(number, OBJ.POINT, sym.rotatable ? angle : 0, '', toCoords(raw.slice(0, 3)));
        } else if (type === 1) {
          const items = toCoords(raw);
          const pattern = o.child('pattern');
          const patternAngle = pattern ? (num(pattern.attrs.rotation) * 180) / Math.PI : 0;
          const list = isCombined ? combined.get(number) : [number];
          for (const n of list) {
            const s = symbols[n];
            if (s.type === SYM.LINE) add(n, OBJ.LINE, 0, '', items);
            else if (s.type === SYM.AREA) add(n, OBJ.AREA, patternAngle, '', items);
          }
        } else {
          if (!sym || sym.type !== SYM.TEXT) {
            bad++;
            continue;
          }
          const textNode = o.child('text');
          const text = textNode ? textNode.text : '';
          const n = alignedSymbol(number, int(oa.h_align), int(oa.v_align));
          const size = o.child('size');
          const x = raw[0];
          const y = raw[1];
          let w = 0;
          let h = 0;
          if (size) {
            w = num(size.attrs.width);
            h = num(size.attrs.height);
          } else if (raw.length >= 6) {
            w = raw[3];
            h = raw[4];
          }
          if (w > 0 && h > 0) {
            // A box text: its anchor is the box's centre.
            const corners = toCoords([x - w / 2, y + h / 2, 0, x + w / 2, y - h / 2, 0]);
            add(n, OBJ.FTEXT, angle, text, corners);
          } else {
            add(n, OBJ.TEXT, angle, text, toCoords([x, y, 0]));
          }
        }
      }
    }
    if (bad) map.warnings.push(MSG.badObjects(bad));
    if (far) map.warnings.push(MSG.farObjects(far));
    const symbolCount = Object.keys(symbols).length;
    if (orphans && symbolCount === 0) map.warnings.push(MSG.noSymbols);
    else if (orphans) map.warnings.push(MSG.orphans(orphans));
    map.damaged = cut || (orphans > 0 && symbolCount === 0) || orphans * 2 > map.objects.length + orphans;

    if (x0s.length) {
      const s = x0s.length > 200 ? 0.002 : 0;
      map.bounds = [at(x0s, s), at(y0s, s), at(x1s, 1 - s), at(y1s, 1 - s)];
    } else {
      map.bounds = DEFAULT_BOUNDS.slice();
    }
    return map;
  }

  function parseOmap(buffer) {
    const steps = parseSteps(buffer);
    for (;;) {
      const r = steps.next();
      if (r.done) return r.value;
    }
  }

  const NOmap = { parseOmap, parseSteps, isOmap, OmapError, MSG };
  if (typeof module === 'object' && module.exports) module.exports = NOmap;
  else root.NOmap = NOmap;
})(globalThis);
