// SPDX-License-Identifier: MIT
// The zoom that fits a picture on screen, shared by the page (its slider)
// and its worker (the size of the bitmaps it draws for the page).
'use strict';

const pixsmoothZoom = {
    maximum: 16,

    // The largest zoom at which a `width` x `height` picture fits a box of
    // box.width x box.height CSS pixels: whole numbers from 1× up, so that
    // every pixel keeps the same size, and at most `maximum`.
    fit(box, width, height) {
        const fit = Math.min(pixsmoothZoom.maximum, box.width / width, box.height / height);
        return fit >= 1 ? Math.floor(fit) : fit;
    },

    // The scale of the bitmap that shows a picture at `zoom` on a screen of
    // `pixelRatio` device pixels to the CSS pixel: below one device pixel to
    // the picture's pixel the bitmap is as small as what is on screen, for
    // the compositor copies every pixel of it (a 4096 × 4096 picture at full
    // size held up the page's frames for 70 to 150 ms each time).
    bitmapScale(zoom, pixelRatio) {
        return Math.min(1, zoom * pixelRatio);
    },
};
