// The picture a link to the site previews with (og:image), made at build
// time: the window's own picture of a cloud in full flight, painted and
// enlarged by whole pixels (as a video's pictures are, so that the dots
// stay crisp) by the built module at the window's opening size, centred on
// black as wide as link previews crop to, encoded as PNG by pngjs (npm).
// The module's instance comes from the site's corvalen-wasm.js, which the
// build copies beside this script as corvalen-wasm.mjs, since node takes a
// .js file for an ES module only beside a package.json that says so.
//
// usage: node make-preview.mjs SITE_FOLDER OUT.png

import fs from 'node:fs';
import path from 'node:path';
import { PNG } from 'pngjs';
import { instance } from './corvalen-wasm.mjs';

// The cloud shown: a thousand particles, two and a half seconds after the
// first launch (a field step is a hundredth of a second).
const kCount = 1000;
const kSeed = 1;
const kFieldSteps = 250;
// Previews are drawn at least this large, about 1.91 times as wide as high.
const kLeastWidth = 1200;
const kLeastHeight = 630;
const kWidthPerHeight = 1.91;

// The window's picture of the cloud, each pixel a square of whole pixels:
// the fewest that make it at least as high as a preview, and as high as a
// preview of at least its width is.
async function windowPicture(site) {
    const wasm = instance(await WebAssembly.compile(fs.readFileSync(path.join(site, 'corvalen.wasm'))));
    const width = wasm.corvalen_opening_width();
    const height = wasm.corvalen_opening_height();
    const scale = Math.max(Math.ceil(kLeastWidth / kWidthPerHeight / height), Math.ceil(kLeastHeight / height));
    if (!wasm.corvalen_start(kCount, kSeed))
        throw new Error('no memory for ' + kCount + ' particles');
    for (let step = 0; step < kFieldSteps; ++step)
        wasm.corvalen_picture_step();
    const at = wasm.corvalen_paint_field_enlarged(width, height, scale);
    if (!at)
        throw new Error('no picture of ' + width + ' x ' + height + ' enlarged ' + scale + ' times');
    const pixels = new Uint32Array(wasm.memory.buffer.slice(at, at + 4 * width * height * scale * scale));
    return { width: width * scale, height: height * scale, pixels };
}

// The picture in the middle of a black frame of frameWidth x frameHeight.
function framed({ width, height, pixels }, frameWidth, frameHeight) {
    const frame = new Uint32Array(frameWidth * frameHeight);
    frame.fill(new Uint32Array(new Uint8Array([0, 0, 0, 255]).buffer)[0]);
    const left = Math.floor((frameWidth - width) / 2);
    const top = Math.floor((frameHeight - height) / 2);
    for (let y = 0; y < height; ++y)
        frame.set(pixels.subarray(y * width, (y + 1) * width), (top + y) * frameWidth + left);
    return frame;
}

async function main() {
    const [site, out] = process.argv.slice(2);
    if (!site || !out) {
        console.error('usage: node make-preview.mjs SITE_FOLDER OUT.png');
        process.exit(2);
    }
    const picture = await windowPicture(site);
    const frameHeight = picture.height;
    const frameWidth = Math.max(kLeastWidth, picture.width, Math.ceil(frameHeight * kWidthPerHeight));
    const png = new PNG({ width: frameWidth, height: frameHeight });
    png.data = Buffer.from(framed(picture, frameWidth, frameHeight).buffer);
    fs.writeFileSync(out, PNG.sync.write(png, { colorType: 2 }));
}

await main();
