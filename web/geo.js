// Georeferencing: what an OCAD map says about where it lies on the earth, and conversions
// between map units (1/100 mm on paper, y up), projected grid metres and WGS84 latitude and
// longitude. The grid's projection maths comes from proj4 (web/vendor/proj4.js): the page loads it
// with a script tag, Node requires the same file.
(function (root) {
  'use strict';

  // The path sits in a variable so that the JSDoc type check leaves the minified library alone.
  const PROJ4_FILE = './vendor/proj4.js';
  /** @type {any} */
  const proj4 =
    typeof module === 'object' && module.exports && typeof require === 'function'
      ? require(PROJ4_FILE)
      : /** @type {any} */ (root).proj4;

  // Datum shifts to WGS84. ETRS89 (EUREF-FIN, SWEREF 99) and GDA2020 stay within a metre of WGS84,
  // well below what a control on a paper map can tell. CH1903/CH1903+ to ETRS89 is a pure
  // translation, exact for CH1903+ and good to about a metre for the old CH1903.
  const GRS80 = '+ellps=GRS80 +towgs84=0,0,0,0,0,0,0 +units=m +no_defs';
  const SWISS =
    '+proj=somerc +lat_0=46.9524055555556 +lon_0=7.43958333333333 +k_0=1 +ellps=bessel ' +
    '+towgs84=674.374,15.056,405.346,0,0,0,0 +units=m +no_defs';

  // OCAD keeps the grid as one number: the grid (thousands) and its zone. Only grids whose
  // meaning is known for certain are listed; any other number leaves the map without positions
  // rather than with wrong ones.
  /** @type {Map<number, {name: string, epsg: number, proj: string}>} */
  const SYSTEMS = new Map();
  for (let zone = 1; zone <= 60; zone++) {
    SYSTEMS.set(2000 + zone, {
      name: `WGS84 / UTM-vyöhyke ${zone}N`,
      epsg: 32600 + zone,
      proj: `+proj=utm +zone=${zone} +datum=WGS84 +units=m +no_defs`,
    });
  }
  SYSTEMS.set(6005, { name: 'ETRS-TM35FIN', epsg: 3067, proj: `+proj=utm +zone=35 ${GRS80}` });
  SYSTEMS.set(13002, { name: 'SWEREF 99 TM', epsg: 3006, proj: `+proj=utm +zone=33 ${GRS80}` });
  SYSTEMS.set(14001, {
    name: 'CH1903 / LV03 (Sveitsi)',
    epsg: 21781,
    proj: `${SWISS} +x_0=600000 +y_0=200000`,
  });
  SYSTEMS.set(14002, {
    name: 'CH1903+ / LV95 (Sveitsi)',
    epsg: 2056,
    proj: `${SWISS} +x_0=2600000 +y_0=1200000`,
  });
  SYSTEMS.set(63005, { name: 'ETRS89 / UTM-vyöhyke 32N', epsg: 25832, proj: `+proj=utm +zone=32 ${GRS80}` });
  // Australia's GDA2020 / MGA zones 49–56, south of the equator.
  for (let zone = 49; zone <= 56; zone++) {
    SYSTEMS.set(20016 + zone - 49, {
      name: `GDA2020 / MGA-vyöhyke ${zone}`,
      epsg: 7800 + zone,
      proj: `+proj=utm +zone=${zone} +south ${GRS80}`,
    });
  }
  // Systems an OpenOrienteering Mapper map may name by EPSG number beyond those above.
  /** @type {Map<number, {name: string, epsg: number, proj: string}>} */
  const MORE_EPSG = new Map([
    [
      2180,
      {
        name: 'ETRS89 / Poland CS92',
        epsg: 2180,
        proj: `+proj=tmerc +lat_0=0 +lon_0=19 +k=0.9993 +x_0=500000 +y_0=-5300000 ${GRS80}`,
      },
    ],
  ]);

  // The grid number OCAD writes for a map on plain paper coordinates.
  const NO_GRID = 1000;

  const MSG = {
    none: 'Kartalla ei ole koordinaatistoa',
    unknown: 'tuntematon koordinaatisto',
    system: (g) => `Koordinaatisto: ${g.name}` + (g.epsg ? ` (EPSG:${g.epsg})` : ''),
    unknownLine: (g) => `Koordinaatisto: ${MSG.unknown}` + (g.code ? ` (OCAD-koodi ${g.code})` : ''),
    noMap: 'Avaa ensin taustakartta, jossa on koordinaatisto: rasteille ei saada maantieteellisiä sijainteja.',
    noPositions: 'Kartalla ei ole koordinaatistoa, joten rasteille ei saada maantieteellisiä sijainteja.',
    unknownPositions: (g) =>
      `Kartan koordinaatisto on tuntematon` +
      (g.code ? ` (OCAD-koodi ${g.code})` : '') +
      ', joten rasteille ei saada maantieteellisiä sijainteja.',
  };

  class GeoError extends Error {}

  /**
   * @typedef {object} Georef
   * @property {'ok'|'none'|'unknown'} state
   * @property {string} code  the map's grid number as written, '' when there is none
   * @property {string} name  Finnish name of the system ('' unless state is 'ok')
   * @property {number} epsg
   * @property {string} proj
   * @property {number} x0  grid easting of the map's origin, metres
   * @property {number} y0  grid northing of the map's origin, metres
   * @property {number} angle  degrees the map's up direction is turned clockwise from grid north
   * @property {number} scale
   * @property {boolean} realWorld  whether OCAD shows grid coordinates for the map
   * @property {number} [factor]  grid distance per ground distance (1 when not given)
   */

  function num(text) {
    if (text === undefined || text === null || String(text).trim() === '') return NaN;
    return Number(text);
  }

  /**
   * The georeference a parsed map record carries in its scale parameters.
   * @param {any} map  a record from OCD.parseOcd (or null)
   * @returns {Georef}
   */
  function fromMap(map) {
    if (map && map.georef) return fromOmap(map);
    const f = (map && map.scaleParams) || {};
    const code = String(f.i === undefined ? '' : f.i).trim();
    // A file without a scale has only a stand-in one, which would put every control in a wrong place.
    const known = map && map.scaleKnown !== false ? Number(map.scale) : 0;
    const scale = num(f.m) > 0 ? num(f.m) : known > 0 ? known : 0;
    /** @type {Georef} */
    const g = {
      state: 'none',
      code,
      name: '',
      epsg: 0,
      proj: '',
      x0: num(f.x),
      y0: num(f.y),
      angle: Number.isFinite(num(f.a)) ? num(f.a) : 0,
      scale,
      realWorld: String(f.r).trim() === '1',
    };
    const id = code === '' ? NaN : Number(code);
    // Newer files may also give the EPSG number. It is only taken when there is no grid number at
    // all and it names a system listed here; a grid number always decides.
    const epsg = num(f.e);
    let sys = Number.isInteger(id) ? SYSTEMS.get(id) : undefined;
    if (code === '' && Number.isInteger(epsg) && epsg > 0) {
      sys = [...SYSTEMS.values()].find((s) => s.epsg === epsg);
    }
    if (sys) {
      // OCAD leaves both offsets at 0 until the map is placed on the grid: a grid chosen but never
      // used must not put the controls at the grid's origin.
      const unplaced = !Number.isFinite(g.x0) || !Number.isFinite(g.y0) || (g.x0 === 0 && g.y0 === 0);
      if (unplaced || !(scale > 0)) {
        g.state = 'unknown';
        return g;
      }
      g.state = 'ok';
      g.name = sys.name;
      g.epsg = sys.epsg;
      g.proj = sys.proj;
      return g;
    }
    g.state = code === '' || id === NO_GRID || id === 0 ? 'none' : 'unknown';
    return g;
  }

  // The grid system a map's projection names: by an EPSG or UTM code, or by
  // its PROJ text; null when none is known.
  function systemOfCrs(crs) {
    const id = String(crs.crsId).toUpperCase();
    const param = crs.crsParam;
    const init = /^\+init=epsg:(\d+)\s*$/i.exec(crs.crsDefinition);
    const epsg = id === 'EPSG' && /^\d+$/.test(param) ? Number(param) : init ? Number(init[1]) : 0;
    if (epsg) return [...SYSTEMS.values()].find((s) => s.epsg === epsg) || MORE_EPSG.get(epsg) || null;
    const utm = id === 'UTM' ? /^(\d{1,2})\s*([NS]?)$/i.exec(param) : null;
    if (utm && Number(utm[1]) >= 1 && Number(utm[1]) <= 60) {
      const zone = Number(utm[1]);
      const south = utm[2].toUpperCase() === 'S';
      return {
        name: `WGS84 / UTM-vyöhyke ${zone}${south ? 'S' : 'N'}`,
        epsg: (south ? 32700 : 32600) + zone,
        proj: `+proj=utm +zone=${zone}${south ? ' +south' : ''} +datum=WGS84 +units=m +no_defs`,
      };
    }
    // A projection written out in full is taken as it stands, when proj4 can read it.
    if (/^\+proj=(?!longlat|latlong)/.test(crs.crsDefinition) && proj4) {
      try {
        proj4(crs.crsDefinition, 'WGS84');
        return { name: crs.crsDefinition, epsg: 0, proj: crs.crsDefinition };
      } catch {
        return null;
      }
    }
    return null;
  }

  // The georeference of an OpenOrienteering Mapper map: a reference point known both on the map
  // and on the grid, the grivation (map north turned clockwise from grid north) and the grid's
  // scale factor.
  function fromOmap(map) {
    const r = map.georef;
    const scale = map.scaleKnown !== false && map.scale > 0 ? Number(map.scale) : 0;
    /** @type {Georef} */
    const g = {
      state: 'none',
      code: '',
      name: '',
      epsg: 0,
      proj: '',
      x0: NaN,
      y0: NaN,
      angle: Number.isFinite(r.grivation) ? r.grivation : 0,
      scale,
      realWorld: false,
      factor: r.factor > 0 ? r.factor : 1,
    };
    const id = String(r.crsId || '');
    if (id === '' || id === 'Local') return g;
    const sys = systemOfCrs(r);
    const [e, n] = r.gridRef;
    if (!sys || !(scale > 0) || !Number.isFinite(e) || !Number.isFinite(n)) {
      g.state = 'unknown';
      return g;
    }
    const a = (g.angle * Math.PI) / 180;
    const s = metresPerUnit(g);
    const [x, y] = r.mapRef;
    g.x0 = e - s * (x * Math.cos(a) + y * Math.sin(a));
    g.y0 = n - s * (-x * Math.sin(a) + y * Math.cos(a));
    g.state = 'ok';
    g.name = sys.name;
    g.epsg = sys.epsg;
    g.proj = sys.proj;
    g.realWorld = true;
    return g;
  }

  /** The map dialog's line about the system. */
  function describe(g) {
    if (!g || g.state === 'none') return MSG.none;
    if (g.state === 'unknown') return MSG.unknownLine(g);
    return MSG.system(g);
  }

  /** Throws the Finnish reason when the georeference gives no positions. */
  function require_(g) {
    if (!g) throw new GeoError(MSG.noMap);
    if (g.state === 'none') throw new GeoError(MSG.noPositions);
    if (g.state !== 'ok') throw new GeoError(MSG.unknownPositions(g));
    return g;
  }

  // One map unit is 1/100 mm on paper.
  const metresPerUnit = (g) => (g.scale * (g.factor > 0 ? g.factor : 1)) / 100000;

  /** Map units → grid metres [easting, northing]. */
  function toProjected(g, x, y) {
    require_(g);
    const a = (g.angle * Math.PI) / 180;
    const s = metresPerUnit(g);
    // The map's up direction points `angle` degrees clockwise from grid north.
    return [g.x0 + s * (x * Math.cos(a) + y * Math.sin(a)), g.y0 + s * (-x * Math.sin(a) + y * Math.cos(a))];
  }

  /** Grid metres → map units [x, y]. */
  function fromProjected(g, e, n) {
    require_(g);
    const a = (g.angle * Math.PI) / 180;
    const s = metresPerUnit(g);
    const dx = (e - g.x0) / s;
    const dy = (n - g.y0) / s;
    return [dx * Math.cos(a) - dy * Math.sin(a), dx * Math.sin(a) + dy * Math.cos(a)];
  }

  const converters = new Map();
  function converter(g) {
    let c = converters.get(g.proj);
    if (!c) {
      if (!proj4) throw new GeoError('Koordinaattimuunnokset eivät ole käytettävissä.');
      c = proj4(g.proj, 'WGS84');
      converters.set(g.proj, c);
    }
    return c;
  }

  /** Map units → WGS84 { lat, lng } in degrees. */
  function toLatLng(g, x, y) {
    const [e, n] = toProjected(g, x, y);
    const [lng, lat] = converter(g).forward([e, n]);
    return { lat, lng };
  }

  /** WGS84 degrees → map units [x, y]. */
  function fromLatLng(g, lat, lng) {
    require_(g);
    const [e, n] = converter(g).inverse([lng, lat]);
    return fromProjected(g, e, n);
  }

  /**
   * A function from map units to { lat, lng }, or null when the map gives no positions.
   * @returns {((x: number, y: number) => {lat: number, lng: number}) | null}
   */
  function positioner(g) {
    if (!g || g.state !== 'ok') return null;
    return (x, y) => toLatLng(g, x, y);
  }

  const NGeo = {
    SYSTEMS,
    MSG,
    GeoError,
    fromMap,
    describe,
    check: require_,
    toProjected,
    fromProjected,
    toLatLng,
    fromLatLng,
    positioner,
  };
  if (typeof module === 'object' && module.exports) module.exports = NGeo;
  else root.NGeo = NGeo;
})(globalThis);
