// Course data with world positions for event services: GPX 1.1 (a waypoint for every control,
// a route for every course or variation) and KML 2.2 (placemarks for the controls, a line for every
// course or variation). Positions come from the map's georeference (NGeo); a map without one
// gives no file.
(function (root) {
  'use strict';

  const isNode = typeof module === 'object' && module.exports && typeof require === 'function';
  /** @type {any} */
  const NCourse = isNode ? require('./course.js') : /** @type {any} */ (root).NCourse;
  /** @type {any} */
  const NGeo = isNode ? require('./geo.js') : /** @type {any} */ (root).NGeo;

  const TYPE_NAME = { start: 'Lähtö', control: 'Rasti', finish: 'Maali' };

  function xmlText(value) {
    return String(value === undefined || value === null ? '' : value)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;');
  }

  // Seven decimals of a degree are about a centimetre.
  const deg = (v) => v.toFixed(7);

  function stamp(now) {
    const t = now === undefined || now === null ? new Date() : new Date(now);
    return (Number.isNaN(t.getTime()) ? new Date() : t).toISOString();
  }

  // Every course's variations (a course without forks is its own single one) with the controls
  // of each in running order; runs shorter than two controls are left out, as in the IOF export.
  function runs(p) {
    const controls = NCourse.byId(p);
    const out = [];
    for (const course of p.courses) {
      for (const code of NCourse.variationCodes(course)) {
        const v = NCourse.variation(course, code);
        const run = v.legs.map((id) => controls.get(id)).filter((c) => c !== undefined);
        if (run.length >= 2) out.push({ name: v.name, run });
      }
    }
    return out;
  }

  // Positions of every control, worked out once; throws the Finnish reason when the map has none.
  function positions(p, georef) {
    NGeo.check(georef);
    const at = new Map();
    for (const c of p.controls) at.set(c.id, NGeo.toLatLng(georef, c.x, c.y));
    return at;
  }

  function title(p) {
    return String(p.event.name || '').trim() || 'Radat';
  }

  /** GPX 1.1 text of the project's controls and courses. */
  function gpx(p, georef, now) {
    const at = positions(p, georef);
    const lines = [
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<gpx xmlns="http://www.topografix.com/GPX/1/1" version="1.1" creator="Nevo">',
      `  <metadata><name>${xmlText(title(p))}</name><time>${stamp(now)}</time></metadata>`,
    ];
    for (const c of p.controls) {
      const pos = at.get(c.id);
      lines.push(
        `  <wpt lat="${deg(pos.lat)}" lon="${deg(pos.lng)}"><name>${xmlText(c.code)}</name>` +
          `<type>${TYPE_NAME[c.type] || TYPE_NAME.control}</type></wpt>`
      );
    }
    for (const { name, run } of runs(p)) {
      lines.push(`  <rte><name>${xmlText(name)}</name>`);
      for (const c of run) {
        const pos = at.get(c.id);
        lines.push(`    <rtept lat="${deg(pos.lat)}" lon="${deg(pos.lng)}"><name>${xmlText(c.code)}</name></rtept>`);
      }
      lines.push('  </rte>');
    }
    lines.push('</gpx>');
    return lines.join('\n') + '\n';
  }

  // KML wants longitude first, comma-separated, and points of a line separated by spaces.
  const kmlPoint = (pos) => `${deg(pos.lng)},${deg(pos.lat)}`;

  /** KML 2.2 text of the project's controls and courses. */
  function kml(p, georef) {
    const at = positions(p, georef);
    const lines = [
      '<?xml version="1.0" encoding="UTF-8"?>',
      '<kml xmlns="http://www.opengis.net/kml/2.2">',
      `<Document><name>${xmlText(title(p))}</name>`,
      // Course-setting purple, as on the printed map (KML colours are aabbggrr).
      '  <Style id="rata"><LineStyle><color>ffc837b9</color><width>3</width></LineStyle></Style>',
      '  <Folder><name>Rastit</name>',
    ];
    for (const c of p.controls) {
      lines.push(
        `    <Placemark><name>${xmlText(c.code)}</name><description>${TYPE_NAME[c.type] || TYPE_NAME.control}</description>` +
          `<Point><coordinates>${kmlPoint(at.get(c.id))}</coordinates></Point></Placemark>`
      );
    }
    lines.push('  </Folder>', '  <Folder><name>Radat</name>');
    for (const { name, run } of runs(p)) {
      lines.push(
        `    <Placemark><name>${xmlText(name)}</name><styleUrl>#rata</styleUrl><LineString><coordinates>` +
          run.map((c) => kmlPoint(at.get(c.id))).join(' ') +
          '</coordinates></LineString></Placemark>'
      );
    }
    lines.push('  </Folder>', '</Document>', '</kml>');
    return lines.join('\n') + '\n';
  }

  // File names as the IOF export gives them: the event's name, or "radat".
  function fileName(p, ext) {
    return (p.event.name || 'radat') + '.' + ext;
  }

  const NGeoExport = { gpx, kml, fileName };
  if (typeof module === 'object' && module.exports) module.exports = NGeoExport;
  else root.NGeoExport = NGeoExport;
})(globalThis);
