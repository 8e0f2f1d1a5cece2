// SPDX-License-Identifier: MIT
// The page's worker: reads and decodes the picture, runs the core's filter,
// draws each picture into an ImageBitmap and encodes the PNG file, all off
// the page's main thread, so that a big picture does not freeze the page:
// the page only puts the finished bitmaps on screen. Every file it needs is
// fetched when it starts; after its "ready" message it makes no request.
//
// Messages in: {type: 'load', file, box, pixelRatio} (box: the room for
// each picture on screen), {type: 'smooth', preset}, {type: 'draw', scale}
// (the bitmaps again, at another scale), {type: 'encode', name}, each with an
// id. Answers, with the id of the request: {type: 'loaded', width, height,
// bitmap}, {type: 'filtered', width, height, bitmap, preset, milliseconds},
// {type: 'drawn', loaded, filtered} (bitmaps), {type: 'encoded', blob, name},
// {type: 'skipped'} (nothing to filter or encode, or a newer request makes
// this one useless), {type: 'failed', request, message}; and {type: 'ready',
// presets, defaultPreset} once, when the module has started. A bitmap is
// null for a picture without pixels.
'use strict';

importScripts('png.js', 'zoom.js', 'pixsmooth_web.js');

let core = null;
let loaded = null;   // {width, height, pixels}: the picture as loaded
let filtered = null; // the filtered picture, kept for its PNG file
let bitmapScale = 1;  // of the bitmaps for the page, against the picture

// Copies `bytes` into the module's memory, calls `use(address)` and frees
// the copy again.
function withCopy(bytes, use) {
    // Addresses above 2 GiB come back from the module as negative numbers.
    const address = core._pixsmooth_alloc(Math.max(1, bytes.length)) >>> 0;
    if (address === 0) {
        throw new Error('Not enough memory');
    }
    try {
        // The module's memory may have grown during the allocation.
        new Uint8Array(core.HEAPU8.buffer, address, bytes.length).set(bytes);
        return use(address);
    } finally {
        core._pixsmooth_free(address);
    }
}

// The last call's failure in words, let go of in the module.
function takeMessage() {
    try {
        return core.UTF8ToString(core._pixsmooth_result_message() >>> 0);
    } finally {
        core._pixsmooth_release();
    }
}

// The last call's picture, copied out of the module's memory, or its failure.
function takeResult(succeeded) {
    if (!succeeded) {
        throw new Error(takeMessage());
    }
    try {
        const width = core._pixsmooth_result_width();
        const height = core._pixsmooth_result_height();
        const address = core._pixsmooth_result_pixels() >>> 0;
        return {width, height, pixels: new Uint8Array(core.HEAPU8.buffer, address, width * height * 4).slice()};
    } finally {
        core._pixsmooth_release();
    }
}

// `use(address, length)` on a copy of the UTF-8 bytes of `name`.
function withName(name, use) {
    const bytes = new TextEncoder().encode(name);
    return withCopy(bytes, (address) => use(address, bytes.length));
}

function decodeTga(bytes, name) {
    return takeResult(withCopy(bytes, (address) => withName(name, (nameAddress, nameLength) =>
        core._pixsmooth_decode_tga(address, bytes.length, nameAddress, nameLength))));
}

// Any other format the browser reads. Its pixels come through a canvas,
// which may round semi-transparent ones: only PNG and TGA are exact.
// `refusal` is the failure when the browser cannot read it either.
async function decodeWithBrowser(bytes, refusal) {
    let bitmap;
    try {
        bitmap = await createImageBitmap(new Blob([bytes]),
                                         {premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
    } catch {
        throw new Error(refusal);
    }
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return {width: bitmap.width, height: bitmap.height, pixels: new Uint8Array(data.buffer)};
}

// The bytes of a File, or an error that says the file could not be read
// (moved, deleted or not readable since it was chosen).
async function readFile(file) {
    try {
        return new Uint8Array(await file.arrayBuffer());
    } catch {
        throw new Error('This file cannot be read');
    }
}

// The presets as the library describes them, from the module's lines of
// "number<tab>name<tab>description".
function presetList() {
    return core.UTF8ToString(core._pixsmooth_presets() >>> 0).split('\n').filter((line) => line !== '')
        .map((line) => {
            const [number, name, description] = line.split('\t');
            return {number: Number(number), name, description};
        });
}

// The picture as a bitmap for the page's canvas, at bitmapScale (null when
// it has no pixels, which createImageBitmap refuses). Drawing it here keeps
// the copy of a big picture off the page's thread.
function bitmapOf(picture) {
    const {width, height, pixels} = picture ?? {width: 0, height: 0};
    if (width === 0 || height === 0) {
        return Promise.resolve(null);
    }
    const data = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length),
                               width, height);
    if (bitmapScale >= 1) {
        return createImageBitmap(data);
    }
    return createImageBitmap(data, {
        resizeWidth: Math.max(1, Math.round(width * bitmapScale)),
        resizeHeight: Math.max(1, Math.round(height * bitmapScale)),
        resizeQuality: 'medium',
    });
}

// Sends bitmaps without copying them.
function bitmapsIn(...bitmaps) {
    return bitmaps.filter((bitmap) => bitmap !== null);
}

// The format as the tool tells it, from the first bytes whatever the name:
// {name: 'png' or 'tga'}, or {name: '', refusal} for a file of another
// kind its first bytes tell, with the tool's words for it and `fileName`.
function formatOf(bytes, fileName) {
    const first = bytes.subarray(0, 64);
    try {
        const name = core.UTF8ToString(withCopy(first, (address) =>
            withName(fileName, (nameAddress, nameLength) =>
                core._pixsmooth_format_of(address, first.length, nameAddress, nameLength))) >>> 0);
        return {name, refusal: core.UTF8ToString(core._pixsmooth_result_message() >>> 0)};
    } finally {
        core._pixsmooth_release();
    }
}

// The PNG decoder's failures in the tool's words, from the module.
function pngFailureTexts() {
    return {
        corrupt: core.UTF8ToString(core._pixsmooth_png_corrupt_text() >>> 0),
        size: (height, pixels) => core.UTF8ToString(core._pixsmooth_png_size_text(height ? 1 : 0, pixels) >>> 0),
    };
}

// A file of a format that the tool refuses by its signature (GIF, JPEG...)
// may still be a picture that the browser reads, and so may a file that the
// TGA reader refuses, TGA files having no signature. When the browser cannot
// read it either, the page says what the tool says of a file named `name`.
async function decode(bytes, name) {
    const format = formatOf(bytes, name);
    if (format.name === 'png') {
        return pixsmoothPng.decode(bytes, core._pixsmooth_largest_side(), pngFailureTexts());
    }
    if (format.name !== 'tga') {
        return decodeWithBrowser(bytes, format.refusal);
    }
    try {
        return decodeTga(bytes, name);
    } catch (refusal) {
        return decodeWithBrowser(bytes, refusal.message);
    }
}

// The loaded picture smoothed from one buffer of the module's memory into
// another. The time is the core's call alone, as bench/filter_time.cpp
// measures smooth() natively; the copies in and out come on top.
function smooth(preset) {
    const {width, height, pixels} = loaded;
    return withCopy(pixels, (address) => {
        const target = core._pixsmooth_alloc(Math.max(1, pixels.length)) >>> 0;
        if (target === 0) {
            throw new Error('Not enough memory');
        }
        try {
            const started = performance.now();
            const succeeded = core._pixsmooth_smooth(address, target, width, height, preset);
            const milliseconds = performance.now() - started;
            if (!succeeded) {
                throw new Error(takeMessage());
            }
            // The module's memory may have grown during the call.
            return {width, height, pixels: new Uint8Array(core.HEAPU8.buffer, target, pixels.length).slice(),
                    milliseconds};
        } finally {
            core._pixsmooth_free(target);
        }
    });
}

// Answers carry the request's id, so that the page knows which is the last.
function reply(request, answer, transfer = []) {
    postMessage({...answer, id: request.id}, transfer);
}

// The ids of the newest load and smooth requests that have come in: the
// requests before them in the queue would only give pictures the page no
// longer shows.
let newestLoad = 0;
let newestSmooth = 0;
let newestDraw = 0;

function outdated(request) {
    switch (request.type) {
    case 'load':
        return request.id < newestLoad;
    case 'smooth':
        return request.id < Math.max(newestLoad, newestSmooth);
    case 'draw':
        return request.id < Math.max(newestLoad, newestDraw);
    default:
        return false;
    }
}

async function handle(request) {
    if (outdated(request)) {
        reply(request, {type: 'skipped'});
        return;
    }
    switch (request.type) {
    case 'load': {
        loaded = null;
        filtered = null;
        loaded = await decode(await readFile(request.file), request.file.name);
        const zoom = pixsmoothZoom.fit(request.box, loaded.width, loaded.height);
        bitmapScale = pixsmoothZoom.bitmapScale(zoom, request.pixelRatio);
        const bitmap = await bitmapOf(loaded);
        reply(request, {type: 'loaded', width: loaded.width, height: loaded.height, bitmap},
              bitmapsIn(bitmap));
        break;
    }
    case 'draw': {
        bitmapScale = request.scale;
        const bitmaps = {loaded: await bitmapOf(loaded), filtered: await bitmapOf(filtered)};
        reply(request, {type: 'drawn', ...bitmaps}, bitmapsIn(bitmaps.loaded, bitmaps.filtered));
        break;
    }
    case 'smooth': {
        filtered = null;
        if (loaded === null) {
            reply(request, {type: 'skipped'}); // the picture could not be read
            break;
        }
        filtered = smooth(request.preset);
        const bitmap = await bitmapOf(filtered);
        reply(request, {type: 'filtered', width: filtered.width, height: filtered.height, bitmap,
                        preset: request.preset, milliseconds: filtered.milliseconds},
              bitmapsIn(bitmap));
        break;
    }
    case 'encode': {
        if (filtered === null) {
            reply(request, {type: 'skipped'});
            break;
        }
        const blob = await pixsmoothPng.encode(filtered.width, filtered.height, filtered.pixels);
        reply(request, {type: 'encoded', blob, name: request.name});
        break;
    }
    }
}

// One message at a time, in the order they came.
let queue = Promise.resolve();
onmessage = (event) => {
    const request = event.data;
    if (request.type === 'load') {
        newestLoad = request.id;
    } else if (request.type === 'smooth') {
        newestSmooth = request.id;
    } else if (request.type === 'draw') {
        newestDraw = request.id;
    }
    queue = queue.then(() => handle(request)).catch((error) => {
        reply(request, {type: 'failed', request: request.type, message: error.message});
    });
};

createPixsmoothModule().then((module) => {
    core = module;
    postMessage({type: 'ready', presets: presetList(), defaultPreset: core._pixsmooth_default_preset()});
}, (error) => {
    postMessage({type: 'failed', request: 'start', message: `The filter did not start: ${error}`});
});
