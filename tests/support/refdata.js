// The shared reference data (real OCAD maps, the IOF schema, symbol drawings)
// sits beside the clone in development and CI, but not in a user's clone.
// Tests that use it skip with this reason when it is absent.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const REFDATA_DIR = path.resolve(__dirname, '..', '..', '..', 'shared', 'refdata');
const HAVE_REFDATA = fs.existsSync(REFDATA_DIR);
const SKIP_REASON = HAVE_REFDATA ? false : `viitetiedot puuttuvat (${REFDATA_DIR})`;

function refPath(...parts) {
  return path.join(REFDATA_DIR, ...parts);
}

module.exports = { REFDATA_DIR, HAVE_REFDATA, SKIP_REASON, refPath };
