// SPDX-License-Identifier: MIT
// The page: takes a picture from the file chooser or a drop, hands it to the
// worker, shows the picture as loaded and the filtered one side by side, and
// saves the filtered one as PNG. Nothing is sent anywhere: the worker fetches
// its files when the page opens, and the rest happens in this browser.
'use strict';

const elements = {
    picture: document.getElementById('picture'),
    preset: document.getElementById('preset'),
    zoom: document.getElementById('zoom'),
    zoomValue: document.getElementById('zoom-value'),
    loaded: document.getElementById('loaded'),
    filtered: document.getElementById('filtered'),
    message: document.getElementById('message'),
    progress: document.getElementById('progress'),
    download: document.getElementById('download'),
};

const worker = new Worker('worker.js');
let ready = false;
let pictureName = '';
let pending = null; // the file that came before the worker was ready
let latestRequest = 0;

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

function show(canvas, width, height, pixels) {
    canvas.width = width;
    canvas.height = height;
    if (width > 0 && height > 0) {
        const data = new ImageData(new Uint8ClampedArray(pixels.buffer), width, height);
        canvas.getContext('2d').putImageData(data, 0, 0);
    }
    applyZoom();
}

function clear(canvas) {
    canvas.width = 0;
    canvas.height = 0;
}

function applyZoom() {
    const zoom = Number(elements.zoom.value);
    elements.zoomValue.textContent = `${zoom}×`;
    for (const canvas of [elements.loaded, elements.filtered]) {
        canvas.style.width = `${canvas.width * zoom}px`;
        canvas.style.height = `${canvas.height * zoom}px`;
    }
}

function post(message, transfer = []) {
    latestRequest += 1;
    worker.postMessage({...message, id: latestRequest}, transfer);
}

async function open(file) {
    if (!ready) {
        pending = file;
        return;
    }
    pictureName = file.name;
    elements.download.disabled = true;
    clear(elements.loaded);
    clear(elements.filtered);
    busy(true);
    say(`Reading ${file.name}…`);
    const bytes = await file.arrayBuffer();
    post({type: 'load', bytes, name: file.name}, [bytes]);
    runFilter();
}

function runFilter() {
    elements.download.disabled = true;
    busy(true);
    post({type: 'smooth', preset: Number(elements.preset.value)});
}

function outputName() {
    const dot = pictureName.lastIndexOf('.');
    return `${dot > 0 ? pictureName.slice(0, dot) : pictureName}_filtered.png`;
}

function saveBlob(blob) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = outputName();
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
}

const answers = {
    ready() {
        ready = true;
        document.body.dataset.state = 'idle';
        if (pending !== null) {
            const file = pending;
            pending = null;
            open(file);
        }
    },
    loaded(message) {
        show(elements.loaded, message.width, message.height, message.pixels);
        say(`${pictureName}: ${message.width} × ${message.height} pixels. Filtering…`);
    },
    filtered(message) {
        show(elements.filtered, message.width, message.height, message.pixels);
        elements.download.disabled = false;
        document.body.dataset.milliseconds = message.milliseconds.toFixed(1);
        say(`${pictureName}: ${message.width} × ${message.height} pixels, preset ` +
            `${message.preset}, filtered in ${Math.round(message.milliseconds)} ms.`);
    },
    encoded(message) {
        saveBlob(message.blob);
    },
    skipped() {},
    failed(message) {
        clear(elements.filtered);
        if (message.request === 'load') {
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

elements.picture.addEventListener('change', () => {
    const file = elements.picture.files[0];
    if (file !== undefined) {
        open(file);
    }
});

elements.preset.addEventListener('change', () => {
    if (pictureName !== '' && elements.loaded.width > 0) {
        runFilter();
    }
});

elements.zoom.addEventListener('input', applyZoom);

elements.download.addEventListener('click', () => {
    post({type: 'encode'});
});

// Drag and drop anywhere on the page.
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) {
        document.body.classList.remove('dragging');
    }
});
document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const file = event.dataTransfer.files[0];
    if (file !== undefined) {
        open(file);
    }
});

applyZoom();
