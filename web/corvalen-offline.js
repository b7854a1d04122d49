// Keeps the site for offline use after the first visit: the service worker
// (corvalen-offline-worker.js) keeps a copy of every file of the site.
// Where a browser has no service workers, or refuses this one (a page
// opened from a file, private windows in some browsers), the page works
// as it does without: online only.

if ('serviceWorker' in navigator)
    navigator.serviceWorker.register('corvalen-offline-worker.js').catch(() => {});
