// The web edition's page: shows the wasm field from the moment it loads,
// silently on the window's refresh clock, large and crisp (the window's
// client area enlarged by whole pixels, full screen if asked), plays it
// after a tap on the picture, Start or Space through the sound's state
// machine (corvalen-sound.js), paints every picture with the window's own
// dot raster inside the module, keeps the address on the cloud shown (and
// shares it), and saves renders ("Download WAV", "Download video") through
// the API (corvalen-api.js).

import { renderVideo, renderWav, videoSupport } from './corvalen-api.js';
import { pictureParticles, pictureStep } from './corvalen-picture.js';
import { clockSeed, pageModule, readValue } from './corvalen-rules.js';
import { CannotPlay, SoundSwitch, hasAudioWorklet, kNoWorklet } from './corvalen-sound.js';
import { hasWebAssembly, loadModule, simdSupported } from './corvalen-wasm.js';

// How long a downloaded file's address stays valid: the browser has
// started reading the file well before.
const kDownloadUrlMs = 60000;
// Out of full screen, the field takes at most this share of the window's
// height (so that the buttons show beside it), or this many CSS pixels.
const kFieldShareOfHeight = 0.7;
const kLeastFieldHeight = 225;
// Where motion is to be kept down, the picture before the first start: the
// cloud two and a half seconds after its first launch.
const kStillFieldSteps = 250;
// The boxes' names, for the values corvalen-render's words name as the
// API does.
const kBoxNames = { count: 'Particles', seed: 'Seed', seconds: 'Seconds' };

// The field without sound on the page's own instance, on the window's
// refresh clock (the module's), for the picture before Start and whenever
// nothing plays.
class SilentField {
    constructor(wasm) {
        this.wasm = wasm;
        this.running = false;
        this.fieldSteps = 0;
    }

    start(count, seed) {
        this.running = this.wasm.corvalen_start(count, seed >>> 0) === 1;
        this.wasm.corvalen_clock_start(performance.now());
        this.fieldSteps = 0;
        this.held = false;
        return this.running;
    }

    // The field `steps` on, and held there: a still.
    hold(steps) {
        for (let step = 0; step < steps; ++step)
            this.fieldSteps = this.wasm.corvalen_picture_step();
        this.held = true;
    }

    // Runs the field steps due by `now`; true when there is a new one.
    advance(now) {
        if (!this.running || this.held)
            return false;
        const before = this.fieldSteps;
        this.fieldSteps = this.wasm.corvalen_clock_steps(now);
        return this.fieldSteps !== before;
    }
}

// A download button: the typed settings and length made into a file piece
// by piece (`make`, renderWav or renderVideo), with the progress on the
// page; pressed again while it works, it cancels.
class Download {
    constructor(page, button, { label, doing, done, make }) {
        this.page = page;
        this.button = button;
        this.label = label; // the button's, and the start of its messages
        this.doing = doing; // "Rendering", "Making a video of"
        this.done = done;
        this.make = make;
        this.controller = null;
        button.onclick = () => this.press();
    }

    async press() {
        if (this.controller) {
            this.controller.abort();
            return;
        }
        const page = this.page;
        const settings = page.settingsOrSay();
        if (settings === null)
            return;
        const seconds = page.secondsInput.value.trim();
        try {
            page.read('seconds', page.secondsInput);
        } catch (error) {
            page.say(page.inWords('seconds', error) + '.');
            return;
        }
        const controller = new AbortController();
        this.controller = controller;
        this.button.textContent = 'Cancel ' + this.label.replace('Download ', '');
        const what = seconds + ' seconds of ' + settings.count + ' particles, seed ' + settings.seed;
        page.say(this.doing + ' ' + what + '...');
        try {
            const blob = await this.make({
                count: settings.count, seed: settings.seed, seconds, signal: controller.signal,
                onProgress: (share) => {
                    if (!controller.signal.aborted)
                        page.say(this.doing + ' ' + what + ': ' + Math.floor(100 * share) + '%');
                },
            });
            const url = URL.createObjectURL(blob);
            const link = document.createElement('a');
            link.href = url;
            link.download = 'corvalen-' + settings.count + '-' + settings.seed + blob.extension;
            link.click();
            setTimeout(() => URL.revokeObjectURL(url), kDownloadUrlMs);
            page.say(this.done + ' ' + what + '.');
        } catch (error) {
            page.say(controller.signal.aborted ? this.label + ' cancelled.' : this.label + ' failed: ' + error.message);
        }
        this.controller = null;
        this.button.textContent = this.label;
    }
}

// Whether a key press goes to a place where Space types or presses
// something of its own.
function typesText(target) {
    return target instanceof HTMLElement &&
           (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));
}

class Page {
    constructor() {
        this.canvas = document.getElementById('field');
        this.stage = document.getElementById('stage');
        this.message = document.getElementById('message');
        this.cue = document.getElementById('cue');
        this.countInput = document.getElementById('count');
        this.seedInput = document.getElementById('seed');
        this.secondsInput = document.getElementById('seconds');
        this.startButton = document.getElementById('start');
        this.stopButton = document.getElementById('stop');
        this.downloadButton = document.getElementById('download');
        this.videoButton = document.getElementById('video');
        this.videoWhy = document.getElementById('video-why');
        this.fullscreenButton = document.getElementById('fullscreen');
        this.shareButton = document.getElementById('share');
        this.context2d = this.canvas.getContext('2d');
        // The check of what videos this browser can make, at the start; the
        // sound's start waits for it (see SoundSwitch).
        this.videoChecked = null;
        this.switch = new SoundSwitch(this, () => this.videoChecked);
        this.silent = null;
        this.settings = null; // the count and seed shown and played
        this.stopAsked = false; // the last request was a Stop
        this.visitorStarted = false; // the sound was asked for once: the picture may move from now on
        this.reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
        this.still = false; // a still picture asked for by a script
        this.drawnStep = -1;
        this.picturesDrawn = 0;
        this.fieldScale = 1; // device pixels a picture's pixel takes, each way
        this.laidOutFullscreen = false; // whether fitField last laid the page out for full screen
        this.videoKind = null; // what "Download video" makes: null until the browser has said
    }

    async begin() {
        this.startButton.onclick = () => this.start();
        this.stopButton.onclick = () => this.stop();
        new Download(this, this.downloadButton, {
            label: 'Download WAV', doing: 'Rendering', done: 'Rendered',
            make: (options) => renderWav(options).then((blob) => Object.assign(blob, { extension: '.wav' })),
        });
        new Download(this, this.videoButton, {
            label: 'Download video', doing: 'Making a video of', done: 'Made a video of', make: renderVideo,
        });
        this.fullscreenButton.onclick = () => this.toggleFullscreen();
        this.shareButton.onclick = () => this.share();
        this.stage.addEventListener('click', (event) => this.tap(event));
        this.stage.addEventListener('dblclick', () => this.toggleFullscreen());
        if (!document.fullscreenEnabled)
            this.fullscreenButton.hidden = true;
        for (const input of [this.countInput, this.seedInput]) {
            input.addEventListener('keydown', (event) => {
                if (event.key === 'Enter')
                    this.apply();
            });
            input.addEventListener('change', () => this.apply());
        }
        this.reducedMotion.addEventListener('change', () => {
            if (this.silent && !this.visitorStarted && this.switch.actual === 'off')
                this.showSilent();
        });
        document.addEventListener('keydown', (event) => this.key(event));
        document.addEventListener('keyup', (event) => this.keyUp(event));
        new ResizeObserver(() => this.fitField()).observe(this.stage);
        window.addEventListener('resize', () => this.fitField());
        document.addEventListener('fullscreenchange', () => this.fitField());
        this.fitField();
        if (!hasWebAssembly()) {
            this.say('This browser has no WebAssembly: Corvalen cannot run here.');
            this.startButton.disabled = this.downloadButton.disabled = this.videoButton.disabled = true;
            this.cue.hidden = true;
            return;
        }
        this.videoChecked = this.checkVideo();
        const { wasm, defined } = await pageModule();
        this.wasm = wasm;
        this.opening = { width: defined.openingWidth, height: defined.openingHeight };
        this.showWhole();
        // The module the sound and the renders use, compiled ahead, so that
        // the first Start need not wait for it.
        loadModule(simdSupported()).catch(() => {});
        this.silent = new SilentField(wasm);
        const notes = [];
        const query = new URLSearchParams(location.search);
        const count = this.fromAddress(query, 'count', defined.defaultCount, notes);
        const seed = this.fromAddress(query, 'seed', clockSeed(), notes);
        this.countInput.value = String(count);
        this.seedInput.value = String(seed);
        this.secondsInput.value = String(defined.defaultSeconds);
        if (!hasAudioWorklet()) {
            notes.push(kNoWorklet);
            this.cue.hidden = true;
        }
        this.settings = { count, seed };
        this.showSilent();
        if (notes.length > 0)
            this.say(notes.join(' '));
        requestAnimationFrame((now) => this.draw(now));
    }

    // The address's `name` ('count' or 'seed'), or `fallback` (with a note
    // that says why, when the address's is refused).
    fromAddress(query, name, fallback, notes) {
        const text = query.get(name);
        if (!text)
            return fallback;
        try {
            return readValue(this.wasm, name, text);
        } catch (error) {
            notes.push('The link\'s ' + kBoxNames[name].toLowerCase() + ' cannot be used (' + this.inWords(name, error) +
                       '): the page plays ' + (name === 'count' ? fallback + ' particles' : 'seed ' + fallback) +
                       ' instead.');
            return fallback;
        }
    }

    say(text) {
        this.message.textContent = text;
    }

    // The buttons follow what was last asked for: Stop is usable from the
    // moment Start is pressed. The canvas's name says what it shows.
    showState() {
        this.stopButton.disabled = this.switch.wanted === null;
        const { count, seed } = this.settings;
        const playing = this.switch.actual === 'playing' && this.switch.settled();
        this.canvas.setAttribute('aria-label', 'A cloud of ' + count + ' coloured particles, seed ' + seed + ', ' +
                                 (playing ? 'playing' : this.switch.wanted !== null ? 'starting' : 'silent'));
    }

    // The address names the cloud shown, so that a copied link replays it;
    // the history entry is replaced, never added to.
    showAddress() {
        const address = new URL(location.href);
        address.searchParams.set('count', String(this.settings.count));
        address.searchParams.set('seed', String(this.settings.seed));
        if (address.href !== location.href)
            history.replaceState(history.state, '', address);
    }

    // A typed value read as corvalen-render reads it: '', '1e3' and '12abc'
    // are refused, in its words.
    read(name, input) {
        return readValue(this.wasm, name, input.value.trim());
    }

    // corvalen-render's refusal of the value `name`, naming the page's box
    // where it names the API's value.
    inWords(name, error) {
        return error.message.startsWith(name + ' ') ? kBoxNames[name] + error.message.slice(name.length) :
                                                      error.message;
    }

    // The typed count and seed, or null once the reason they are refused is
    // on the page.
    settingsOrSay() {
        for (const [name, input] of [['count', this.countInput], ['seed', this.seedInput]]) {
            try {
                this.read(name, input);
            } catch (error) {
                this.say(this.inWords(name, error) + '.');
                return null;
            }
        }
        return { count: this.read('count', this.countInput), seed: this.read('seed', this.seedInput) };
    }

    // The silent field of the current settings, from its first step; a
    // still of it where motion is to be kept down and the visitor has not
    // started the sound yet.
    showSilent() {
        const { count, seed } = this.settings;
        if (!this.silent.start(count, seed))
            this.say('Not enough memory for ' + count + ' particles.');
        else if (!this.visitorStarted)
            this.say(count + ' particles, seed ' + seed + '. Tap the picture to listen.');
        if (!this.visitorStarted && this.reducedMotion.matches)
            this.silent.hold(kStillFieldSteps);
        this.drawnStep = -1;
        this.showAddress();
        this.showState();
    }

    // Typed values, on Enter or when their box is left: the cloud shown
    // starts again with them, silent or playing as it is.
    apply() {
        if (!this.wasm || !this.silent)
            return;
        const settings = this.settingsOrSay();
        if (settings === null || (settings.count === this.settings.count && settings.seed === this.settings.seed))
            return;
        if (this.switch.wanted !== null) {
            this.start();
            return;
        }
        this.settings = settings;
        this.showWhole();
        this.showSilent();
        if (this.visitorStarted)
            this.say(settings.count + ' particles, seed ' + settings.seed + '.');
    }

    // Start, by a tap, the button or Space: the typed settings from their
    // first step, whatever plays now.
    start() {
        if (!this.wasm)
            return;
        const settings = this.settingsOrSay();
        if (settings === null)
            return;
        this.settings = settings;
        this.visitorStarted = true;
        this.cue.hidden = true;
        this.showWhole();
        this.showAddress();
        this.stopAsked = false;
        this.say('Starting the sound...');
        this.switch.want({ ...settings, simd: simdSupported() });
        this.showState();
    }

    stop() {
        if (this.switch.wanted === null)
            return;
        this.stopAsked = true;
        this.say('Stopping the sound...');
        this.switch.want(null);
        this.showState();
    }

    startOrStop() {
        if (this.switch.wanted === null)
            this.start();
        else
            this.stop();
    }

    // A tap or click on the picture starts or stops the sound; a double
    // click's second goes to full screen instead.
    tap(event) {
        if (event.detail <= 1)
            this.startOrStop();
    }

    // Space starts and stops, except where it types or presses something
    // of its own; a button that has the focus is not pressed by it too.
    key(event) {
        if (event.code !== 'Space' || typesText(event.target) || event.ctrlKey || event.altKey || event.metaKey)
            return;
        event.preventDefault();
        if (!event.repeat)
            this.startOrStop();
    }

    // The address of the cloud shown: to the system's share sheet where
    // the browser has one, otherwise copied, with a word on the page.
    async share() {
        const shared = { title: document.title, url: location.href,
                         text: this.settings ? this.settings.count + ' particles you can hear' : undefined };
        if (typeof navigator.share === 'function' && (!navigator.canShare || navigator.canShare(shared))) {
            try {
                await navigator.share(shared);
                return;
            } catch (error) {
                if (error.name === 'AbortError')
                    return; // the visitor closed the sheet
            }
        }
        try {
            await navigator.clipboard.writeText(shared.url);
            this.say('Link copied: whoever opens it sees and hears this cloud.');
        } catch (error) {
            this.say('Copy this link to share the cloud: ' + shared.url);
        }
    }

    keyUp(event) {
        if (event.code === 'Space' && !typesText(event.target))
            event.preventDefault();
    }

    // The sound's state machine moved on.
    changed() {
        const { actual } = this.switch;
        if (actual === 'starting') {
            this.silent.running = false;
            this.drawnStep = -1; // no picture of this run yet
        } else if (actual === 'playing' && this.switch.settled()) {
            const { count, seed } = this.settings;
            if (this.switch.sound.fallsBehind())
                this.cannotMix();
            else
                this.say('Playing ' + count + ' particles, seed ' + seed + '.');
        } else if (actual === 'off' && this.switch.settled()) {
            if (this.stopAsked)
                this.say('Stopped.');
            this.showSilent();
        }
        this.showState();
    }

    failed(error) {
        this.say(error instanceof CannotPlay ? error.message :
                 'The sound could not start (' + error.message + '). The picture goes on without sound.');
    }

    lost(text) {
        this.say(text);
    }

    cannotMix() {
        this.say('This browser cannot mix ' + this.settings.count +
                 ' particles in real time here: the sound breaks up. Try fewer particles.');
    }

    // "Download video" says at once, on the page, which kind of file it
    // makes, or why this browser cannot make a video.
    async checkVideo() {
        try {
            const kind = await videoSupport();
            this.videoWhy.textContent = 'Videos are ' + kind.name + ' files (' + kind.codecs + ', ' + kind.extension + ').';
            this.videoKind = kind.name;
        } catch (error) {
            this.videoButton.disabled = true;
            this.videoButton.title = this.videoWhy.textContent = 'No video here: ' + error.message + '.';
            this.videoKind = 'none';
        }
    }

    // The canvas as the window's client area at its opening size, moving
    // again (after a still picture, which may have another size).
    showWhole() {
        this.still = false;
        if (this.canvas.width !== this.opening.width || this.canvas.height !== this.opening.height) {
            this.canvas.width = this.opening.width;
            this.canvas.height = this.opening.height;
            this.drawnStep = -1;
            this.fitField();
        }
    }

    toggleFullscreen() {
        if (document.fullscreenElement)
            document.exitFullscreen().catch(() => {});
        else
            this.stage.requestFullscreen().catch((error) => this.say('No full screen: ' + error.message));
    }

    // The field as large as the page's width allows (and the screen's
    // height, in full screen; a good part of the window's otherwise), each
    // of the picture's pixels a square of whole device pixels, so that the
    // dots stay sharp. Where even one device pixel each is too wide, the
    // browser shrinks it to the width.
    fitField() {
        const ratio = window.devicePixelRatio || 1;
        const full = document.fullscreenElement === this.stage;
        const width = this.stage.clientWidth;
        const height = full ? this.stage.clientHeight : Math.max(kLeastFieldHeight, kFieldShareOfHeight * window.innerHeight);
        const scale = Math.max(1, Math.min(Math.floor(width * ratio / this.canvas.width),
                                           Math.floor(height * ratio / this.canvas.height)));
        this.fieldScale = scale;
        this.laidOutFullscreen = full;
        this.canvas.style.width = this.canvas.width * scale / ratio + 'px';
        this.canvas.style.height = 'auto';
        this.fullscreenButton.textContent = full ? 'Leave full screen' : 'Full screen';
    }

    // While a run is on, the newest picture of its sound (the canvas keeps
    // what it shows until the first); otherwise the silent field.
    draw(now) {
        requestAnimationFrame((next) => this.draw(next));
        if (this.still)
            return;
        if (this.switch.actual !== 'off') {
            const picture = this.switch.sound.current();
            if (picture !== null && pictureStep(picture) !== this.drawnStep) {
                this.drawnStep = pictureStep(picture);
                this.paintParticles(pictureParticles(this.wasm, picture));
            }
        } else if (this.silent.advance(now) || this.drawnStep === -1) {
            this.drawnStep = this.silent.fieldSteps;
            this.show(this.wasm.corvalen_paint_field(this.canvas.width, this.canvas.height));
        }
    }

    paintParticles({ count, words }) {
        const at = this.wasm.corvalen_particles_in(count);
        if (!at)
            return;
        new Int32Array(this.wasm.memory.buffer, at, words.length).set(words);
        this.show(this.wasm.corvalen_paint(this.canvas.width, this.canvas.height));
    }

    // The module's RGBA picture onto the canvas, pixel for pixel.
    show(at) {
        const { width, height } = this.canvas;
        const pixels = new Uint8ClampedArray(this.wasm.memory.buffer, at, 4 * width * height);
        this.context2d.putImageData(new ImageData(pixels, width, height), 0, 0);
        this.picturesDrawn += 1;
    }

    // For scripts: the picture of field step `fieldSteps` of `count`
    // particles from `seed`, held still on the canvas (Start moves on), of
    // a client area width x height (the window's opening size unless
    // given).
    async showStill({ count, seed, fieldSteps, width, height }) {
        this.still = true;
        await this.switch.want(null);
        const { defined } = await pageModule();
        this.canvas.width = width || defined.openingWidth;
        this.canvas.height = height || defined.openingHeight;
        this.fitField();
        this.silent.running = false;
        this.wasm.corvalen_start(count, seed >>> 0);
        for (let i = 0; i < fieldSteps; ++i)
            this.wasm.corvalen_picture_step();
        this.show(this.wasm.corvalen_paint_field(this.canvas.width, this.canvas.height));
    }

    status() {
        const { sound } = this.switch;
        const playing = sound.state === 'playing';
        return {
            playing,
            sound: sound.state,
            // What was last asked for, and whether the page is still on
            // its way there.
            wanted: this.switch.wanted === null ? 'off' : 'playing',
            busy: this.switch.busy(),
            contextState: sound.context ? sound.context.state : 'none',
            // The steps the audio thread has taken (the silent field's
            // while nothing plays).
            fieldSteps: sound.state !== 'off' ? sound.heardSteps() : this.silent ? this.silent.fieldSteps : 0,
            // The audio thread's share of real time, and the mix's, where
            // it runs (the mix worker or the audio thread), and the blocks
            // the worklet found the worker behind.
            load: playing ? sound.worklet.load / 1000 : 0,
            mixLoad: sound.mixLoad() / 1000,
            mixer: sound.mixer(),
            underruns: sound.underruns(),
            picturesDrawn: this.picturesDrawn,
            fieldScale: this.fieldScale,
            // Whether the page has laid itself out for full screen: its
            // answer to the browser's fullscreenchange, which comes a moment
            // after document.fullscreenElement is set.
            fullscreen: this.laidOutFullscreen,
            // The kind of file "Download video" makes ('WebM', 'MP4'), or
            // 'none'; null while the page is still asking the browser.
            video: this.videoKind,
            pictureStep: this.drawnStep, // the field step on the canvas; -1 before a run's first
            // The seconds a picture waits after the audio thread's step, so
            // that it shows what is heard: the output's latency as the
            // browser reports it, 0 where it reports none.
            latency: sound.outputDelay(),
            message: this.message.textContent,
            count: this.settings ? this.settings.count : null,
            seed: this.settings ? this.settings.seed : null,
        };
    }
}

const page = new Page();
Object.assign(window.corvalen, {
    showStill: (options) => page.showStill(options),
    status: () => page.status(),
});
page.begin().catch((error) => page.say('Corvalen cannot run here: ' + error.message));
