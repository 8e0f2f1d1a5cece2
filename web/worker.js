// SPDX-License-Identifier: MIT
// The page's worker: decodes the picture, runs the core's filter and encodes
// the PNG file off the page's main thread, so that a big picture does not
// freeze the page. Every file it needs is fetched when it starts; after its
// "ready" message it makes no request.
//
// Messages in: {type: 'load', bytes, name}, {type: 'smooth', preset},
// {type: 'encode'}, each with an id. Answers, with the id of the request:
// {type: 'loaded', width, height, pixels}, {type: 'filtered', width, height,
// pixels, preset, milliseconds}, {type: 'encoded', blob}, {type: 'skipped'}
// (nothing to filter or encode), {type: 'failed', request, message}; and
// {type: 'ready'} once, when the module has started.
'use strict';

importScripts('png.js', 'pixsmooth_web.js');

let core = null;
let loaded = null;   // {width, height, pixels}: the picture as loaded
let filtered = null; // the filtered picture, kept for its PNG file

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

// The last call's picture, copied out of the module's memory, or its failure.
function takeResult(succeeded) {
    try {
        if (!succeeded) {
            throw new Error(core.UTF8ToString(core._pixsmooth_result_message() >>> 0));
        }
        const width = core._pixsmooth_result_width();
        const height = core._pixsmooth_result_height();
        const address = core._pixsmooth_result_pixels() >>> 0;
        const pixels = new Uint8Array(width * height * 4);
        pixels.set(new Uint8Array(core.HEAPU8.buffer, address, pixels.length));
        return {width, height, pixels};
    } finally {
        core._pixsmooth_release();
    }
}

function decodeTga(bytes) {
    return takeResult(withCopy(bytes, (address) =>
        core._pixsmooth_decode_tga(address, bytes.length)));
}

// Any other format the browser reads. Its pixels come through a canvas,
// which may round semi-transparent ones: only PNG and TGA are exact.
async function decodeWithBrowser(bytes) {
    let bitmap;
    try {
        bitmap = await createImageBitmap(new Blob([bytes]),
                                         {premultiplyAlpha: 'none', colorSpaceConversion: 'none'});
    } catch {
        throw new Error('This browser cannot read this file as a picture');
    }
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    return {width: bitmap.width, height: bitmap.height, pixels: new Uint8Array(data.buffer)};
}

// TGA files have no signature: a name ending in .tga says it.
async function decode(bytes, name) {
    if (pixsmoothPng.isPng(bytes)) {
        return pixsmoothPng.decode(bytes);
    }
    if (/\.tga$/i.test(name)) {
        return decodeTga(bytes);
    }
    return decodeWithBrowser(bytes);
}

// The time is the core's call alone, as bench/filter_time.cpp measures
// smooth() natively; the copies in and out come on top.
function smooth(preset) {
    const {width, height, pixels} = loaded;
    const address = core._pixsmooth_picture(width, height) >>> 0;
    if (address === 0) {
        core._pixsmooth_release();
        throw new Error('Not enough memory');
    }
    new Uint8Array(core.HEAPU8.buffer, address, pixels.length).set(pixels);
    const started = performance.now();
    const succeeded = core._pixsmooth_smooth(preset);
    const milliseconds = performance.now() - started;
    return {...takeResult(succeeded), milliseconds};
}

// Answers carry the request's id, so that the page knows which is the last.
function reply(request, answer, transfer = []) {
    postMessage({...answer, id: request.id}, transfer);
}

async function handle(request) {
    switch (request.type) {
    case 'load': {
        loaded = null;
        filtered = null;
        loaded = await decode(new Uint8Array(request.bytes), request.name);
        const copy = loaded.pixels.slice();
        reply(request, {type: 'loaded', width: loaded.width, height: loaded.height, pixels: copy},
              [copy.buffer]);
        break;
    }
    case 'smooth': {
        filtered = null;
        if (loaded === null) {
            reply(request, {type: 'skipped'}); // the picture could not be read
            break;
        }
        filtered = smooth(request.preset);
        const copy = filtered.pixels.slice();
        reply(request, {type: 'filtered', width: filtered.width, height: filtered.height,
                        pixels: copy, preset: request.preset,
                        milliseconds: filtered.milliseconds},
              [copy.buffer]);
        break;
    }
    case 'encode': {
        if (filtered === null) {
            reply(request, {type: 'skipped'});
            break;
        }
        const blob = await pixsmoothPng.encode(filtered.width, filtered.height, filtered.pixels);
        reply(request, {type: 'encoded', blob});
        break;
    }
    }
}

// One message at a time, in the order they came.
let queue = Promise.resolve();
onmessage = (event) => {
    queue = queue.then(() => handle(event.data)).catch((error) => {
        reply(event.data, {type: 'failed', request: event.data.type, message: error.message});
    });
};

createPixsmoothModule().then((module) => {
    core = module;
    postMessage({type: 'ready'});
}, (error) => {
    postMessage({type: 'failed', request: 'start', message: `The filter did not start: ${error}`});
});
