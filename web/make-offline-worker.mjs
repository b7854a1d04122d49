// Writes the site's service worker (corvalen-offline-worker.js) from its
// template: the list of the site's files it keeps, and a version that
// changes whenever one of them does, so that browsers renew their copy.
//
// usage: node make-offline-worker.mjs TEMPLATE OUT SITE_FOLDER FILE...

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [template, out, site, ...files] = process.argv.slice(2);
if (!template || !out || !site || files.length === 0) {
    console.error('usage: node make-offline-worker.mjs TEMPLATE OUT SITE_FOLDER FILE...');
    process.exit(2);
}
const hash = crypto.createHash('sha256');
for (const file of files) {
    hash.update(file + '\0');
    hash.update(fs.readFileSync(path.join(site, file)));
}
const worker = fs.readFileSync(template, 'utf8')
    .replace('@CORVALEN_SITE_VERSION@', hash.digest('hex').slice(0, 16))
    .replace('@CORVALEN_SITE_FILES@', JSON.stringify(files));
fs.writeFileSync(out, worker);
