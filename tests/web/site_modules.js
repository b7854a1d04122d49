// The site's ES modules, for the tests and benchmarks that run in node:
// node reads a .js file as an ES module only beside a package.json that
// says so, which the site (served to browsers) has no need of; so the
// site's scripts are copied beside one, in a folder of their own removed
// at exit, and imported from there.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');

let folder = null;

// The module `name` (e.g. 'corvalen-ring.js') of the site in `site`.
function importFromSite(site, name) {
    if (folder === null) {
        folder = fs.mkdtempSync(path.join(os.tmpdir(), 'corvalen-site-'));
        process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));
        for (const file of fs.readdirSync(site).filter((file) => file.endsWith('.js')))
            fs.copyFileSync(path.join(site, file), path.join(folder, file));
        fs.writeFileSync(path.join(folder, 'package.json'), '{"type": "module"}\n');
    }
    return import(pathToFileURL(path.join(folder, name)).href);
}

module.exports = { importFromSite };
