// The gap tool: a drag along a control circle or a leg cuts a gap into it, where the line would
// hide detail of the map; a click without a drag removes the gaps there.
(function (root) {
  'use strict';
  /** The editor's shared record, filled by its sibling scripts. @type {Record<string, any>} */
  const E = (root.NEditor = root.NEditor || {});

  function gapHint() {
    return 'Katkaisu: raahaa rastiympyrän tai osuusviivan yli. Napsautus poistaa kohdan aukot.';
  }

  function gapDown(x, y) {}
  function gapMove(x, y) {}
  function gapUp() {}

  Object.assign(E, { gapHint, gapDown, gapMove, gapUp });
})(globalThis);
