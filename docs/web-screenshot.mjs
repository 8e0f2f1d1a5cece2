// SPDX-License-Identifier: MIT
// Takes the README's screenshot of the browser page: the ghost example at
// the zoom that fits the window (16×, the largest) in headless Chromium,
// into docs/web-page.png.
//
//   cd build/release/tests/web_check/npm   (the packages of the page's test)
//   node ../../../../../docs/web-screenshot.mjs ../build/page
//
// (any folder with the built page will do as the argument).

import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {createRequire} from 'node:module';
import {servePage} from '../tests/web/page_server.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const puppeteer = require('puppeteer-core');

const root = path.resolve(process.argv[2]);
const source = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
const {server, port} = await servePage(root);

const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--force-color-profile=srgb', '--force-dark-mode=false'],
});
try {
    const page = await browser.newPage();
    await page.setViewport({width: 800, height: 540});
    await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
    await page.goto(`http://127.0.0.1:${port}/index.html`);
    await page.waitForFunction(() => document.body.dataset.state === 'idle', {timeout: 60000});
    await (await page.$('#picture')).uploadFile(path.join(source, 'examples', 'ghost.png'));
    await page.waitForFunction(() => document.body.dataset.state === 'idle' &&
                               !document.getElementById('download').disabled, {timeout: 60000});
    const out = path.join(source, 'docs', 'web-page.png');
    await page.screenshot({path: out});
    console.log(`Wrote ${out}`);
} finally {
    await browser.close();
    server.close();
}
