// SPDX-License-Identifier: MIT
// PNG in the page, on the browser's own inflate and deflate
// (DecompressionStream and CompressionStream, zlib format).
//
// The browser's image decoders hand their pixels over through a canvas,
// which stores premultiplied colour: semi-transparent pixels come back
// rounded and fully transparent ones lose their colour. Decoding here keeps
// every byte, exactly as the tool reads the file: every colour type, depths
// 1 to 16 (16-bit samples keep their high byte, lower grey depths are scaled
// to 0..255), tRNS transparency and Adam7 interlacing. Encoding here writes
// exactly the pixel buffer: 8-bit RGB when every pixel is opaque, RGBA
// otherwise, each row without a filter.
'use strict';

const pixsmoothPng = (() => {
    const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

    const crcTable = (() => {
        const table = new Uint32Array(256);
        for (let n = 0; n < 256; n++) {
            let c = n;
            for (let k = 0; k < 8; k++) {
                c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
            }
            table[n] = c >>> 0;
        }
        return table;
    })();

    function crc32(bytes, start, end) {
        let c = 0xffffffff;
        for (let i = start; i < end; i++) {
            c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
        }
        return (c ^ 0xffffffff) >>> 0;
    }

    class PngError extends Error {}

    // The words of the failures, from the module as the tool gives them:
    // {corrupt: "... %s ...", size(height, pixels)}; set by decode.
    let failureTexts = null;

    function corrupt(reason) {
        return new PngError(failureTexts.corrupt.replace('%s', () => reason));
    }

    function isPng(bytes) {
        return bytes.length >= 8 && signature.every((b, i) => bytes[i] === b);
    }

    async function pipeThrough(bytes, stream) {
        const output = new Blob([bytes]).stream().pipeThrough(stream);
        return new Uint8Array(await new Response(output).arrayBuffer());
    }

    // The chunks up to IEND; critical chunks must carry their CRC, ancillary
    // ones without theirs are dropped.
    function readChunks(bytes) {
        const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
        const chunks = {ihdr: null, plte: null, trns: null, idat: [], idatLength: 0};
        let at = 8;
        for (;;) {
            if (at + 12 > bytes.length) {
                throw corrupt('file truncated');
            }
            const length = view.getUint32(at);
            const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
            const dataStart = at + 8;
            const dataEnd = dataStart + length;
            if (length > 0x7fffffff || dataEnd + 4 > bytes.length) {
                throw corrupt('file truncated');
            }
            const critical = (bytes[at + 4] & 0x20) === 0;
            if (crc32(bytes, at + 4, dataEnd) !== view.getUint32(dataEnd)) {
                if (critical) {
                    throw corrupt(`CRC mismatch in ${type}`);
                }
                // An ancillary chunk with a CRC error is dropped, as the tool does.
                at = dataEnd + 4;
                continue;
            }
            const data = bytes.subarray(dataStart, dataEnd);
            if (type === 'IHDR') {
                chunks.ihdr = data;
            } else if (type === 'PLTE') {
                chunks.plte = data;
            } else if (type === 'tRNS') {
                // A second tRNS chunk is ignored, as the tool's decoder does.
                chunks.trns ??= data;
            } else if (type === 'IDAT') {
                chunks.idat.push(data);
                chunks.idatLength += data.length;
            } else if (type === 'IEND') {
                return chunks;
            } else if (critical) {
                throw corrupt(`unknown critical chunk ${type}`);
            }
            at = dataEnd + 4;
        }
    }

    const channelsOfType = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4};
    const depthsOfType = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]};

    function readHeader(ihdr, maxSide) {
        if (ihdr === null || ihdr.length !== 13) {
            throw corrupt('missing or bad IHDR');
        }
        const view = new DataView(ihdr.buffer, ihdr.byteOffset, 13);
        const header = {
            width: view.getUint32(0),
            height: view.getUint32(4),
            depth: ihdr[8],
            colorType: ihdr[9],
            interlaced: ihdr[12] === 1,
        };
        const depths = depthsOfType[header.colorType];
        if (depths === undefined || !depths.includes(header.depth) || ihdr[10] !== 0 ||
            ihdr[11] !== 0 || ihdr[12] > 1) {
            throw corrupt('invalid IHDR');
        }
        if (header.width === 0 || header.height === 0) {
            throw corrupt('invalid IHDR');
        }
        if (header.width > maxSide) {
            throw new PngError(failureTexts.size(false, header.width));
        }
        if (header.height > maxSide) {
            throw new PngError(failureTexts.size(true, header.height));
        }
        header.channels = channelsOfType[header.colorType];
        header.bitsPerPixel = header.channels * header.depth;
        return header;
    }

    // The passes' origins and steps: the whole picture, or Adam7's seven.
    function passesOf(header) {
        if (!header.interlaced) {
            return [[0, 0, 1, 1]];
        }
        return [[0, 0, 8, 8], [4, 0, 8, 8], [0, 4, 4, 8], [2, 0, 4, 4], [0, 2, 2, 4],
                [1, 0, 2, 2], [0, 1, 1, 2]];
    }

    function paeth(a, b, c) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }

    // Undoes the row filters of one pass in place; `rows` rows of
    // `rowBytes` bytes, each after its filter type byte.
    function unfilter(data, start, rows, rowBytes, bpp) {
        let previous = -1;
        for (let y = 0; y < rows; y++) {
            const row = start + y * (rowBytes + 1);
            const type = data[row];
            const p = row + 1;
            for (let i = 0; i < rowBytes; i++) {
                const left = i >= bpp ? data[p + i - bpp] : 0;
                const up = previous >= 0 ? data[previous + i] : 0;
                const upLeft = previous >= 0 && i >= bpp ? data[previous + i - bpp] : 0;
                let predictor;
                switch (type) {
                case 0: predictor = 0; break;
                case 1: predictor = left; break;
                case 2: predictor = up; break;
                case 3: predictor = (left + up) >> 1; break;
                case 4: predictor = paeth(left, up, upLeft); break;
                default: throw corrupt('invalid filter type');
                }
                data[p + i] = (data[p + i] + predictor) & 0xff;
            }
            previous = p;
        }
    }

    function transparencyOf(header, trns, palette) {
        if (trns === null) {
            return null;
        }
        if (header.colorType === 3) {
            if (trns.length > palette.length / 3) {
                throw corrupt('tRNS longer than the palette');
            }
            return trns;
        }
        const samples = header.colorType === 0 ? 1 : header.colorType === 2 ? 3 : 0;
        if (samples === 0 || trns.length !== samples * 2) {
            throw corrupt('invalid tRNS');
        }
        const view = new DataView(trns.buffer, trns.byteOffset, trns.length);
        return Array.from({length: samples}, (_, i) => view.getUint16(i * 2));
    }

    // One sample of `depth` bits at sample index `n` of the row at `p`.
    function sampleAt(data, p, n, depth) {
        switch (depth) {
        case 16: return (data[p + 2 * n] << 8) | data[p + 2 * n + 1];
        case 8: return data[p + n];
        default: {
            const bit = n * depth;
            const shift = 8 - depth - (bit & 7);
            return (data[p + (bit >> 3)] >> shift) & ((1 << depth) - 1);
        }
        }
    }

    // The pixel of samples `s` as red, green, blue and alpha into `out` at `o`.
    function storePixel(header, s, palette, transparency, out, o) {
        const depth = header.depth;
        const eight = depth === 16 ? (v) => v >> 8 : depth === 8 ? (v) => v
                                                  : (v) => (v * 255) / ((1 << depth) - 1);
        switch (header.colorType) {
        case 0: {
            const grey = eight(s[0]);
            out[o] = out[o + 1] = out[o + 2] = grey;
            out[o + 3] = transparency !== null && s[0] === transparency[0] ? 0 : 255;
            break;
        }
        case 2:
            out[o] = eight(s[0]);
            out[o + 1] = eight(s[1]);
            out[o + 2] = eight(s[2]);
            out[o + 3] = transparency !== null && s[0] === transparency[0] &&
                                 s[1] === transparency[1] && s[2] === transparency[2]
                             ? 0
                             : 255;
            break;
        case 3: {
            const index = s[0];
            if (index * 3 >= palette.length) {
                throw corrupt(`colour index ${index} past the colour map`);
            }
            out[o] = palette[index * 3];
            out[o + 1] = palette[index * 3 + 1];
            out[o + 2] = palette[index * 3 + 2];
            out[o + 3] = transparency !== null && index < transparency.length
                             ? transparency[index]
                             : 255;
            break;
        }
        case 4:
            out[o] = out[o + 1] = out[o + 2] = eight(s[0]);
            out[o + 3] = eight(s[1]);
            break;
        default:
            out[o] = eight(s[0]);
            out[o + 1] = eight(s[1]);
            out[o + 2] = eight(s[2]);
            out[o + 3] = eight(s[3]);
        }
    }

    // Decodes a PNG file into {width, height, pixels: Uint8Array of RGBA};
    // a side above `maxSide` pixels (the library's largest) is refused.
    // Failures are PngErrors in the words of `texts` (see failureTexts).
    async function decode(bytes, maxSide, texts) {
        failureTexts = texts;
        if (!isPng(bytes)) {
            throw corrupt('not a PNG file');
        }
        const chunks = readChunks(bytes);
        const header = readHeader(chunks.ihdr, maxSide);
        if (header.colorType === 3 && chunks.plte === null) {
            throw corrupt('palette picture without PLTE');
        }
        const palette = chunks.plte ?? new Uint8Array(0);
        const transparency = transparencyOf(header, chunks.trns, palette);
        const joined = new Uint8Array(chunks.idatLength);
        let at = 0;
        for (const part of chunks.idat) {
            joined.set(part, at);
            at += part.length;
        }
        let data;
        try {
            data = await pipeThrough(joined, new DecompressionStream('deflate'));
        } catch {
            throw corrupt('bad image data');
        }
        const {width, height, channels, depth} = header;
        const bpp = Math.max(1, (header.bitsPerPixel >> 3));
        const pixels = new Uint8Array(width * height * 4);
        const samples = new Array(channels);
        let start = 0;
        for (const [x0, y0, dx, dy] of passesOf(header)) {
            const passWidth = Math.ceil((width - x0) / dx);
            const passHeight = Math.ceil((height - y0) / dy);
            if (passWidth <= 0 || passHeight <= 0) {
                continue;
            }
            const rowBytes = Math.ceil((passWidth * header.bitsPerPixel) / 8);
            if (start + passHeight * (rowBytes + 1) > data.length) {
                throw corrupt('image data too short');
            }
            unfilter(data, start, passHeight, rowBytes, bpp);
            for (let py = 0; py < passHeight; py++) {
                const p = start + py * (rowBytes + 1) + 1;
                const y = y0 + py * dy;
                for (let px = 0; px < passWidth; px++) {
                    for (let c = 0; c < channels; c++) {
                        samples[c] = sampleAt(data, p, px * channels + c, depth);
                    }
                    storePixel(header, samples, palette, transparency, pixels,
                               (y * width + x0 + px * dx) * 4);
                }
            }
            start += passHeight * (rowBytes + 1);
        }
        return {width, height, pixels};
    }

    function chunk(type, data) {
        const out = new Uint8Array(12 + data.length);
        const view = new DataView(out.buffer);
        view.setUint32(0, data.length);
        for (let i = 0; i < 4; i++) {
            out[4 + i] = type.charCodeAt(i);
        }
        out.set(data, 8);
        view.setUint32(8 + data.length, crc32(out, 4, 8 + data.length));
        return out;
    }

    // The PNG file of `width` x `height` RGBA pixels, as a Blob.
    async function encode(width, height, pixels) {
        let opaque = true;
        for (let i = 3; i < pixels.length; i += 4) {
            if (pixels[i] !== 255) {
                opaque = false;
                break;
            }
        }
        const channels = opaque ? 3 : 4;
        const rowBytes = width * channels;
        const raw = new Uint8Array(height * (rowBytes + 1));
        for (let y = 0; y < height; y++) {
            let o = y * (rowBytes + 1) + 1; // filter type 0
            if (opaque) {
                for (let x = 0, i = y * width * 4; x < width; x++, i += 4) {
                    raw[o++] = pixels[i];
                    raw[o++] = pixels[i + 1];
                    raw[o++] = pixels[i + 2];
                }
            } else {
                raw.set(pixels.subarray(y * width * 4, (y + 1) * width * 4), o);
            }
        }
        const ihdr = new Uint8Array(13);
        const view = new DataView(ihdr.buffer);
        view.setUint32(0, width);
        view.setUint32(4, height);
        ihdr[8] = 8;
        ihdr[9] = opaque ? 2 : 6;
        const compressed = await pipeThrough(raw, new CompressionStream('deflate'));
        return new Blob([new Uint8Array(signature), chunk('IHDR', ihdr), chunk('IDAT', compressed),
                         chunk('IEND', new Uint8Array(0))],
                        {type: 'image/png'});
    }

    return {isPng, decode, encode, PngError};
})();

if (typeof module !== 'undefined') {
    module.exports = pixsmoothPng;
}
