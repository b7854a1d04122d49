// The picture a link to the site previews with (og:image), made at build
// time: the window's own picture of a cloud in full flight, painted by the
// built module at the window's opening size, every pixel enlarged to a
// square of whole pixels so that the dots stay crisp, centred on black as
// wide as link previews crop to, encoded as PNG by pngjs (npm).
//
// usage: node make-preview.mjs SITE_FOLDER OUT.png

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { PNG } from 'pngjs';

// The cloud shown: a thousand particles, two and a half seconds after the
// first launch (a field step is a hundredth of a second).
const kCount = 1000;
const kSeed = 1;
const kFieldSteps = 250;
// Previews are drawn at least this large, about 1.91 times as wide as high.
const kLeastWidth = 1200;
const kLeastHeight = 630;
const kWidthPerHeight = 1.91;

async function windowPicture(site) {
    await import(pathToFileURL(path.join(site, 'corvalen-module.js')));
    const module = await WebAssembly.compile(fs.readFileSync(path.join(site, 'corvalen.wasm')));
    const wasm = CorvalenModule.instance(module);
    const width = wasm.corvalen_opening_width();
    const height = wasm.corvalen_opening_height();
    if (!wasm.corvalen_start(kCount, kSeed))
        throw new Error('no memory for ' + kCount + ' particles');
    for (let step = 0; step < kFieldSteps; ++step)
        wasm.corvalen_picture_step();
    const at = wasm.corvalen_paint_field(width, height);
    return { width, height, pixels: new Uint32Array(wasm.memory.buffer.slice(at, at + 4 * width * height)) };
}

// The picture, scale x scale device pixels each, in the middle of a black
// frame of frameWidth x frameHeight.
function framed({ width, height, pixels }, scale, frameWidth, frameHeight) {
    const frame = new Uint32Array(frameWidth * frameHeight);
    frame.fill(new Uint32Array(new Uint8Array([0, 0, 0, 255]).buffer)[0]);
    const left = Math.floor((frameWidth - width * scale) / 2);
    const top = Math.floor((frameHeight - height * scale) / 2);
    for (let y = 0; y < height * scale; ++y) {
        const row = Math.floor(y / scale) * width;
        const out = (top + y) * frameWidth + left;
        for (let x = 0; x < width * scale; ++x)
            frame[out + x] = pixels[row + Math.floor(x / scale)];
    }
    return frame;
}

async function main() {
    const [site, out] = process.argv.slice(2);
    if (!site || !out) {
        console.error('usage: node make-preview.mjs SITE_FOLDER OUT.png');
        process.exit(2);
    }
    const picture = await windowPicture(site);
    const scale = Math.max(Math.ceil(kLeastWidth / kWidthPerHeight / picture.height),
                           Math.ceil(kLeastHeight / picture.height));
    const frameHeight = picture.height * scale;
    const frameWidth = Math.max(kLeastWidth, picture.width * scale, Math.ceil(frameHeight * kWidthPerHeight));
    const png = new PNG({ width: frameWidth, height: frameHeight });
    png.data = Buffer.from(framed(picture, scale, frameWidth, frameHeight).buffer);
    fs.writeFileSync(out, PNG.sync.write(png, { colorType: 2 }));
}

await main();
