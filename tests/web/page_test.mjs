// SPDX-License-Identifier: MIT
// Drives the browser page in headless Chromium and compares what it gives
// with the tool's output for the same pictures and presets.
//
//   node page_test.mjs PAGE_DIR TOOL WORK_DIR
//
// Serves PAGE_DIR on a port of 127.0.0.1, loads each picture through the
// page's file input, downloads the PNG file and checks that its pixels, alpha
// included, and its colour type are the tool's (`TOOL --format png
// --truecolor`: the page writes no indexed files), and
// that the `filtered` canvas shows the same opaque pixels. Checks the message
// for a picture of 257 colours, for broken PNG files and for files neither
// the library nor the browser reads, and that the page makes no request once
// it has loaded.

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import {execFileSync} from 'node:child_process';
import {createRequire} from 'node:module';
import {servePage} from './page_server.mjs';

const require = createRequire(path.join(process.cwd(), 'package.json'));
const {PNG} = require('pngjs');
const puppeteer = require('puppeteer-core');

const [pageDir, tool, workDir] = process.argv.slice(2);
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
const failures = [];

function check(condition, what) {
    if (!condition) {
        failures.push(what);
        console.log(`FAILED: ${what}`);
    }
}

// The whole run stops by itself.
setTimeout(() => {
    console.log('FAILED: the test ran out of time');
    process.exit(1);
}, 240000).unref();

// ---- Pictures --------------------------------------------------------------

// A repeatable sequence of numbers below n.
function random(seed) {
    let state = seed;
    return (n) => {
        state = (Math.imul(state, 1103515245) + 12345) >>> 0;
        return (state >>> 8) % n;
    };
}

// Pixel art: blocks of a few colours, so that the rules' shapes occur.
function blocky(width, height, colours, seed) {
    const next = random(seed);
    const pixels = new Uint8Array(width * height * 4);
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            const colour = colours[(((x >> 1) * 7 + (y >> 1) * 3 + next(3)) >> 1) % colours.length];
            pixels.set(next(5) === 0 ? colours[next(colours.length)] : colour, (y * width + x) * 4);
        }
    }
    return pixels;
}

const opaqueColours = Array.from({length: 12}, (_, i) => [i * 20, 255 - i * 17, (i * 91) % 256, 255]);
// Semi-transparent colours, and fully transparent pixels hiding different
// colours, which a canvas would round or clear.
const alphaColours = [
    [250, 20, 20, 255], [20, 200, 40, 255], [30, 30, 220, 255], [255, 255, 255, 255],
    [200, 100, 50, 128], [17, 90, 201, 1], [99, 180, 7, 254], [240, 240, 10, 77],
    [0, 0, 0, 0], [255, 0, 0, 0], [12, 200, 34, 0], [255, 255, 255, 0],
];

function doubleWidth(width, height, pixels) {
    const out = new Uint8Array(width * 2 * height * 4);
    for (let i = 0; i < width * height; i++) {
        const pixel = pixels.subarray(i * 4, i * 4 + 4);
        out.set(pixel, i * 8);
        out.set(pixel, i * 8 + 4);
    }
    return out;
}

function writePngjs(file, width, height, pixels) {
    const png = new PNG({width, height});
    png.data = Buffer.from(pixels);
    fs.writeFileSync(file, PNG.sync.write(png));
}

// PNG files of the kinds pngjs does not write: palette, grey of 16 bits,
// grey with alpha, tRNS, Adam7 interlacing, several IDAT chunks, with every
// row filter.
function crc32(bytes) {
    let c = 0xffffffff;
    for (const byte of bytes) {
        c ^= byte;
        for (let k = 0; k < 8; k++) {
            c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        }
    }
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
}

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows of packed samples, each row filtered with filter type (row % 5).
function filterRows(rows, bpp) {
    const out = [];
    rows.forEach((row, y) => {
        const type = y % 5;
        const up = y > 0 ? rows[y - 1] : new Uint8Array(row.length);
        const filtered = new Uint8Array(row.length + 1);
        filtered[0] = type;
        for (let i = 0; i < row.length; i++) {
            const a = i >= bpp ? row[i - bpp] : 0;
            const b = up[i];
            const c = i >= bpp ? up[i - bpp] : 0;
            const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][type];
            filtered[i + 1] = (row[i] - predictor) & 0xff;
        }
        out.push(filtered);
    });
    return out;
}

// `sampleRow(x0, y, dx)`: the packed samples of row y from x0 in steps dx;
// the image data split into `idatChunks` chunks.
function writePng(file, {width, height, depth, colorType, plte, trns, interlace, sampleRow, bpp,
                         idatChunks = 1}) {
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(width, 0);
    ihdr.writeUInt32BE(height, 4);
    ihdr[8] = depth;
    ihdr[9] = colorType;
    ihdr[12] = interlace ? 1 : 0;
    const passes = interlace
        ? [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4], [1, 0, 2, 2], [0, 1, 1, 2]]
        : [[0, 0, 1, 1]];
    const raw = [];
    for (const [x0, y0, dx, dy] of passes) {
        if (x0 >= width || y0 >= height) {
            continue;
        }
        const rows = [];
        for (let y = y0; y < height; y += dy) {
            rows.push(sampleRow(x0, y, dx));
        }
        raw.push(...filterRows(rows, bpp));
    }
    const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr)];
    if (plte) {
        parts.push(chunk('PLTE', Buffer.from(plte)));
    }
    if (trns) {
        parts.push(chunk('tRNS', Buffer.from(trns)));
    }
    const data = zlib.deflateSync(Buffer.concat(raw));
    const size = Math.ceil(data.length / idatChunks);
    for (let at = 0; at < data.length; at += size) {
        parts.push(chunk('IDAT', data.subarray(at, at + size)));
    }
    parts.push(chunk('IEND', Buffer.alloc(0)));
    fs.writeFileSync(file, Buffer.concat(parts));
}

function packBits(values, depth) {
    const out = new Uint8Array(Math.ceil((values.length * depth) / 8));
    values.forEach((v, i) => {
        const bit = i * depth;
        out[bit >> 3] |= v << (8 - depth - (bit & 7));
    });
    return out;
}

// A 32-bit TGA file with alpha, bottom row first, for the core's reader.
function writeTga(file, width, height, pixels) {
    const header = Buffer.alloc(18);
    header[2] = 2;
    header.writeUInt16LE(width, 12);
    header.writeUInt16LE(height, 14);
    header[16] = 32;
    header[17] = 8;
    const body = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
            const i = (y * width + x) * 4;
            const o = ((height - 1 - y) * width + x) * 4;
            body[o] = pixels[i + 2];
            body[o + 1] = pixels[i + 1];
            body[o + 2] = pixels[i];
            body[o + 3] = pixels[i + 3];
        }
    }
    fs.writeFileSync(file, Buffer.concat([header, body]));
}

// A GIF file of at most four opaque colours. Its image data is LZW codes of
// three bits: a clear code before every two pixels keeps the code width.
function writeGif(file, width, height, pixels) {
    const colours = [];
    const indices = [];
    for (let i = 0; i < width * height; i++) {
        const colour = Array.from(pixels.subarray(i * 4, i * 4 + 3)).join();
        if (!colours.includes(colour)) {
            colours.push(colour);
        }
        indices.push(colours.indexOf(colour));
    }
    const codes = [];
    indices.forEach((index, i) => codes.push(...(i % 2 === 0 ? [4, index] : [index])));
    codes.push(5);
    const data = new Uint8Array(Math.ceil((codes.length * 3) / 8));
    codes.forEach((code, i) => {
        const bit = i * 3;
        data[bit >> 3] |= (code << (bit & 7)) & 0xff;
        data[(bit >> 3) + 1] |= code >> (8 - (bit & 7));
    });
    const blocks = [];
    for (let at = 0; at < data.length; at += 255) {
        const block = data.subarray(at, at + 255);
        blocks.push(Buffer.from([block.length]), Buffer.from(block));
    }
    const screen = Buffer.alloc(7);
    screen.writeUInt16LE(width, 0);
    screen.writeUInt16LE(height, 2);
    screen[4] = 0xf1; // a global colour table of four colours
    const table = Buffer.alloc(12);
    colours.forEach((colour, i) => table.set(colour.split(',').map(Number), i * 3));
    const image = Buffer.alloc(10);
    image[0] = 0x2c;
    image.writeUInt16LE(width, 5);
    image.writeUInt16LE(height, 7);
    fs.writeFileSync(file, Buffer.concat([Buffer.from('GIF89a', 'latin1'), screen, table, image,
                                          Buffer.from([2]), ...blocks, Buffer.from([0, 0x3b])]));
}

function makePictures(dir) {
    fs.mkdirSync(dir, {recursive: true});
    const file = (name) => path.join(dir, name);
    writePngjs(file('opaque.png'), 40, 30, blocky(40, 30, opaqueColours, 1));
    writePngjs(file('transparent.png'), 33, 25, blocky(33, 25, alphaColours, 2));
    writePngjs(file('doubled.png'), 48, 20, doubleWidth(24, 20, blocky(24, 20, alphaColours, 3)));
    const many = new Uint8Array(20 * 14 * 4);
    for (let i = 0; i < 20 * 14; i++) {
        const colour = i % 257;
        many.set([colour & 0xff, colour >> 8, 7, 255], i * 4);
    }
    writePngjs(file('many.png'), 20, 14, many);
    writePngjs(file('big.png'), 2048, 2048, blocky(2048, 2048, opaqueColours, 8));
    writeTga(file('alpha.TGA'), 30, 21, blocky(30, 21, alphaColours, 4));
    // The page tells the format by the file's content, as the tool does,
    // whatever the name says.
    fs.copyFileSync(file('transparent.png'), file('png_named.tga'));
    fs.copyFileSync(file('alpha.TGA'), file('tga_named.png'));
    // The tool refuses GIF files by their signature, which the page gives
    // to the browser's decoder: the same pixels as a PNG file, and a file
    // of the signature alone.
    const sprite = blocky(22, 15, opaqueColours.slice(0, 4), 9);
    writeGif(file('sprite.gif'), 22, 15, sprite);
    writePngjs(file('sprite_as_png.png'), 22, 15, sprite);
    fs.writeFileSync(file('signature.gif'), Buffer.from('GIF89a and no picture', 'latin1'));
    // Files that the TGA reader refuses and the browser cannot read either:
    // one cut short, and one that is no picture at all.
    fs.writeFileSync(file('cut.tga'), fs.readFileSync(file('alpha.TGA')).subarray(0, 300));
    fs.writeFileSync(file('noise.webp'), Buffer.from(Array.from({length: 300}, (_, i) => (i * 37) & 0xff)));
    // Files whose name says PNG: a web server's page for a picture it could
    // not find, and the noise again.
    fs.writeFileSync(file('page.png'), '<html>404 Not Found</html>\n');
    fs.copyFileSync(file('noise.webp'), file('noise.png'));

    // Palette of 4 bits with tRNS, interlaced.
    const next = random(5);
    const indices = Array.from({length: 27 * 19}, (_, i) => ((i % 27 >> 2) + (((i / 27) | 0) >> 2) + next(2)) % 11);
    writePng(file('palette.png'), {
        width: 27, height: 19, depth: 4, colorType: 3, interlace: true, bpp: 1,
        plte: alphaColours.slice(0, 11).flatMap(([r, g, b]) => [r, g, b]),
        trns: alphaColours.slice(0, 9).map((c) => c[3]),
        sampleRow: (x0, y, dx) => {
            const row = [];
            for (let x = x0; x < 27; x += dx) {
                row.push(indices[y * 27 + x]);
            }
            return packBits(row, 4);
        },
    });
    // The same with a second tRNS chunk after the first, which does not count.
    const palette = fs.readFileSync(file('palette.png'));
    const trnsStart = palette.indexOf('tRNS') - 4;
    const trnsEnd = trnsStart + 12 + palette.readUInt32BE(trnsStart);
    fs.writeFileSync(file('two_trns.png'),
                     Buffer.concat([palette.subarray(0, trnsEnd),
                                    chunk('tRNS', Buffer.from([0, 7, 99, 200, 1, 2, 3, 4, 5])),
                                    palette.subarray(trnsEnd)]));
    // The same with its tRNS chunk's CRC wrong: an ancillary chunk that is
    // dropped, so the picture is opaque.
    const badTrnsCrc = Buffer.from(palette);
    badTrnsCrc[trnsEnd - 1] ^= 1;
    fs.writeFileSync(file('trns_bad_crc.png'), badTrnsCrc);
    // Grey of 16 bits with a transparent grey, whose low byte matters.
    const greys = [0x1234, 0x12ff, 0x8000, 0xfffe, 0x0001, 0x4242];
    writePng(file('grey16.png'), {
        width: 23, height: 17, depth: 16, colorType: 0, interlace: false, bpp: 2,
        trns: [0x12, 0x34],
        sampleRow: (x0, y) => {
            const row = new Uint8Array(23 * 2);
            for (let x = 0; x < 23; x++) {
                const grey = greys[((x >> 2) + (y >> 1) + ((x * y) % 3 === 0 ? 1 : 0)) % greys.length];
                row[x * 2] = grey >> 8;
                row[x * 2 + 1] = grey & 0xff;
            }
            return row;
        },
    });
    // Grey of 2 bits, scaled to 0, 85, 170, 255, one of them transparent.
    writePng(file('grey2.png'), {
        width: 21, height: 18, depth: 2, colorType: 0, interlace: true, bpp: 1, trns: [0, 2],
        sampleRow: (x0, y, dx) => {
            const row = [];
            for (let x = x0; x < 21; x += dx) {
                row.push(((x >> 1) + (y >> 2) + (x % 5 === 0 ? 1 : 0)) % 4);
            }
            return packBits(row, 2);
        },
    });
    // RGB with a transparent colour that others match in one or two of
    // their samples, its image data in three chunks.
    const rgbColours = [[10, 20, 30], [10, 10, 30], [30, 20, 10], [10, 20, 31], [200, 20, 30],
                        [10, 90, 30]];
    writePng(file('rgb_trns.png'), {
        width: 26, height: 17, depth: 8, colorType: 2, interlace: false, bpp: 3, idatChunks: 3,
        trns: [0, 10, 0, 20, 0, 30],
        sampleRow: (x0, y) => Uint8Array.from({length: 26 * 3}, (_, i) => {
            const x = Math.floor(i / 3);
            return rgbColours[((x >> 2) + (y >> 1) + ((x * y) % 3 === 0 ? 1 : 0)) % 6][i % 3];
        }),
    });
    // Grey with alpha, interlaced and three pixels wide: passes without a
    // column have no rows in the image data.
    writePng(file('grey_alpha.png'), {
        width: 3, height: 20, depth: 8, colorType: 4, interlace: true, bpp: 2,
        sampleRow: (x0, y, dx) => {
            const row = [];
            for (let x = x0; x < 3; x += dx) {
                const shade = (x + (y >> 1) + (y % 3 === 0 ? 1 : 0)) % 4;
                row.push(shade * 80, [255, 0, 128, 255][shade]);
            }
            return Uint8Array.from(row);
        },
    });
    // Broken PNG files: image data that does not match its CRC, a critical
    // chunk of an unknown type, an index past the palette's last colour (the
    // tRNS chunk as long as the palette is allowed).
    const grey2 = fs.readFileSync(file('grey2.png'));
    const badCrc = Buffer.from(grey2);
    badCrc[badCrc.indexOf('IDAT') + 6] ^= 1;
    fs.writeFileSync(file('bad_crc.png'), badCrc);
    const afterHeader = 8 + 25;
    fs.writeFileSync(file('unknown_chunk.png'),
                     Buffer.concat([grey2.subarray(0, afterHeader), chunk('ABCD', Buffer.from([1])),
                                    grey2.subarray(afterHeader)]));
    writePng(file('outside_palette.png'), {
        width: 6, height: 5, depth: 4, colorType: 3, interlace: false, bpp: 1,
        plte: [1, 2, 3, 4, 5, 6], trns: [255, 128],
        sampleRow: (x0, y) => packBits([0, 1, 0, 1, y === 3 ? 2 : 0, 1], 4),
    });
    // Headers of a side above the largest, the rest of grey2.png's file.
    for (const [name, width, height] of [['wide.png', 70000, 1], ['tall.png', 1, 65536]]) {
        const header = Buffer.from(grey2.subarray(16, 29));
        header.writeUInt32BE(width, 0);
        header.writeUInt32BE(height, 4);
        fs.writeFileSync(file(name), Buffer.concat([grey2.subarray(0, 8), chunk('IHDR', header),
                                                    grey2.subarray(afterHeader)]));
    }
    return dir;
}

// ---- The tool --------------------------------------------------------------

function decodePng(file) {
    const bytes = fs.readFileSync(file);
    const png = PNG.sync.read(bytes);
    return {width: png.width, height: png.height, pixels: new Uint8Array(png.data),
            colourType: bytes[25]};
}

// The reason the tool gives for a picture it refuses.
function toolReason(picture) {
    try {
        execFileSync(tool, ['-q', '-o', path.join(workDir, 'tool', 'refused'), picture], {stdio: 'pipe'});
    } catch (error) {
        return error.stderr.toString().replace(`pixsmooth: ${picture}: `, '').trimEnd();
    }
    return 'none';
}

function toolOutput(picture, preset) {
    const out = path.join(workDir, 'tool', `preset${preset}`);
    fs.mkdirSync(out, {recursive: true});
    execFileSync(tool, ['-q', '--format', 'png', '--truecolor', '-p', String(preset), '-o', out, picture]);
    return decodePng(path.join(out, `${path.parse(picture).name}_filtered.png`));
}

// ---- The page ---------------------------------------------------------------

function samePixels(a, b) {
    return a.width === b.width && a.height === b.height && Buffer.compare(Buffer.from(a.pixels), Buffer.from(b.pixels)) === 0;
}

function firstDifference(a, b) {
    for (let i = 0; i < Math.min(a.length, b.length); i++) {
        if (a[i] !== b[i]) {
            return `pixel ${i >> 2}: ${Array.from(a.subarray(i & ~3, (i & ~3) + 4))} against ${Array.from(b.subarray(i & ~3, (i & ~3) + 4))}`;
        }
    }
    return `sizes ${a.length} and ${b.length}`;
}

// The `filtered` canvas's pixels where the expected picture is opaque; the
// others a canvas stores premultiplied. The canvas shows a bitmap, read
// through a canvas of its own.
async function canvasMatches(page, expected) {
    const shown = await page.$eval('#filtered', (canvas) => {
        const copy = new OffscreenCanvas(canvas.width, canvas.height);
        const context = copy.getContext('2d');
        context.drawImage(canvas, 0, 0);
        const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
        return {width: canvas.width, height: canvas.height, pixels: Array.from(data)};
    });
    if (shown.width !== expected.width || shown.height !== expected.height) {
        return false;
    }
    for (let i = 0; i < expected.pixels.length; i += 4) {
        if (expected.pixels[i + 3] === 255) {
            for (let c = 0; c < 4; c++) {
                if (shown.pixels[i + c] !== expected.pixels[i + c]) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The message line names the picture and, once filtered, the preset.
async function answerFor(page, name, preset, timeout = 60000) {
    await page.waitForFunction((name, preset) => {
        const message = document.getElementById('message');
        return document.body.dataset.state === 'idle' && message.textContent.startsWith(`${name}:`) &&
               (message.textContent.includes(`preset ${preset} (`) || message.classList.contains('error'));
    }, {timeout}, name, preset);
    return page.$eval('#message', (e) => e.textContent);
}

async function waitIdle(page) {
    await page.waitForFunction(() => document.body.dataset.state === 'idle', {timeout: 60000});
}

async function download(page, downloads, cdp, name) {
    const file = path.join(downloads, name);
    fs.rmSync(file, {force: true});
    const done = new Promise((resolve, reject) => {
        const listener = (event) => {
            if (event.state === 'completed' || event.state === 'canceled') {
                cdp.off('Browser.downloadProgress', listener);
                (event.state === 'completed' ? resolve : reject)(event.state);
            }
        };
        cdp.on('Browser.downloadProgress', listener);
    });
    // The button comes on once the worker has drawn the filtered picture,
    // which may be after the message says it is done: a click before that
    // is ignored, as it should be, and no download would ever come.
    await page.waitForFunction(() => !document.getElementById('download').disabled, {timeout: 60000});
    await page.click('#download');
    let timer;
    const late = new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error(`no download of ${name} within a minute`)), 60000);
    });
    try {
        await Promise.race([done, late]);
    } finally {
        clearTimeout(timer);
    }
    return decodePng(file);
}

// ---- What the page shows besides the pixels -----------------------------------

// Records, at every change of the page, the message and whether a canvas
// without a picture still takes room on screen (an empty checkerboard).
async function watchScreen(page) {
    await page.evaluate(() => {
        window.screenRecords = [];
        const note = () => {
            const canvases = [document.getElementById('loaded'), document.getElementById('filtered')];
            window.screenRecords.push({
                text: document.getElementById('message').textContent,
                emptyShown: canvases.some((c) => c.width === 0 && c.getBoundingClientRect().width > 0),
            });
        };
        new MutationObserver(note).observe(document.body, {subtree: true, childList: true, characterData: true,
                                                           attributes: true});
    });
}

async function takeScreenRecords(page) {
    return page.evaluate(() => window.screenRecords.splice(0));
}

async function upload(page, file) {
    await (await page.$('#picture')).uploadFile(file);
}

async function dropFile(page, file, name) {
    await page.evaluate((base64, name) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], name));
        document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, fs.readFileSync(file).toString('base64'), name);
}

// The presets as the library's table in src/api/smoothing.cpp names
// them, in order.
function libraryPresets() {
    const source = fs.readFileSync(new URL('../../src/api/smoothing.cpp', import.meta.url), 'latin1');
    return [...source.matchAll(/\{(\d), "([^"]*)", "([^"]*)"\}/g)]
        .map(([, number, name, description]) => ({number, name, description}));
}

async function checkPresets(page) {
    const expected = libraryPresets();
    const shown = await page.$$eval('#preset option', (options) =>
        options.map((o) => ({value: o.value, text: o.textContent, title: o.title, selected: o.selected})));
    check(expected.length === 5, `the library's presets were not found (${expected.length})`);
    check(shown.length === expected.length &&
          expected.every((p, i) => shown[i].value === p.number && shown[i].text === `${p.number} ${p.name}` &&
                                   shown[i].title === p.description),
          `the preset list is ${JSON.stringify(shown)}`);
    check(shown.find((o) => o.selected)?.value === '2', 'preset 2 is not the one chosen at first');
    const words = await page.$eval('#preset-description', (e) => e.textContent);
    check(words === `Preset 2, ${expected[1]?.name}: ${expected[1]?.description}.`,
          `the chosen preset is described as "${words}"`);
    console.log('checked: the presets as the library names them');
}

// The drawn drop area before any picture, and the outline over the whole
// window while a file is dragged.
async function checkDropArea(page) {
    const area = await page.$eval('#drop-area', (e) => {
        const box = e.getBoundingClientRect();
        return {height: box.height, border: getComputedStyle(e).borderTopStyle, text: e.textContent};
    });
    check(area.height >= 100 && area.border === 'dashed' && area.text.includes('Drop a picture'),
          `the drop area is ${JSON.stringify(area)}`);
    const outline = async (type) => page.evaluate((type) => {
        document.body.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, relatedTarget: null}));
        const overlay = document.getElementById('drop-overlay');
        const box = overlay.getBoundingClientRect();
        return {shown: !overlay.hidden && box.width > 0, covers: box.left <= 0 && box.top <= 0 &&
                box.right >= innerWidth && box.bottom >= innerHeight};
    }, type);
    const over = await outline('dragover');
    check(over.shown && over.covers, `while dragging the outline is ${JSON.stringify(over)}`);
    const left = await outline('dragleave');
    check(!left.shown, 'the outline stays after the drag has left');
    console.log('checked: the drop area and the outline while dragging');
}

// Choosing the same file again takes it again: after another one, and
// after it has been edited.
async function checkSameFileAgain(page, pictures) {
    await upload(page, path.join(pictures, 'opaque.png'));
    await answerFor(page, 'opaque.png', 2);
    await dropFile(page, path.join(pictures, 'transparent.png'), 'dropped.png');
    await answerFor(page, 'dropped.png', 2);
    await upload(page, path.join(pictures, 'opaque.png'));
    const again = await answerFor(page, 'opaque.png', 2, 10000).catch(() => 'nothing new');
    check(again.startsWith('opaque.png: 40 × 30'), `opaque.png chosen again: the page says "${again}"`);

    const edited = path.join(pictures, 'edited.png');
    writePngjs(edited, 8, 6, blocky(8, 6, opaqueColours, 6));
    await upload(page, edited);
    await answerFor(page, 'edited.png', 2);
    writePngjs(edited, 10, 7, blocky(10, 7, opaqueColours, 7));
    await upload(page, edited);
    await page.waitForFunction(() => document.getElementById('message').textContent.includes('10 × 7'),
                               {timeout: 10000}).catch(() => {});
    const changed = await answerFor(page, 'edited.png', 2);
    check(changed.startsWith('edited.png: 10 × 7'), `edited.png chosen again after an edit: "${changed}"`);
    console.log('checked: the same file chosen again');
}

// A file that cannot be read (a folder here) says so and stops the
// progress bar.
async function checkUnreadable(page, pictures) {
    const folder = path.join(pictures, 'folder.png');
    fs.mkdirSync(folder, {recursive: true});
    await upload(page, folder);
    const said = await answerFor(page, 'folder.png', 2);
    check(said === 'folder.png: This file cannot be read' &&
          await page.$eval('#message', (e) => e.classList.contains('error')) &&
          await page.$eval('#progress', (e) => e.hidden),
          `folder.png: the message is "${said}"`);
    console.log(`checked: folder.png says "${said}"`);
}

// A picture chosen while the one before is still being filtered: the
// page never shows the one before under the new name.
async function checkSecondPictureWhileFiltering(page, pictures) {
    await upload(page, path.join(pictures, 'big.png'));
    await page.waitForFunction(() => document.getElementById('message').textContent.includes('Filtering'),
                               {timeout: 60000});
    await takeScreenRecords(page);
    await upload(page, path.join(pictures, 'opaque.png'));
    await answerFor(page, 'opaque.png', 2);
    await new Promise((resolve) => setTimeout(resolve, 300)); // room for a late answer
    const stale = (await takeScreenRecords(page))
        .filter((r) => r.text.startsWith('opaque.png:') && !r.text.startsWith('opaque.png: 40 × 30'));
    check(stale.length === 0, `opaque.png chosen during big.png's filter: "${stale[0]?.text}"`);
    check(await page.$eval('#filtered', (c) => c.width) === 40, 'the filtered canvas is not opaque.png\'s');
    console.log('checked: a picture chosen while another is filtered');
}

// The zoom fits a big picture in the window at first, from a bitmap no
// bigger than the screen needs; the slider goes up to 16×, where the two
// frames scroll together, at 1× the bitmap is the whole picture, and the
// checkerboard's squares stay smaller than a zoomed pixel from 2× up.
async function checkZoom(page, pictures) {
    await upload(page, path.join(pictures, 'big.png'));
    await answerFor(page, 'big.png', 2);
    const fit = await page.evaluate(() => {
        const [loaded, filtered] = ['loaded', 'filtered'].map((id) => document.getElementById(id));
        const [a, b] = [loaded, filtered].map((c) => c.getBoundingClientRect());
        return {text: document.getElementById('zoom-value').textContent, bitmap: filtered.width,
                inside: b.right <= innerWidth && Math.max(a.bottom, b.bottom) <= innerHeight,
                sideBySide: b.left >= a.right && b.top === a.top, width: a.width};
    });
    check(fit.text.endsWith('(fit)') && fit.inside && fit.sideBySide && fit.width > 100,
          `big.png at first: ${JSON.stringify(fit)}`);
    check(fit.bitmap < 2048, `big.png at first: a bitmap of ${fit.bitmap} pixels across`);

    const levels = await page.$eval('#zoom', (zoom) => Number(zoom.max));
    const squares = [];
    for (let level = 1; level <= levels; level++) {
        squares.push(await page.$eval('#zoom', (zoom, level) => {
            zoom.value = String(level);
            zoom.dispatchEvent(new Event('input'));
            const canvas = document.getElementById('loaded');
            return {text: document.getElementById('zoom-value').textContent,
                    pixel: parseFloat(canvas.style.width) / 2048,
                    square: parseFloat(getComputedStyle(canvas).backgroundSize) / 2};
        }, level));
    }
    check(squares.at(-1)?.text === '16×', `the last zoom is ${squares.at(-1)?.text}`);
    const coarse = squares.filter((s) => s.pixel >= 2 && s.square >= s.pixel);
    check(coarse.length === 0, `checkerboard squares as big as a pixel: ${JSON.stringify(coarse)}`);
    // At 16× the frames stay side by side and scroll together.
    const scrolled = await page.evaluate(async () => {
        const [a, b] = ['loaded', 'filtered'].map((id) => document.getElementById(id).parentElement);
        a.scrollTo(300, 200);
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
        const [boxA, boxB] = [a, b].map((frame) => frame.getBoundingClientRect());
        return {sideBySide: boxA.top === boxB.top && boxB.right <= innerWidth, other: [b.scrollLeft, b.scrollTop]};
    });
    check(scrolled.sideBySide && scrolled.other.join() === '300,200', `big.png at 16×: ${JSON.stringify(scrolled)}`);

    await page.$eval('#zoom', (zoom) => {
        zoom.value = '1';
        zoom.dispatchEvent(new Event('input'));
    });
    // The filtered bitmap comes a frame after the loaded one.
    await page.waitForFunction(() => document.getElementById('filtered').width === 2048, {timeout: 10000})
        .catch(() => {});
    const full = await page.evaluate(() => ['loaded', 'filtered'].map((id) => document.getElementById(id))
        .flatMap((c) => [c.width, c.height, c.style.width]));
    check(full.join() === '2048,2048,2048px,2048,2048,2048px', `big.png at 1×: ${full}`);
    console.log(`checked: the zoom of big.png (${fit.text} to ${squares.at(-1)?.text})`);
}

// Download shows that it works and saves one file however often it is
// clicked meanwhile.
async function checkDownloadOnce(page, downloads, cdp) {
    let begun = 0;
    const count = () => {
        begun += 1;
    };
    cdp.on('Browser.downloadWillBegin', count);
    const done = new Promise((resolve) => {
        const listener = (event) => {
            if (event.state === 'completed' || event.state === 'canceled') {
                cdp.off('Browser.downloadProgress', listener);
                resolve();
            }
        };
        cdp.on('Browser.downloadProgress', listener);
    });
    const during = await page.$eval('#download', (button) => {
        button.click();
        button.click();
        return {disabled: button.disabled, text: button.textContent,
                progress: !document.getElementById('progress').hidden};
    });
    await done;
    await new Promise((resolve) => setTimeout(resolve, 500)); // room for a second file
    cdp.off('Browser.downloadWillBegin', count);
    check(during.disabled && during.progress && during.text !== 'Download PNG',
          `while the PNG file is encoded: ${JSON.stringify(during)}`);
    check(begun === 1, `a double click saved ${begun} files`);
    check(!(await page.$eval('#download', (b) => b.disabled)), 'Download stays disabled after saving');
    console.log('checked: one file for a double click');
}

async function main() {
    const pictures = makePictures(path.join(workDir, 'pictures'));
    const downloads = path.join(workDir, 'downloads');
    fs.rmSync(downloads, {recursive: true, force: true});
    fs.mkdirSync(downloads, {recursive: true});
    const {server, requests, port} = await servePage(pageDir);
    const browser = await puppeteer.launch({
        executablePath: chromium,
        headless: true,
        args: ['--no-sandbox', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'],
    });
    try {
        const cdp = await browser.target().createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
        const page = await browser.newPage();
        const pageRequests = [];
        page.on('request', (request) => pageRequests.push(request.url()));
        page.on('pageerror', (error) => check(false, `error on the page: ${error.message}`));
        await page.goto(`http://127.0.0.1:${port}/index.html`);
        await waitIdle(page);
        const requestsWhenLoaded = {server: requests.length, page: pageRequests.length};
        await watchScreen(page);
        await checkPresets(page);
        await checkDropArea(page);

        const runs = [
            ['opaque.png', [2, 1, 5]], ['transparent.png', [2, 3]], ['doubled.png', [2, 4]],
            ['alpha.TGA', [2]], ['palette.png', [2]], ['two_trns.png', [2]], ['grey16.png', [2]], ['grey2.png', [2]],
            ['rgb_trns.png', [2]], ['grey_alpha.png', [2]], ['png_named.tga', [2]], ['tga_named.png', [2]],
            ['trns_bad_crc.png', [2]],
        ];
        for (const [name, presets] of runs) {
            const picture = path.join(pictures, name);
            await page.select('#preset', String(presets[0]));
            await (await page.$('#picture')).uploadFile(picture);
            for (const [n, preset] of presets.entries()) {
                if (n > 0) {
                    await page.select('#preset', String(preset));
                }
                const what = `${name}, preset ${preset}`;
                const message = await answerFor(page, name, preset);
                if (await page.$eval('#message', (e) => e.classList.contains('error'))) {
                    check(false, `${what}: the page says "${message}"`);
                    continue; // nothing to download
                }
                check(!/ in 0(\.0)? ms/.test(message), `${what}: the page says "${message}"`);
                const expected = toolOutput(picture, preset);
                const stem = path.parse(name).name;
                const downloaded = await download(page, downloads, cdp, `${stem}_filtered_p${preset}.png`);
                check(samePixels(downloaded, expected),
                      `${what}: the downloaded PNG differs from the tool's output (${firstDifference(downloaded.pixels, expected.pixels)})`);
                check(downloaded.colourType === expected.colourType,
                      `${what}: the PNG file's colour type is ${downloaded.colourType}, the tool's ` +
                      `${expected.colourType}`);
                check(await canvasMatches(page, expected), `${what}: the filtered canvas differs from the tool's output`);
                console.log(`checked: ${what}`);
            }
        }

        await (await page.$('#picture')).uploadFile(path.join(pictures, 'many.png'));
        const message = await answerFor(page, 'many.png', 2);
        check(message.includes('More than 256 colors') && message.includes('257 colors found'),
              `many.png: the message is "${message}"`);
        check(await page.$eval('#download', (b) => b.disabled), 'many.png: the download button stays enabled');
        console.log(`checked: many.png says "${message}"`);

        // A file dropped on the page is taken as one chosen.
        const dropped = fs.readFileSync(path.join(pictures, 'transparent.png')).toString('base64');
        await page.evaluate((base64) => {
            const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], 'dropped.png', {type: 'image/png'}));
            document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
        }, dropped);
        await answerFor(page, 'dropped.png', 2);
        check(samePixels(await download(page, downloads, cdp, 'dropped_filtered_p2.png'),
                         toolOutput(path.join(pictures, 'transparent.png'), 2)),
              'dropped.png: the downloaded PNG differs from the tool\'s output');
        console.log('checked: a dropped file');

        // A GIF file, which the tool refuses, comes through the browser's
        // decoder, exact for opaque pixels.
        await upload(page, path.join(pictures, 'sprite.gif'));
        const gifSaid = await answerFor(page, 'sprite.gif', 2);
        check(!(await page.$eval('#message', (e) => e.classList.contains('error'))) &&
              samePixels(await download(page, downloads, cdp, 'sprite_filtered_p2.png'),
                         toolOutput(path.join(pictures, 'sprite_as_png.png'), 2)),
              `sprite.gif: the page says "${gifSaid}", or its PNG differs from the tool's output`);
        console.log('checked: sprite.gif');

        const broken = [['bad_crc.png', 'CRC mismatch in IDAT'],
                        ['unknown_chunk.png', 'unknown critical chunk ABCD'],
                        ['outside_palette.png', 'colour index 2 past the colour map']];
        for (const [name, reason] of broken) {
            await (await page.$('#picture')).uploadFile(path.join(pictures, name));
            const said = await answerFor(page, name, 2);
            check(said === `${name}: corrupt picture (PNG: ${reason})` &&
                  await page.$eval('#message', (e) => e.classList.contains('error')) &&
                  await page.$eval('#download', (b) => b.disabled),
                  `${name}: the message is "${said}"`);
            console.log(`checked: ${name} says "${said}"`);
        }
        // The page's words for a side above the largest are the tool's, and
        // so are they for a file that neither the library nor the browser
        // reads.
        for (const [name, reason] of [
            ['wide.png', 'PNG size not supported (width 70000 pixels, above the largest of 65535)'],
            ['tall.png', 'PNG size not supported (height 65536 pixels, above the largest of 65535)'],
            ['cut.tga', 'TGA file truncated (the file ends before its last pixel)'],
            ['noise.webp', 'not a picture pixsmooth reads'],
            ['page.png', 'not a PNG file (an HTML page)'],
            ['noise.png', 'not a PNG file'],
            ['signature.gif', 'not a picture pixsmooth reads (a GIF file)']]) {
            const picture = path.join(pictures, name);
            await (await page.$('#picture')).uploadFile(picture);
            const said = await answerFor(page, name, 2);
            check(said === `${name}: ${reason}` && toolReason(picture) === reason &&
                  await page.$eval('#message', (e) => e.classList.contains('error')),
                  `${name}: the page says "${said}", the tool "${toolReason(picture)}"`);
            console.log(`checked: ${name} says "${said}"`);
        }

        await checkUnreadable(page, pictures);
        check(await page.$eval('#drop-area', (e) => !e.hidden), 'no drop area after a file that cannot be read');
        await checkSameFileAgain(page, pictures);
        await checkDownloadOnce(page, downloads, cdp);
        await checkSecondPictureWhileFiltering(page, pictures);
        await checkZoom(page, pictures);
        const empty = (await takeScreenRecords(page)).filter((r) => r.emptyShown);
        check(empty.length === 0, `empty checkerboards on screen, the message saying "${empty[0]?.text}"`);

        const later = [...requests.slice(requestsWhenLoaded.server), ...pageRequests.slice(requestsWhenLoaded.page)]
            .filter((url) => !url.startsWith('blob:') && !url.startsWith('data:'));
        check(later.length === 0, `requests after the page had loaded: ${later.join(', ')}`);
        const elsewhere = pageRequests.filter((url) => !url.startsWith(`http://127.0.0.1:${port}/`) &&
                                                       !url.startsWith('blob:') && !url.startsWith('data:'));
        check(elsewhere.length === 0, `requests to other places: ${elsewhere.join(', ')}`);
        console.log(`checked: ${requestsWhenLoaded.server} requests while loading, ${later.length} after`);
    } finally {
        await browser.close();
        server.close();
    }
}

try {
    await main();
} catch (error) {
    check(false, `the test stopped: ${error.stack ?? error}`);
}
if (failures.length > 0) {
    console.log(`${failures.length} checks failed`);
    process.exit(1);
}
console.log('The page gives the tool\'s pixels.');
process.exit(0);
