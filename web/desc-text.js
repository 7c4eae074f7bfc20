// Written control descriptions: each description symbol as the words that stand for it in a
// written description, in Finnish and English, and a control's symbols joined into one line
// ("Pohjoinen matala notko, 2 m, itäsivu" / "Northern shallow re-entrant, 2 m, east side").
// Plain data and functions; runs under Node as well.
(function (root) {
  'use strict';

  // Feature words ([Finnish, English]) by symbol id, lower case as they stand inside a line.
  /** @type {Record<string, [string, string]>} */
  const WORDS = {
    start: ['lähtö', 'start'],
    // Which of several similar features.
    '0.1N': ['pohjoinen', 'northern'],
    '0.2NE': ['koillinen', 'north-eastern'],
    '0.1E': ['itäinen', 'eastern'],
    '0.2SE': ['kaakkoinen', 'south-eastern'],
    '0.1S': ['eteläinen', 'southern'],
    '0.2SW': ['lounainen', 'south-western'],
    '0.1W': ['läntinen', 'western'],
    '0.2NW': ['luoteinen', 'north-western'],
    0.3: ['ylempi', 'upper'],
    0.4: ['alempi', 'lower'],
    0.5: ['keskimmäinen', 'middle'],
    // Landforms.
    1.1: ['tasanne', 'terrace'],
    1.2: ['nenä', 'spur'],
    1.3: ['notko', 're-entrant'],
    1.4: ['maarinne', 'earth bank'],
    1.5: ['kaivanto', 'quarry'],
    1.6: ['maavalli', 'earth wall'],
    1.7: ['uurre', 'erosion gully'],
    1.8: ['pieni uurre', 'small erosion gully'],
    1.9: ['kukkula', 'hill'],
    '1.10': ['kumpare', 'knoll'],
    1.11: ['satula', 'saddle'],
    1.12: ['suppa', 'depression'],
    1.13: ['pieni suppa', 'small depression'],
    1.14: ['kuoppa', 'pit'],
    1.15: ['pienipiirteinen maasto', 'broken ground'],
    1.16: ['muurahaiskeko', 'ant hill'],
    // Rock and boulders.
    2.1: ['jyrkänne', 'cliff'],
    2.2: ['kivipilari', 'rock pillar'],
    2.3: ['luola', 'cave'],
    2.4: ['kivi', 'boulder'],
    2.5: ['louhikko', 'boulder field'],
    2.6: ['kiviryhmä', 'boulder cluster'],
    2.7: ['kivikko', 'stony ground'],
    2.8: ['avokallio', 'bare rock'],
    2.9: ['kapea sola', 'narrow passage'],
    '2.10': ['juoksuhauta', 'trench'],
    // Water and marsh.
    3.1: ['järvi', 'lake'],
    3.2: ['lampi', 'pond'],
    3.3: ['vesikuoppa', 'waterhole'],
    3.4: ['puro', 'stream'],
    3.5: ['noro', 'minor water channel'],
    3.6: ['kapea suo', 'narrow marsh'],
    3.7: ['suo', 'marsh'],
    3.8: ['kova maa suolla', 'firm ground in marsh'],
    3.9: ['kaivo', 'well'],
    '3.10': ['lähde', 'spring'],
    3.11: ['vesisäiliö', 'water tank'],
    // Vegetation.
    4.1: ['avoin alue', 'open land'],
    4.2: ['puoliavoin alue', 'semi-open land'],
    4.3: ['metsän kulma', 'forest corner'],
    4.4: ['aukea', 'clearing'],
    4.5: ['tiheikkö', 'thicket'],
    4.6: ['tiheikkökaista', 'linear thicket'],
    4.7: ['kasvillisuusraja', 'vegetation boundary'],
    4.8: ['puuryhmä', 'copse'],
    4.9: ['erottuva puu', 'distinctive tree'],
    '4.10': ['kanto', 'tree stump'],
    // Man-made features.
    5.1: ['tie', 'road'],
    5.2: ['polku', 'path'],
    5.3: ['ura', 'ride'],
    5.4: ['silta', 'bridge'],
    5.5: ['voimalinja', 'power line'],
    5.6: ['voimalinjan pylväs', 'power line pylon'],
    5.7: ['tunneli', 'tunnel'],
    5.8: ['kiviaita', 'stone wall'],
    5.9: ['aita', 'fence'],
    '5.10': ['ylityskohta', 'crossing point'],
    5.11: ['rakennus', 'building'],
    5.12: ['päällystetty alue', 'paved area'],
    5.13: ['raunio', 'ruin'],
    5.14: ['putkilinja', 'pipeline'],
    5.15: ['torni', 'tower'],
    5.16: ['ampumalava', 'shooting platform'],
    5.17: ['rajakivi', 'boundary stone'],
    5.18: ['ruokintateline', 'fodder rack'],
    5.19: ['hiilimiilun pohja', 'charcoal burning ground'],
    '5.20': ['muistomerkki', 'monument'],
    5.23: ['kulkuaukko rakennuksen läpi', 'passage through a building'],
    5.24: ['portaat', 'stairway'],
    5.25: ['kukkapenkki', 'flower bed'],
    5.26: ['rautatie', 'railway'],
    // Special features: the map shows which by its own mark.
    6.1: ['erikoiskohde (risti)', 'special feature (cross)'],
    6.2: ['erikoiskohde (rengas)', 'special feature (ring)'],
    // Appearance.
    8.1: ['matala', 'low'],
    8.2: ['laakea', 'shallow'],
    8.3: ['syvä', 'deep'],
    8.4: ['umpeenkasvanut', 'overgrown'],
    8.5: ['avoin', 'open'],
    8.6: ['kivinen', 'rocky'],
    8.7: ['soinen', 'marshy'],
    8.8: ['hiekkainen', 'sandy'],
    8.9: ['havupuinen', 'coniferous'],
    '8.10': ['lehtipuinen', 'deciduous'],
    8.11: ['sortunut', 'ruined'],
    // Dimensions and combinations, when no figures are written.
    '9.1high': ['korkea', 'high'],
    '9.1deep': ['syvä', 'deep'],
    9.2: ['koko', 'size'],
    '9.3high': ['korkeus rinteessä', 'height on slope'],
    '9.3deep': ['syvyys rinteessä', 'depth on slope'],
    9.4: ['kahden kohteen korkeudet', 'heights of two features'],
    10.1: ['risteys', 'crossing'],
    '10.1single': ['risteys', 'crossing'],
    10.2: ['haarauma', 'junction'],
    '10.2single': ['haarauma', 'junction'],
    11.7: ['mutka', 'bend'],
    // Where the control is, without a direction.
    11.9: ['yläosa', 'upper part'],
    '11.10': ['alaosa', 'lower part'],
    11.11: ['päällä', 'on top'],
    11.12: ['alla', 'beneath'],
    11.13: ['juurella', 'at the foot'],
    11.15: ['välissä', 'between'],
    '11.15single': ['välissä', 'between'],
    // Other information.
    12.1: ['ensiapu', 'first aid post'],
    12.2: ['juomapiste', 'refreshment point'],
    12.4: ['miehitetty rasti', 'manned control'],
    // Special instructions.
    13.1: ['seuraa viitoitusta rastilta', 'follow the tapes from the control'],
    13.2: ['seuraa viitoitusta seuraavalle rastille', 'follow the tapes to the next control'],
    13.5: ['seuraa viitoitusta kartanvaihtoon', 'follow the tapes to the map exchange'],
    13.3: ['pakollinen ylityskohta', 'mandatory crossing point'],
    13.4: ['pakollinen kulku kielletyn alueen läpi', 'mandatory passage through the out-of-bounds area'],
    '13.5control': ['kartanvaihto rastilla', 'map exchange at the control'],
    15.6: ['käännä kartta', 'turn the map over'],
    13.6: ['kartan jakopaikka', 'map issue point'],
    // Finish: {d} is the distance when one is given.
    14.1: [
      'seuraa viitoitusta {d}viimeiseltä rastilta maaliin',
      'follow the tapes {d}from the last control to the finish',
    ],
    14.2: [
      'suunnista {d}kokoavalle viitoitukselle ja seuraa sitä maaliin',
      'navigate {d}to the funnel, then follow the tapes to the finish',
    ],
    14.3: ['suunnista {d}maaliin', 'navigate {d}to the finish'],
  };

  // Where on the feature: eight directions, each with eight kinds of place, make most of column G.
  const DIRS = {
    N: ['pohjois', 'north'],
    NE: ['koillis', 'north-east'],
    E: ['itä', 'east'],
    SE: ['kaakkois', 'south-east'],
    S: ['etelä', 'south'],
    SW: ['lounais', 'south-west'],
    W: ['länsi', 'west'],
    NW: ['luoteis', 'north-west'],
  };
  const PLACES = {
    11.1: ['sivu', 'side'],
    11.2: ['reuna', 'edge'],
    11.3: ['osa', 'part'],
    11.4: ['kulma sisältä', 'corner, inside'],
    11.5: ['kulma ulkoa', 'corner, outside'],
    11.6: ['kärki', 'tip'],
    11.8: ['pää', 'end'],
    11.14: ['juuri', 'foot'],
  };
  for (const [place, [fiPlace, enPlace]] of Object.entries(PLACES)) {
    for (const [dir, [fiDir, enDir]] of Object.entries(DIRS)) {
      // Finnish writes the direction and the place as one word ("pohjoissivu"), a two-word place
      // with the direction on its first word ("pohjoiskulma sisältä").
      WORDS[place + dir] = [fiDir + fiPlace, enDir + ' ' + enPlace];
    }
  }

  const LANGS = ['fi', 'en'];

  // The words of one symbol in a language ('fi' or 'en'); '' for an unknown id.
  function word(id, lang) {
    const w = Object.prototype.hasOwnProperty.call(WORDS, id) ? WORDS[id] : null;
    if (!w) return '';
    return w[lang === 'en' ? 1 : 0].replace('{d}', '');
  }

  function capital(text) {
    return text ? text.charAt(0).toUpperCase() + text.slice(1) : '';
  }

  // D-column ids: the second feature in column E is one of them.
  const isFeature = (id) => /^[1-6]\.\d+$/.test(String(id));

  // A control's symbols (the `sym` record: columns C–H and `fText`) as one written line.
  function describe(sym, lang) {
    const s = sym || {};
    const w = (col) => (s[col] ? word(s[col], lang) : '');
    const parts = [];
    const second = s.E && isFeature(s.E);
    let head;
    if (second) head = [w('C'), w('D')].filter(Boolean).join(' ') + (w('E') ? ' / ' + w('E') : '');
    else head = [w('C'), w('E'), w('D')].filter(Boolean).join(' ');
    if (head) parts.push(head);
    const dims = String(s.fText == null ? '' : s.fText).trim();
    if (dims) parts.push(dims + ' m');
    else if (w('F')) parts.push(w('F'));
    for (const col of ['G', 'H']) if (w(col)) parts.push(w(col));
    return capital(parts.join(', '));
  }

  // The finish row's line: the route symbol's words with the distance in metres when given.
  function finishLine(finish, lang) {
    const f = finish || {};
    const id = f.sym || '14.3';
    const w = Object.prototype.hasOwnProperty.call(WORDS, id) ? WORDS[id][lang === 'en' ? 1 : 0] : '';
    const dist = String(f.dist == null ? '' : f.dist).trim();
    return capital(w.replace('{d}', dist ? dist + ' m ' : ''));
  }

  const NDescText = { WORDS, LANGS, word, describe, finishLine };
  if (typeof module === 'object' && module.exports) module.exports = NDescText;
  else root.NDescText = NDescText;
})(globalThis);
