// Starts Debian's Chromium through playwright-core for the page tests, and
// serves web/ on loopback. Never downloads a browser.
'use strict';
const { chromium } = require('playwright-core');
const { startServer } = require('../../scripts/serve.js');

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--font-render-hinting=none',
];

function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
}

// Serves web/ and opens a browser; returns { browser, base, close }.
async function openPageServer() {
  const server = await startServer(0);
  const browser = await launchBrowser();
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    browser,
    base,
    async close() {
      await browser.close();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

module.exports = { launchBrowser, openPageServer, CHROMIUM_ARGS };
