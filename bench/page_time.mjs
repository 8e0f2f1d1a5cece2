// SPDX-License-Identifier: MIT
// The filter's time in the browser page, as its worker measures it around
// the call into the core, to set beside bench/filter_time.cpp's one-thread
// figure for the same picture.
//
//   cd build/release/tests/web_check/npm   (the packages of the page's test)
//   node ../../../../../bench/page_time.mjs ../build/page picture.tga [runs]
//
// (the page's folder may be any with the built page, build/web/page too).
//
// Serves the page on a port of 127.0.0.1, loads the picture in headless
// Chromium, runs preset 2 `runs` times (preset 1 in between, so that each is
// a new run) and prints the median.

import path from 'node:path';
import {createRequire} from 'node:module';
import {servePage} from '../tests/web/page_server.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const puppeteer = require('puppeteer-core');

const [pageDir, picture, runsText] = process.argv.slice(2);
const runs = Number(runsText ?? 7);
const root = path.resolve(pageDir);
const {server, port} = await servePage(root);

const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox'],
});
try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/index.html`);
    await page.waitForFunction(() => document.body.dataset.state === 'idle', {timeout: 60000});
    const filteredWith = (preset) => page.waitForFunction((preset) => {
        const message = document.getElementById('message');
        return document.body.dataset.state === 'idle' &&
               (message.textContent.includes(`preset ${preset},`) || message.classList.contains('error'));
    }, {timeout: 300000}, preset);
    await (await page.$('#picture')).uploadFile(picture);
    await filteredWith(2);
    const times = [];
    for (let run = 0; run < runs; run++) {
        await page.select('#preset', '1');
        await filteredWith(1);
        await page.select('#preset', '2');
        await filteredWith(2);
        times.push(Number(await page.$eval('body', (body) => body.dataset.milliseconds)));
    }
    times.sort((a, b) => a - b);
    console.log(`${await page.$eval('#message', (e) => e.textContent)}`);
    console.log(`${picture}  in the page, median of ${runs}: ${times[runs >> 1].toFixed(1)} ms`);
} finally {
    await browser.close();
    server.close();
}
