// The site's service worker: keeps a copy of every file of the site from
// the first visit on, and answers from it when the network cannot (the
// visitor is offline, the server is gone). Online, every request goes to
// the network as if there were no worker, so a new build shows at once;
// the copy is renewed whenever this file changes, and it changes with
// every file of the site (the build writes the version and the list in).
// What it answers from its copy carries the cross-origin isolation headers
// that web/serve.py sends, without which the page's mix worker could not
// share memory with the audio thread.

const kVersion = '@CORVALEN_SITE_VERSION@';
const kSiteFiles = @CORVALEN_SITE_FILES@;
const kCacheName = 'corvalen-' + kVersion;
const kIsolation = [
    ['Cross-Origin-Opener-Policy', 'same-origin'],
    ['Cross-Origin-Embedder-Policy', 'require-corp'],
];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(kCacheName)
        .then((cache) => cache.addAll(['./', ...kSiteFiles]))
        .then(() => self.skipWaiting()));
});

// The copies of earlier builds go once this one is in charge.
self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys()
        .then((names) => Promise.all(names.filter((name) => name.startsWith('corvalen-') && name !== kCacheName)
            .map((name) => caches.delete(name))))
        .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
    const { request } = event;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin)
        return;
    event.respondWith(fromNetworkOrCopy(request));
});

async function fromNetworkOrCopy(request) {
    try {
        return await fetch(request);
    } catch (error) {
        const cache = await caches.open(kCacheName);
        // The page, whatever count and seed its address carries.
        const copy = request.mode === 'navigate' ? await cache.match('./', { ignoreSearch: true }) :
                                                   await cache.match(request);
        if (!copy)
            throw error;
        return isolated(copy);
    }
}

function isolated(response) {
    const headers = new Headers(response.headers);
    for (const [name, value] of kIsolation)
        headers.set(name, value);
    return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}
