#!/usr/bin/env node
// Builds web/symbols.js, the table of control description symbols, from a
// BSD-licensed XML collection of symbol drawings (symbols.xml). Only the point
// data of the drawings is taken from the XML; ids, kinds, order and names are
// this table's own. Run again whenever the table or the drawings change:
//
//   node scripts/convert-symbols.js [path/to/symbols.xml] [out.js]
//
// Symbol units: box -100..100 on both axes, y up; wide symbols -800..800 across.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { DOMParser } = require('@xmldom/xmldom');

const ROOT = path.resolve(__dirname, '..');
const DEFAULT_XML = path.resolve(ROOT, '..', 'shared', 'refdata', 'symbols', 'symbols.xml');
const DEFAULT_OUT = path.join(ROOT, 'web', 'symbols.js');

const DIRS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];
const DIR_FI = ['Pohjois', 'Koillis', 'Itä', 'Kaakkois', 'Etelä', 'Lounais', 'Länsi', 'Luoteis'];
const DIR_EN = ['North', 'North-east', 'East', 'South-east', 'South', 'South-west', 'West', 'North-west'];

// [id, kind, Finnish name, English name], in the order the picker shows them.
const TABLE = [
  ['start', 'A', 'Lähtö', 'Start'],
  ['0.1N', 'C', 'Pohjoinen', 'Northern'],
  ['0.2NE', 'C', 'Koillinen', 'North-eastern'],
  ['0.1E', 'C', 'Itäinen', 'Eastern'],
  ['0.2SE', 'C', 'Kaakkoinen', 'South-eastern'],
  ['0.1S', 'C', 'Eteläinen', 'Southern'],
  ['0.2SW', 'C', 'Lounainen', 'South-western'],
  ['0.1W', 'C', 'Läntinen', 'Western'],
  ['0.2NW', 'C', 'Luoteinen', 'North-western'],
  ['0.3', 'C', 'Ylempi', 'Upper'],
  ['0.4', 'C', 'Alempi', 'Lower'],
  ['0.5', 'C', 'Keskimmäinen', 'Middle'],
  ['1.1', 'D', 'Tasanne', 'Terrace'],
  ['1.2', 'D', 'Nenä', 'Spur'],
  ['1.3', 'D', 'Notko', 'Re-entrant'],
  ['1.4', 'D', 'Irtomaarinne', 'Earth bank'],
  ['1.5', 'D', 'Kaivanto', 'Quarry'],
  ['1.6', 'D', 'Maavalli', 'Earth wall'],
  ['1.7', 'D', 'Uurre', 'Erosion gully'],
  ['1.8', 'D', 'Kuiva pieni uoma', 'Small erosion gully'],
  ['1.9', 'D', 'Kukkula', 'Hill'],
  ['1.10', 'D', 'Kumpare', 'Knoll'],
  ['1.11', 'D', 'Satula', 'Saddle'],
  ['1.12', 'D', 'Suppa', 'Depression'],
  ['1.13', 'D', 'Pieni suppa', 'Small depression'],
  ['1.14', 'D', 'Kuoppa', 'Pit'],
  ['1.15', 'D', 'Pienimuotoinen alue', 'Broken ground'],
  ['1.16', 'D', 'Muurahaispesä (tai termiittikeko)', 'Ant hill (termite mound)'],
  ['2.1', 'D', 'Jyrkänne', 'Cliff'],
  ['2.2', 'D', 'Kivipilari', 'Rock pillar'],
  ['2.3', 'D', 'Luola', 'Cave'],
  ['2.4', 'D', 'Kivi', 'Boulder'],
  ['2.5', 'D', 'Louhikko', 'Boulder field'],
  ['2.6', 'D', 'Kiviryhmä', 'Boulder cluster'],
  ['2.7', 'D', 'Kivikko', 'Stony ground'],
  ['2.8', 'D', 'Avokallio', 'Bare rock'],
  ['2.9', 'D', 'Sola', 'Narrow passage'],
  ['2.10', 'D', 'Juoksuhauta', 'Trench'],
  ['3.1', 'D', 'Vesialue', 'Lake'],
  ['3.2', 'D', 'Lammikko', 'Pond'],
  ['3.3', 'D', 'Vesikuoppa', 'Waterhole'],
  ['3.4', 'D', 'Joki, puro, oja', 'River, stream, ditch'],
  ['3.5', 'D', 'Epäselvä oja', 'Minor water channel'],
  ['3.6', 'D', 'Suojuotti', 'Narrow marsh'],
  ['3.7', 'D', 'Suo', 'Marsh'],
  ['3.8', 'D', 'Kovan maan alue suolla', 'Firm ground in marsh'],
  ['3.9', 'D', 'Kaivo', 'Well'],
  ['3.10', 'D', 'Lähde', 'Spring'],
  ['3.11', 'D', 'Vesisäiliö', 'Water tank'],
  ['4.1', 'D', 'Avoin alue', 'Open land'],
  ['4.2', 'D', 'Puoliavoin alue', 'Semi-open land'],
  ['4.3', 'D', 'Metsän kulma', 'Forest corner'],
  ['4.4', 'D', 'Aukko', 'Clearing'],
  ['4.5', 'D', 'Tiheikkö', 'Thicket'],
  ['4.6', 'D', 'Tiheikkökaistale', 'Linear thicket'],
  ['4.7', 'D', 'Selvä kuvioraja', 'Vegetation boundary'],
  ['4.8', 'D', 'Puuryhmä', 'Copse'],
  ['4.9', 'D', 'Huomattava puu', 'Distinctive tree'],
  ['4.10', 'D', 'Kanto, juurakko', 'Tree stump, root stock'],
  ['5.1', 'D', 'Tie', 'Road'],
  ['5.2', 'D', 'Polku', 'Track, path'],
  ['5.3', 'D', 'Linja', 'Ride'],
  ['5.4', 'D', 'Silta', 'Bridge'],
  ['5.5', 'D', 'Sähkölinja', 'Power line'],
  ['5.6', 'D', 'Sähkölinjan pylväs', 'Power line pylon'],
  ['5.7', 'D', 'Tunneli', 'Tunnel'],
  ['5.8', 'D', 'Kiviaita', 'Stone wall'],
  ['5.9', 'D', 'Aita', 'Fence'],
  ['5.10', 'D', 'Portti, ylityspaikka', 'Crossing point'],
  ['5.11', 'D', 'Rakennus', 'Building'],
  ['5.12', 'D', 'Kenttä', 'Paved area'],
  ['5.13', 'D', 'Raunio', 'Ruin'],
  ['5.14', 'D', 'Putkilinja', 'Pipeline'],
  ['5.15', 'D', 'Torni', 'Tower'],
  ['5.16', 'D', 'Metsästyslava', 'Shooting platform'],
  ['5.17', 'D', 'Rajapyykki', 'Boundary stone, cairn'],
  ['5.18', 'D', 'Ruokintateline', 'Fodder rack'],
  ['5.19', 'D', 'Miilun pohja, tekotasanne', 'Charcoal burning ground'],
  ['5.20', 'D', 'Monumentti, patsas', 'Monument, statue'],
  ['5.23', 'D', 'Käytävä läpi talon', 'Building pass-through'],
  ['5.24', 'D', 'Portaat', 'Stairway'],
  ['5.25', 'D', 'Kukkapenkki / kielletty alue', 'Flower bed, out-of-bounds area'],
  ['5.26', 'D', 'Rautatie', 'Railway'],
  ['6.1', 'D', 'Erikoiskohde', 'Special item'],
  ['6.2', 'D', 'Erikoiskohde', 'Special item'],
  ['8.1', 'E', 'Matala', 'Low'],
  ['8.2', 'E', 'Laakea', 'Shallow'],
  ['8.3', 'E', 'Syvä', 'Deep'],
  ['8.4', 'E', 'Umpeenkasvanut', 'Overgrown'],
  ['8.5', 'E', 'Avoin', 'Open'],
  ['8.6', 'E', 'Louhikkoinen, kivinen', 'Rocky, stony'],
  ['8.7', 'E', 'Soinen', 'Marshy'],
  ['8.8', 'E', 'Hietikkoinen', 'Sandy'],
  ['8.9', 'E', 'Havupuu, havupensas', 'Needle leaved'],
  ['8.10', 'E', 'Lehtipuu, lehtipensas', 'Broad leaved'],
  ['8.11', 'E', 'Sortunut', 'Ruined'],
  ['10.1', 'F', 'Risteys', 'Crossing'],
  ['10.1single', 'F', 'Risteys (kaksi samanlaista kohdetta)', 'Crossing (two identical features)'],
  ['10.2', 'F', 'Haara', 'Junction'],
  ['10.2single', 'F', 'Haara (kaksi samanlaista kohdetta)', 'Junction (two identical features)'],
  ['11.7', 'F', 'Mutka', 'Bend'],
  ['9.1high', 'F', 'Kohteen korkeus', 'Height of feature'],
  ['9.1deep', 'F', 'Kohteen syvyys', 'Depth of feature'],
  ['9.2', 'F', 'Laajuus', 'Size of feature'],
  ['9.3high', 'F', 'Korkeus rinteessä', 'Height on slope'],
  ['9.3deep', 'F', 'Syvyys rinteessä', 'Depth on slope'],
  ['9.4', 'F', 'Kohteiden korkeudet', 'Heights of two features'],
  ...directional('11.1', 'sivu', 'side'),
  ...directional('11.2', 'reuna', 'edge'),
  ...directional('11.3', 'osa', 'part'),
  ...directional('11.4', 'kulma (sisäpuolella)', 'corner (inside)'),
  ...directional('11.5', 'kulma (ulkopuolella)', 'corner (outside)'),
  ...directional('11.6', 'kärki', 'tip'),
  ...directional('11.8', 'pää', 'end'),
  ...directional('11.14', 'juuri', 'foot'),
  ['11.9', 'G', 'Yläosa (ylhäällä)', 'Upper part'],
  ['11.10', 'G', 'Alaosa (alhaalla)', 'Lower part'],
  ['11.11', 'G', 'Päällä', 'Top'],
  ['11.12', 'G', 'Alla', 'Beneath'],
  ['11.13', 'G', 'Juuri (ei suuntaa)', 'Foot (no direction)'],
  ['11.15', 'G', 'Välissä', 'Between'],
  ['11.15single', 'G', 'Välissä (kaksi samanlaista kohdetta)', 'Between (two identical features)'],
  ['12.1', 'H', 'Ensiapu', 'First aid post'],
  ['12.2', 'H', 'Juoma', 'Refreshment point'],
  ['12.4', 'H', 'Miehitetty rasti', 'Manned control'],
  ['13.1', 'W', 'Seuraa viitoitusta rastilta eteenpäin', 'Follow the taped route from the control'],
  ['13.2', 'W', 'Seuraa viitoitusta seuraavalle rastille', 'Follow the taped route to the next control'],
  ['13.5', 'W', 'Seuraa viitoitusta kartanvaihtopaikalle', 'Follow the taped route to the map exchange'],
  [
    '13.3',
    'X',
    'Pakollinen ylitys/alituspaikka tai pakolliset ylitys/alituspaikat',
    'Mandatory crossing point or points',
  ],
  ['13.4', 'X', 'Pakollinen reitti läpi kielletyn alueen', 'Mandatory passage through out-of-bounds area'],
  ['13.5control', 'Y', 'Kartanvaihto rastilla', 'Map exchange at the control'],
  ['15.6', 'Y', 'Kartan kääntö', 'Map flip'],
  ['13.6', 'V', 'Kartan jakopiste', 'Map issue point'],
  ['14.1', 'Z', 'Seuraa rastilta lähtevää viitoitusta maaliin', 'Follow the tapes from the last control to the finish'],
  [
    '14.2',
    'Z',
    'Suunnista kokoavalle viitoitukselle, seuraa viitoitusta maaliin',
    'Navigate to the funnel, then follow the tapes to the finish',
  ],
  ['14.3', 'Z', 'Suunnista maaliin (ei viitoitusta)', 'Navigate to the finish (no tapes)'],
];

function directional(num, fi, en) {
  return DIRS.map((d, i) => [num + d, 'G', DIR_FI[i] + fi, DIR_EN[i] + ' ' + en]);
}

// Symbols whose cell stays blank: the feature's size or the "two identical
// features" form is written as text by the course setter, not drawn.
const EMPTY = ['10.1single', '10.2single', '9.1high', '9.1deep', '9.2', '9.3high', '9.3deep', '9.4', '11.15single'];

// Families drawn once, for north, and turned clockwise for the other directions.
const TURNED_FAMILIES = ['11.1', '11.2', '11.3'];

// Drawings fixed here rather than taken from the XML: the knoll is a single
// dot, and two symbols have no drawing in the collection.
const OWN = {
  '1.10': [{ k: 'fc', p: [[0, 0]], r: 30 }],
  // Railway: two rails and their sleepers, running diagonally like the other
  // linear features (road, power line), so that it does not read as an earth wall.
  5.26: railway(),
  // Map flip: the sheet's face (outline) and back (filled), an arrow turning
  // from one to the other.
  15.6: [
    {
      k: 'pg',
      p: [
        [-230, -65],
        [-230, 65],
        [-150, 65],
        [-150, -65],
      ],
      w: 12.5,
      sharp: true,
    },
    {
      k: 'fp',
      p: [
        [150, -65],
        [150, 65],
        [230, 65],
        [230, -65],
      ],
    },
    {
      k: 'b',
      p: [
        [-130, 40],
        [-60, 100],
        [60, 100],
        [130, 40],
      ],
      w: 12.5,
    },
    {
      k: 'l',
      p: [
        [90.2, 43.9],
        [130, 40],
        [120.1, 78.8],
      ],
      w: 12.5,
      flat: false,
      sharp: true,
    },
  ],
};

function railway() {
  const r2 = (v) => Math.round(v * 100) / 100;
  const along = (t) => [t / Math.SQRT2, t / Math.SQRT2];
  const across = (o) => [-o / Math.SQRT2, o / Math.SQRT2];
  const at = (t, o) => [r2(along(t)[0] + across(o)[0]), r2(along(t)[1] + across(o)[1])];
  const line = (a, b) => ({ k: 'l', p: [a, b], w: 10, flat: true, sharp: false });
  const d = [line(at(-90, 14), at(90, 14)), line(at(-90, -14), at(90, -14))];
  for (const t of [-60, -30, 0, 30, 60]) d.push(line(at(t, -28), at(t, 28)));
  return d;
}

function num(v) {
  // Point data has stray float noise such as 9.301504E-07; four decimals keep the shapes.
  const r = Math.round(Number(v) * 10000) / 10000;
  return Object.is(r, -0) ? 0 : r;
}

function points(el) {
  const out = [];
  for (const p of Array.from(el.getElementsByTagName('point'))) {
    out.push([num(p.getAttribute('x')), num(p.getAttribute('y'))]);
  }
  return out;
}

function elementOf(el) {
  const w = () => num(el.getAttribute('thickness'));
  const r = () => num(el.getAttribute('radius'));
  const sharp = el.getAttribute('corners') === 'sharp';
  switch (el.tagName) {
    case 'lines':
      return { k: 'l', p: points(el), w: w(), flat: el.getAttribute('ends') === 'flat', sharp };
    case 'polygon':
      return { k: 'pg', p: points(el), w: w(), sharp };
    case 'filled-polygon':
      return { k: 'fp', p: points(el) };
    case 'beziers':
      return { k: 'b', p: points(el), w: w() };
    case 'filled-beziers':
      return { k: 'fb', p: points(el) };
    case 'circle':
      return { k: 'c', p: points(el), r: r(), w: w() };
    case 'filled-circle':
      return { k: 'fc', p: points(el), r: r() };
    default:
      return null;
  }
}

// Drawings by id; where an id has a 2004 and a 2018 variant, the 2018 one wins.
function readDrawings(xmlText) {
  const doc = new DOMParser().parseFromString(xmlText, 'text/xml');
  const found = new Map();
  for (const s of Array.from(doc.getElementsByTagName('symbol'))) {
    const id = s.getAttribute('id');
    if (!id) continue;
    const standard = s.getAttribute('standard');
    const had = found.get(id);
    if (had && had.standard === '2018') continue;
    if (had && standard !== '2018') continue;
    const d = [];
    for (const child of Array.from(s.childNodes)) {
      if (child.nodeType !== 1) continue;
      const e = elementOf(child);
      if (e) d.push(e);
    }
    found.set(id, { standard, d });
  }
  return found;
}

// Clockwise turn about (0, 0) in y-up symbol units.
function turn(d, degrees) {
  const a = (degrees * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  const r3 = (v) => {
    const x = Math.round(v * 1000) / 1000;
    return Object.is(x, -0) ? 0 : x;
  };
  return d.map((e) => ({ ...e, p: e.p.map(([x, y]) => [r3(x * c + y * s), r3(-x * s + y * c)]) }));
}

function buildTable(drawings) {
  const out = [];
  for (const [id, kind, fi, en] of TABLE) {
    let d;
    if (EMPTY.includes(id)) d = [];
    else if (OWN[id]) d = OWN[id];
    else {
      const fam = TURNED_FAMILIES.find((f) => id.startsWith(f) && DIRS.includes(id.slice(f.length)));
      if (fam) {
        const north = drawings.get(fam + 'N');
        if (!north) throw new Error('drawing missing: ' + fam + 'N');
        d = turn(north.d, DIRS.indexOf(id.slice(fam.length)) * 45);
      } else {
        const got = drawings.get(id);
        if (!got) throw new Error('drawing missing: ' + id);
        d = got.d;
      }
    }
    out.push({ id, kind, fi, en, d });
  }
  return out;
}

function render(table) {
  const lines = table.map((s) => '    ' + JSON.stringify(s) + ',');
  return [
    '// Control description symbols: id, column kind, Finnish and English name and drawing.',
    '// Generated by scripts/convert-symbols.js; edit the script, not this file.',
    '// The drawings are converted from a symbol collection that is',
    '// Copyright 2006-2026 Peter Golde, under a three-clause BSD licence (see NOTICE.txt).',
    '(function (root) {',
    "  'use strict';",
    '  const NSYMBOLS = [',
    ...lines,
    '  ];',
    "  if (typeof module === 'object' && module.exports) module.exports = NSYMBOLS;",
    '  else root.NSYMBOLS = NSYMBOLS;',
    '})(globalThis);',
    '',
  ].join('\n');
}

function main(argv) {
  const xmlPath = argv[0] || DEFAULT_XML;
  const outPath = argv[1] || DEFAULT_OUT;
  const table = buildTable(readDrawings(fs.readFileSync(xmlPath, 'utf8')));
  const tmp = outPath + '.tmp';
  fs.writeFileSync(tmp, render(table));
  fs.renameSync(tmp, outPath);
  console.log(`${table.length} symbols -> ${path.relative(process.cwd(), outPath)}`);
}

if (require.main === module) main(process.argv.slice(2));

module.exports = { TABLE, EMPTY, readDrawings, buildTable, render, turn };
