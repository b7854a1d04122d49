// The app's icon (packaging/corvalen.svg) as the PNG files that phones
// want beside the SVG: the touch icon a phone puts on its home screen (on
// black, since iOS fills what is transparent with black anyway, and its
// own rounded mask cuts the corners) and the web app manifest's icons.
// Drawn at build time by resvg (npm, as WebAssembly).
//
// usage: node make-icons.mjs ICON.svg SITE_FOLDER

import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { Resvg, initWasm } from '@resvg/resvg-wasm';

// The file names the page and the manifest give (index.html,
// corvalen.webmanifest), their sizes and backgrounds.
const kIcons = [
    { name: 'corvalen-touch.png', size: 180, background: '#000000' },
    { name: 'corvalen-192.png', size: 192 },
    { name: 'corvalen-512.png', size: 512 },
];

async function main() {
    const [svgFile, site] = process.argv.slice(2);
    if (!svgFile || !site) {
        console.error('usage: node make-icons.mjs ICON.svg SITE_FOLDER');
        process.exit(2);
    }
    const require = createRequire(import.meta.url);
    await initWasm(fs.readFileSync(require.resolve('@resvg/resvg-wasm/index_bg.wasm')));
    const svg = fs.readFileSync(svgFile, 'utf8');
    for (const { name, size, background } of kIcons) {
        const drawn = new Resvg(svg, { fitTo: { mode: 'width', value: size }, background }).render();
        if (drawn.width !== size || drawn.height !== size)
            throw new Error(name + ': drawn ' + drawn.width + ' x ' + drawn.height + ', not ' + size + ' square');
        fs.writeFileSync(path.join(site, name), drawn.asPng());
    }
}

await main();
