// SPDX-License-Identifier: MIT
// The page: takes a picture from the file chooser or a drop, hands it to the
// worker, shows the picture as loaded and the filtered one side by side, and
// saves the filtered one as PNG. Nothing is sent anywhere: the worker fetches
// its files when the page opens, and the rest happens in this browser. The
// worker reads, filters and draws; this thread only puts its bitmaps on
// screen, so that a big picture does not freeze the page.
'use strict';

const elements = {
    picture: document.getElementById('picture'),
    preset: document.getElementById('preset'),
    presetDescription: document.getElementById('preset-description'),
    zoom: document.getElementById('zoom'),
    zoomValue: document.getElementById('zoom-value'),
    pictures: document.getElementById('pictures'),
    dropArea: document.getElementById('drop-area'),
    dropOverlay: document.getElementById('drop-overlay'),
    loaded: document.getElementById('loaded'),
    filtered: document.getElementById('filtered'),
    message: document.getElementById('message'),
    progress: document.getElementById('progress'),
    download: document.getElementById('download'),
};

const maximumZoom = 16;
const worker = new Worker('worker.js');
let ready = false;
let presets = [];
let pictureName = '';
let pending = null; // the file that came before the worker was ready
let latestRequest = 0;
// The requests whose answers the page shows: answers to older ones belong to
// a picture or a preset that has been replaced since.
let currentLoad = 0;
let currentSmooth = 0;
let currentEncode = 0;
let encoding = false;
let filteredShown = false; // the filtered picture of the current preset
let zoomLevels = [1];
let picture = {width: 0, height: 0}; // the loaded picture's size
let loadBox = null; // the room on screen that the worker drew for
let bitmapScale = 1; // of the bitmaps on screen, against the picture
let currentDraw = 0;

// For scripts and tests: the body's data-state is "starting" until the
// worker is ready, then "busy" while it works and "idle" when it is done;
// data-milliseconds is the filter's time of the last run.
document.body.dataset.state = 'starting';

function say(text, isError = false) {
    elements.message.textContent = text;
    elements.message.classList.toggle('error', isError);
}

function busy(on) {
    elements.progress.hidden = !on;
    document.body.dataset.state = on ? 'busy' : 'idle';
}

function updateDownload() {
    elements.download.disabled = encoding || !filteredShown;
    elements.download.textContent = encoding ? 'Encoding PNG…' : 'Download PNG';
}

// ---- Pictures on screen ------------------------------------------------------

// A canvas with a picture shows its figure; the drop area shows while no
// picture is loaded.
function updateFigures() {
    for (const canvas of [elements.loaded, elements.filtered]) {
        canvas.closest('figure').hidden = canvas.width === 0;
    }
    elements.dropArea.hidden = elements.loaded.width > 0;
    elements.zoom.disabled = elements.loaded.width === 0;
}

// Puts the worker's bitmap (null for no pixels) on `canvas`, without a copy
// on this thread. The bitmap may be smaller than the picture (see
// pixsmoothZoom.bitmapScale): the canvas's style gives its size on screen.
function show(canvas, bitmap) {
    canvas.width = bitmap?.width ?? 0;
    canvas.height = bitmap?.height ?? 0;
    canvas.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
    canvas.classList.remove('outdated');
    updateFigures();
    applyZoom();
}

function clear(canvas) {
    show(canvas, null);
}

// ---- Zoom ---------------------------------------------------------------------

// The room for each picture on screen, in CSS pixels: half the width, or all
// of it in a window narrow enough for page.css to stack the pictures, and
// the window's height below the controls, less the caption's.
function pictureBox() {
    const area = elements.pictures.getBoundingClientRect();
    const gap = parseFloat(getComputedStyle(elements.pictures).columnGap) || 0;
    const stacked = window.matchMedia('(max-width: 540px)').matches;
    const caption = 40;
    return {
        width: Math.max(1, stacked ? area.width : (area.width - gap) / 2),
        height: Math.max(120, window.innerHeight - (area.top + window.scrollY) - caption),
    };
}

// The slider's steps: the fitting zoom, then every whole zoom above it.
function zoomLevelsFrom(fit) {
    const levels = [fit];
    for (let zoom = Math.floor(fit) + 1; zoom <= pixsmoothZoom.maximum; zoom++) {
        levels.push(zoom);
    }
    return levels;
}

function zoomText(zoom, index) {
    const size = zoom >= 1 ? `${zoom}×` : `${Math.round(zoom * 100)} %`;
    return index === 0 ? `${size} (fit)` : size;
}

// The zoom levels for the loaded picture in `box`, at the fitting one, or
// at the same zoom as before when `keep` and the picture still has it.
function resetZoom(box, keep = false) {
    if (picture.width === 0) {
        return;
    }
    const before = zoomLevels[Number(elements.zoom.value)];
    const wasFit = Number(elements.zoom.value) === 0;
    zoomLevels = zoomLevelsFrom(pixsmoothZoom.fit(box, picture.width, picture.height));
    const index = keep && !wasFit ? zoomLevels.indexOf(before) : -1;
    elements.zoom.max = String(zoomLevels.length - 1);
    elements.zoom.value = String(Math.max(0, index));
    applyZoom();
}

// The checkerboard's squares stay smaller than a zoomed pixel from 2× up,
// so that a transparent area never looks like grey pixels; below that they
// are 8 px, the size of several pixels.
function checkSquare(zoom) {
    return zoom >= 2 ? Math.min(8, zoom / 2) : 8;
}

function applyZoom() {
    const index = Number(elements.zoom.value);
    const zoom = zoomLevels[index] ?? 1;
    elements.zoomValue.textContent = picture.width > 0 ? zoomText(zoom, index) : '';
    elements.pictures.style.setProperty('--check', `${checkSquare(zoom)}px`);
    for (const canvas of [elements.loaded, elements.filtered]) {
        const shown = canvas.width > 0;
        canvas.style.width = `${shown ? picture.width * zoom : 0}px`;
        canvas.style.height = `${shown ? picture.height * zoom : 0}px`;
    }
    if (picture.width > 0) {
        drawAtScale(pixsmoothZoom.bitmapScale(zoom, window.devicePixelRatio));
    }
}

// Asks the worker for bitmaps of another size when the zoom needs them.
function drawAtScale(scale) {
    if (scale !== bitmapScale) {
        bitmapScale = scale;
        busy(true);
        currentDraw = post({type: 'draw', scale});
    }
}

// ---- Requests -----------------------------------------------------------------

function post(message) {
    latestRequest += 1;
    worker.postMessage({...message, id: latestRequest});
    return latestRequest;
}

function open(file) {
    if (!ready) {
        pending = file;
        return;
    }
    pictureName = file.name;
    filteredShown = false;
    updateDownload();
    picture = {width: 0, height: 0};
    currentDraw = 0;
    clear(elements.loaded);
    clear(elements.filtered);
    busy(true);
    say(`Reading ${file.name}…`);
    loadBox = pictureBox();
    currentLoad = post({type: 'load', file, box: loadBox, pixelRatio: window.devicePixelRatio});
    runFilter();
}

function runFilter() {
    filteredShown = false;
    updateDownload();
    elements.filtered.classList.add('outdated');
    busy(true);
    currentSmooth = post({type: 'smooth', preset: Number(elements.preset.value)});
}

function presetNamed(number) {
    return presets.find((preset) => preset.number === number);
}

// NAME_filtered_pN.png: one file for each preset tried.
function outputName(preset) {
    const dot = pictureName.lastIndexOf('.');
    return `${dot > 0 ? pictureName.slice(0, dot) : pictureName}_filtered_p${preset}.png`;
}

function saveBlob(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Under 10 ms with a tenth, so that a small picture's run does not read as
// "0 ms".
function durationText(milliseconds) {
    if (milliseconds >= 10) {
        return `${Math.round(milliseconds)} ms`;
    }
    return milliseconds >= 0.1 ? `${milliseconds.toFixed(1)} ms` : 'under 0.1 ms';
}

// ---- Presets --------------------------------------------------------------------

// The list as the library describes it, from the worker.
function showPresets(list, defaultPreset) {
    presets = list;
    for (const preset of list) {
        const option = new Option(`${preset.number} ${preset.name}`, String(preset.number));
        option.title = preset.description;
        elements.preset.append(option);
    }
    elements.preset.value = String(defaultPreset);
    elements.preset.disabled = false;
    describePreset();
}

function describePreset() {
    const preset = presetNamed(Number(elements.preset.value));
    elements.presetDescription.textContent =
        preset ? `Preset ${preset.number}, ${preset.name}: ${preset.description}.` : '';
}

// ---- Answers ----------------------------------------------------------------------

const answers = {
    ready(message) {
        ready = true;
        document.body.dataset.state = 'idle';
        showPresets(message.presets, message.defaultPreset);
        if (pending !== null) {
            const file = pending;
            pending = null;
            open(file);
        }
    },
    loaded(message) {
        if (message.id !== currentLoad) {
            message.bitmap?.close();
            return;
        }
        picture = {width: message.width, height: message.height};
        // The worker drew the bitmap at the fitting zoom for loadBox.
        bitmapScale = pixsmoothZoom.bitmapScale(pixsmoothZoom.fit(loadBox, message.width, message.height),
                                                window.devicePixelRatio);
        resetZoom(loadBox);
        show(elements.loaded, message.bitmap);
        say(`${pictureName}: ${message.width} × ${message.height} pixels. Filtering…`);
    },
    filtered(message) {
        if (message.id !== currentSmooth) {
            message.bitmap?.close();
            return;
        }
        show(elements.filtered, message.bitmap);
        filteredShown = true;
        updateDownload();
        document.body.dataset.milliseconds = message.milliseconds.toFixed(1);
        const preset = presetNamed(message.preset);
        say(`${pictureName}: ${message.width} × ${message.height} pixels, preset ${message.preset} ` +
            `(${preset?.name}), filtered in ${durationText(message.milliseconds)}.`);
    },
    drawn(message) {
        if (message.id !== currentDraw) {
            message.loaded?.close();
            message.filtered?.close();
            return;
        }
        show(elements.loaded, message.loaded);
        // The second bitmap a frame later: the compositor copies each new
        // bitmap whole, and two full-size ones in one frame held it up twice
        // as long.
        requestAnimationFrame(() => setTimeout(() => {
            if (message.id === currentDraw && filteredShown && message.filtered !== null) {
                show(elements.filtered, message.filtered);
            } else {
                message.filtered?.close();
            }
        }));
    },
    encoded(message) {
        encoding = false;
        updateDownload();
        saveBlob(message.blob, message.name);
    },
    skipped(message) {
        if (message.id === currentEncode) {
            encoding = false;
            updateDownload();
        }
    },
    failed(message) {
        if (message.request === 'encode') {
            encoding = false;
            updateDownload();
        } else if (message.id !== undefined &&
                   ![currentLoad, currentSmooth, currentDraw].includes(message.id)) {
            return; // a picture, preset or zoom replaced since
        }
        if (message.request === 'load' || message.request === 'smooth') {
            filteredShown = false;
            updateDownload();
            clear(elements.filtered);
        }
        if (message.request === 'load') {
            picture = {width: 0, height: 0};
            clear(elements.loaded);
        }
        say(pictureName === '' ? message.message : `${pictureName}: ${message.message}`, true);
    },
};

worker.onmessage = (event) => {
    const message = event.data;
    answers[message.type](message);
    // Busy until the worker has answered the last request.
    if (message.type !== 'ready' && (message.id === undefined || message.id === latestRequest)) {
        busy(false);
    }
};

worker.onerror = (event) => {
    busy(false);
    say(`The filter stopped: ${event.message}`, true);
};

// The input is emptied once its file is taken, so that choosing the same
// file again (edited since, or after another one) is a change too.
elements.picture.addEventListener('change', () => {
    const file = elements.picture.files[0];
    elements.picture.value = '';
    if (file !== undefined) {
        open(file);
    }
});

elements.preset.addEventListener('change', () => {
    describePreset();
    if (pictureName !== '' && elements.loaded.width > 0) {
        runFilter();
    }
});

elements.zoom.addEventListener('input', applyZoom);

// The two frames scroll together, so that the same pixels stay side by side.
const frames = [elements.loaded.parentElement, elements.filtered.parentElement];
for (const frame of frames) {
    frame.addEventListener('scroll', () => {
        for (const other of frames) {
            if (other !== frame && (other.scrollLeft !== frame.scrollLeft || other.scrollTop !== frame.scrollTop)) {
                other.scrollTo(frame.scrollLeft, frame.scrollTop);
            }
        }
    });
}
window.addEventListener('resize', () => resetZoom(pictureBox(), true));

// One file at a time: the button stays disabled until this one is saved.
elements.download.addEventListener('click', () => {
    if (elements.download.disabled) {
        return;
    }
    encoding = true;
    updateDownload();
    busy(true);
    currentEncode = post({type: 'encode', name: outputName(Number(elements.preset.value))});
});

// Drag and drop anywhere on the page, which the overlay outlines.
function dragging(on) {
    elements.dropOverlay.hidden = !on;
}
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    dragging(true);
});
document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) {
        dragging(false);
    }
});
document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragging(false);
    const file = event.dataTransfer.files[0];
    if (file !== undefined) {
        open(file);
    }
});

updateFigures();
