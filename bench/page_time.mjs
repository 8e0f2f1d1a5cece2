// SPDX-License-Identifier: MIT
// The page's timing: the filter's time in the browser page, as its worker
// measures it around the call into the core (to set beside
// bench/filter_time.cpp's one-thread figure for the same picture), and the
// longest gap between two frames of the page while it loads, filters and
// shows the picture (how long the page freezes).
//
//   cd build/release/tests/web_check/npm   (the packages of the page's test)
//   node ../../../../../bench/page_time.mjs ../build/page picture.tga [runs]
//
// (the page's folder may be any with the built page, build/web/page too).
//
// Serves the page on a port of 127.0.0.1 and opens it in headless Chromium
// in a 1280 × 800 window. Loads the picture `runs` times into a freshly
// opened page, each time timing the frames from the choice of the file
// until both pictures are on screen and half a second after, and then while
// the zoom goes one step up; then runs preset 2 `runs` times (preset 1 in
// between, so that each is a new run) and prints the median.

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

function filteredWith(page, preset) {
    return page.waitForFunction((preset) => {
        const message = document.getElementById('message');
        return document.body.dataset.state === 'idle' &&
               (message.textContent.includes(`preset ${preset}`) || message.classList.contains('error'));
    }, {timeout: 300000}, preset);
}

async function openPage() {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 800});
    await page.goto(`http://127.0.0.1:${port}/index.html`);
    await page.waitForFunction(() => document.body.dataset.state === 'idle', {timeout: 60000});
    return page;
}

// The longest time between two animation frames, in milliseconds, from
// `action` until half a second after the page is idle again.
async function longestFrameGap(page, action) {
    await page.evaluate(() => {
        window.frameGaps = {last: performance.now(), longest: 0, counting: true};
        const tick = (now) => {
            const gaps = window.frameGaps;
            gaps.longest = Math.max(gaps.longest, now - gaps.last);
            gaps.last = now;
            if (gaps.counting) {
                requestAnimationFrame(tick);
            }
        };
        requestAnimationFrame(tick);
    });
    await action();
    await page.waitForFunction(() => document.body.dataset.state === 'idle', {timeout: 300000});
    await new Promise((resolve) => setTimeout(resolve, 500));
    return page.evaluate(() => {
        window.frameGaps.counting = false;
        return window.frameGaps.longest;
    });
}

// The longest frame gaps of one run: loading the picture until both are
// shown at the fitting zoom, then going to the next zoom (1× for a picture
// bigger than the window, for which the worker draws full-size bitmaps).
async function frameGaps() {
    const page = await openPage();
    const loading = await longestFrameGap(page, async () => {
        await (await page.$('#picture')).uploadFile(picture);
        await filteredWith(page, 2);
    });
    const zooming = await longestFrameGap(page, () => page.$eval('#zoom', (zoom) => {
        zoom.value = '1';
        zoom.dispatchEvent(new Event('input'));
    }));
    await page.close();
    return {loading, zooming};
}

async function filterTimes() {
    const page = await openPage();
    await (await page.$('#picture')).uploadFile(picture);
    await filteredWith(page, 2);
    const times = [];
    for (let run = 0; run < runs; run++) {
        await page.select('#preset', '1');
        await filteredWith(page, 1);
        await page.select('#preset', '2');
        await filteredWith(page, 2);
        times.push(Number(await page.$eval('body', (body) => body.dataset.milliseconds)));
    }
    console.log(`${await page.$eval('#message', (e) => e.textContent)}`);
    await page.close();
    return times.sort((a, b) => a - b);
}

try {
    const gaps = [];
    for (let run = 0; run < runs; run++) {
        gaps.push(await frameGaps());
    }
    for (const what of ['loading', 'zooming']) {
        const each = gaps.map((gap) => gap[what]);
        console.log(`${picture}  longest frame gap ${what}, each run: ` +
                    `${each.map((gap) => gap.toFixed(0)).join(' ')} ms; worst ${Math.max(...each).toFixed(0)} ms`);
    }
    const times = await filterTimes();
    console.log(`${picture}  in the page, median of ${runs}: ${times[runs >> 1].toFixed(1)} ms`);
} finally {
    await browser.close();
    server.close();
}
