// The web edition's page: shows the wasm field from the moment it loads,
// plays it through an AudioWorklet after Start, paints every picture with
// the window's own dot raster inside the module, and renders offline in a
// worker (render(), "Download WAV"). What the programs define (the sample
// rate, the field's clock, the count's range, the WAV header) is asked of
// the module, never written here again.

import './corvalen-module.js';
import './corvalen-ring.js';

// A module with one SIMD128 instruction: whether this browser runs SIMD128.
const kSimdProbe = new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);
// The pictures lent to the mixer: the mix worker runs some field steps ahead
// of the sound, and each waits on the page until its sound is heard. Their
// memory is kept to kPictureBytes, at least two pictures.
const kMostPictures = 40;
const kPictureBytes = 48 << 20;
// How long the sound may take to start before the page gives up on it and
// says so (twice this with the worklet's first block), and how long a
// playing sound may go unheard before the page takes it for lost: longer,
// so that a busy machine's hiccup is not taken for a lost device.
const kSoundWaitMs = 1000;
const kSoundLostMs = 3000;
// How often a playing sound is looked at.
const kChecksPerSecond = 4;
// The most field steps one animation frame catches up; beyond that the
// slots are dropped, as the window's clock drops them.
const kMaxCatchUp = 4;

function simdSupported() {
    try {
        return WebAssembly.validate(kSimdProbe);
    } catch (error) {
        return false;
    }
}

function hasWebAssembly() {
    return typeof WebAssembly === 'object';
}

function hasAudioWorklet() {
    return typeof AudioWorkletNode === 'function' && typeof AudioContext === 'function';
}

// Whether a worker may mix ahead of the worklet: they must share memory,
// which browsers allow only to a cross-origin isolated page (the server's
// Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy headers).
function canMixAhead() {
    return typeof SharedArrayBuffer === 'function' && globalThis.crossOriginIsolated === true &&
           typeof Worker === 'function';
}

function clockSeed() {
    return Math.floor(Date.now() / 1000) >>> 0;
}

const modules = new Map();

// The compiled module, SIMD128 or scalar; fetched and compiled once.
function loadModule(simd) {
    const name = simd ? 'corvalen-simd.wasm' : 'corvalen.wasm';
    if (!modules.has(name)) {
        modules.set(name, fetch(new URL(name, import.meta.url)).then((response) => {
            if (!response.ok)
                throw new Error(name + ': ' + response.status + ' ' + response.statusText);
            return response.arrayBuffer();
        }).then((bytes) => WebAssembly.compile(bytes)));
    }
    return modules.get(name);
}

// The page's own instance of the module: what the programs define, the
// painter, and the silent field.
let corePromise = null;
let coreNow = null;

function core() {
    if (corePromise === null) {
        corePromise = loadModule(false).then((module) => {
            const wasm = CorvalenModule.instance(module);
            const defined = {
                sampleRate: wasm.corvalen_sample_rate(),
                framesPerFieldStep: wasm.corvalen_frames_per_field_step(),
                minCount: wasm.corvalen_min_count(),
                maxCount: wasm.corvalen_max_count(),
                defaultCount: wasm.corvalen_default_count(),
                maxSeconds: wasm.corvalen_max_seconds(),
                defaultSeconds: wasm.corvalen_default_seconds(),
                maxSeed: wasm.corvalen_max_seed(),
            };
            defined.fieldStepMs = 1000 * defined.framesPerFieldStep / defined.sampleRate;
            coreNow = { wasm, defined };
            return coreNow;
        });
    }
    return corePromise;
}

function checkCount(count, defined) {
    if (!Number.isInteger(count) || count < defined.minCount || count > defined.maxCount)
        throw new RangeError('count must be a whole number from ' + defined.minCount + ' to ' + defined.maxCount);
}

function checkSeed(seed, defined) {
    if (!Number.isInteger(seed) || seed < 0 || seed > defined.maxSeed)
        throw new RangeError('seed must be a whole number from 0 to ' + defined.maxSeed);
}

// The sample frames in `seconds`, rounded down as corvalen-render reads
// --seconds: the number's decimal text, read by the same code.
function sampleFrames(wasm, defined, seconds) {
    const text = typeof seconds === 'number' ? String(seconds) : '';
    const bytes = new TextEncoder().encode(text);
    let frames = -1;
    if (bytes.length < wasm.corvalen_text_bytes()) {
        const at = wasm.corvalen_text_in();
        new Uint8Array(wasm.memory.buffer, at, bytes.length + 1).set([...bytes, 0]);
        frames = wasm.corvalen_seconds_to_frames();
    }
    if (frames < 0)
        throw new RangeError('seconds must be a decimal number above 0 and at most ' + defined.maxSeconds);
    if (frames < 1)
        throw new RangeError('seconds must give at least one sample frame');
    return frames;
}

// Renders `seconds` (default: corvalen-render's) of the field of `count`
// particles from `seed` offline and resolves to the interleaved stereo
// samples corvalen-render writes for the same values. Without a seed the
// clock's is taken, as the page and corvalen-render take it; the samples'
// `seed` says which. `simd` (default: whatever the browser has) picks the
// mix's path; `onProgress(share)` hears how far it got (0 to 1). Memory:
// the result, 8 bytes a sample frame, and two 2 MB pieces besides.
export async function render({ count, seed, seconds, simd = simdSupported(), onProgress = null } = {}) {
    const { wasm, defined } = await core();
    count = count === undefined ? defined.defaultCount : count;
    seed = seed === undefined ? clockSeed() : seed;
    seconds = seconds === undefined ? defined.defaultSeconds : seconds;
    checkCount(count, defined);
    checkSeed(seed, defined);
    const frames = sampleFrames(wasm, defined, seconds);
    let samples;
    try {
        samples = new Float32Array(2 * frames);
    } catch (error) {
        throw new RangeError('this browser cannot hold ' + seconds + ' seconds of sound (' +
                             (8 * frames / 1e6).toFixed(0) + ' MB)');
    }
    const module = await loadModule(simd);
    await new Promise((resolve, reject) => {
        const worker = new Worker(new URL('corvalen-render-worker.js', import.meta.url));
        const report = (done) => { if (onProgress) onProgress(done / frames); };
        worker.onmessage = (event) => {
            const message = event.data;
            if (message.type === 'piece') {
                samples.set(message.samples.subarray(0, 2 * message.frames), 2 * message.start);
                worker.postMessage({ type: 'piece', samples: message.samples }, [message.samples.buffer]);
                report(message.start + message.frames);
            } else if (message.type === 'progress') {
                report(message.frames);
            } else {
                worker.terminate();
                if (message.type === 'done')
                    resolve();
                else
                    reject(new Error('the render failed: ' + message.message));
            }
        };
        worker.onerror = (event) => {
            event.preventDefault();
            worker.terminate();
            reject(new Error('the render failed: ' + event.message));
        };
        worker.postMessage({ type: 'render', module, count, seed, frames, simd });
    });
    samples.seed = seed;
    return samples;
}

// The WAV file corvalen-render writes for these samples, as a Blob: its
// header, made by corvalen-render's own code in the module, then the
// samples as they are.
export async function wavBlob(samples) {
    const { wasm } = await core();
    const at = wasm.corvalen_wav_header(samples.length / 2);
    const header = new Uint8Array(wasm.memory.buffer, at, wasm.corvalen_wav_header_bytes()).slice();
    const data = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
    return new Blob([header, data], { type: 'audio/wav' });
}

// The same file's bytes.
export async function wavBytes(samples) {
    return new Uint8Array(await (await wavBlob(samples)).arrayBuffer());
}

// --- The page. ---

// The browser cannot play the sound; the picture goes on without it.
class CannotPlay extends Error {}

const kNoWorklet = 'This browser has no AudioWorklet: Corvalen cannot play its sound here, only show the picture.';

// The sound: an AudioContext with the worklet and, where the page may share
// memory, the worker that mixes ahead of it; or nothing. `state` is 'off',
// 'starting' or 'playing'; 'playing' only while the worklet is heard from,
// so that the page never says it plays while nothing does.
class Sound {
    constructor(page) {
        this.page = page;
        this.context = null;
        this.node = null;
        this.worker = null; // the mix worker, when it mixes
        this.ring = null; // the frames it mixed ahead
        this.state = 'off';
        this.heardAt = 0;
        this.pictures = []; // from the mixer, oldest first, not yet shown
        this.shown = null; // the picture on the canvas
        this.fieldSteps = 0;
        this.load = 0;
        this.watch = null;
        this.shortBlocks = []; // the worklet's short blocks at each check
    }

    async start(count, seed, simd) {
        const { defined } = await core();
        if (!hasAudioWorklet())
            throw new CannotPlay(kNoWorklet);
        this.state = 'starting';
        let context;
        try {
            context = new AudioContext({ sampleRate: defined.sampleRate, latencyHint: 'playback' });
        } catch (error) {
            throw new CannotPlay('This browser refused to play at ' + defined.sampleRate + ' Hz, so Corvalen cannot ' +
                                 'sound as it should here: the picture goes on without sound.');
        }
        this.context = context;
        if (context.sampleRate !== defined.sampleRate) {
            throw new CannotPlay('This browser refused to play at ' + defined.sampleRate + ' Hz (it offers ' +
                                 context.sampleRate + ' Hz), so Corvalen cannot sound as it should here: ' +
                                 'the picture goes on without sound.');
        }
        const module = await loadModule(simd);
        const ahead = canMixAhead();
        try {
            await context.audioWorklet.addModule(new URL('corvalen-module.js', import.meta.url));
            if (ahead)
                await context.audioWorklet.addModule(new URL('corvalen-ring.js', import.meta.url));
            await context.audioWorklet.addModule(new URL('corvalen-worklet.js', import.meta.url));
        } catch (error) {
            throw new CannotPlay('The sound could not start: the browser did not load its audio worklet. ' +
                                 'The picture goes on without sound.');
        }
        let processorOptions = { module, count, seed, simd };
        const pictures = this.picturesToLend(count, ahead);
        if (ahead) {
            this.ring = new CorvalenRing(CorvalenRing.make(defined.sampleRate, defined.framesPerFieldStep));
            // Pictures spread evenly over the steps mixed ahead, so that the
            // lent ones last until their sound is heard.
            const stepsAhead = Math.ceil(CorvalenRing.kAheadFrames / defined.framesPerFieldStep);
            const pictureEvery = Math.max(1, Math.ceil(stepsAhead / (pictures - 2)));
            await this.startWorker({ module, count, seed, simd, shared: this.ring.shared, pictureEvery });
            processorOptions = { shared: this.ring.shared };
        }
        const node = new AudioWorkletNode(context, 'corvalen', {
            numberOfInputs: 0,
            numberOfOutputs: 1,
            outputChannelCount: [2],
            processorOptions,
        });
        this.node = node;
        node.onprocessorerror = () => this.page.soundLost('The sound stopped: its worklet failed. ' +
                                                          'The picture goes on without sound.');
        // The first word from the worklet: a picture or a sign of life once
        // the sound runs, or the reason it cannot.
        const heard = new Promise((resolve) => {
            node.port.onmessage = (event) => {
                if (event.data.type === 'error')
                    resolve(event.data.message);
                else if (this.receive(event.data))
                    resolve(true);
            };
        });
        for (let i = 0; i < pictures; ++i)
            this.lend(new ArrayBuffer(CorvalenModule.pictureBytes(count)));
        node.connect(context.destination);
        context.resume().catch(() => {});
        const timeout = new Promise((resolve) => setTimeout(() => resolve(false), 2 * kSoundWaitMs));
        const word = await Promise.race([heard, timeout]);
        if (typeof word === 'string')
            throw new CannotPlay(word + ' The picture goes on without sound.');
        node.port.onmessage = (event) => this.receive(event.data);
        if (!word || context.state !== 'running') {
            throw new CannotPlay('No sound: the browser did not start the sound output (state "' + context.state +
                                 '"). Is there a sound device, and may this page play sound? ' +
                                 'The picture goes on without sound.');
        }
        this.state = 'playing';
        this.heardAt = performance.now();
        this.shortBlocks = [];
        this.watch = setInterval(() => this.check(), 1000 / kChecksPerSecond);
    }

    // The mix worker, once it has made its field; rejects with its reason.
    startWorker(settings) {
        const worker = new Worker(new URL('corvalen-mix-worker.js', import.meta.url));
        this.worker = worker;
        const failed = (text) => new CannotPlay(text + ' The picture goes on without sound.');
        return new Promise((resolve, reject) => {
            worker.onmessage = (event) => {
                if (event.data.type === 'ready') {
                    worker.onmessage = (later) => this.receive(later.data);
                    resolve();
                } else if (event.data.type === 'error') {
                    reject(failed(event.data.message));
                }
            };
            worker.onerror = (event) => {
                event.preventDefault();
                const text = 'The sound stopped: its mix worker failed (' + event.message + ').';
                if (this.state === 'starting')
                    reject(failed(text));
                else
                    this.page.soundLost(text + ' The picture goes on without sound.');
            };
            worker.postMessage({ type: 'start', ...settings });
        });
    }

    // A context that stops running, or a worklet no longer heard from, for
    // more than kSoundLostMs: the sound is gone, and the page says so. A mix
    // slower than real time that breaks the sound up is said too.
    check() {
        if (this.state !== 'playing')
            return;
        if (performance.now() - this.heardAt > kSoundLostMs)
            this.page.soundLost('The sound stopped: the browser no longer plays it (state "' + this.context.state +
                                '"). The picture goes on without sound.');
        this.shortBlocks.push(this.underruns());
        if (this.shortBlocks.length > kChecksPerSecond + 1)
            this.shortBlocks.shift();
        if (this.breaksUp())
            this.page.cannotMix();
    }

    // Whether the mix falls behind the sound: a worklet that mixes and takes
    // longer than its blocks' time, or a mix worker slower than real time
    // whose ring ran short in the last second (a ring that runs short now
    // and then, while the worker is faster than real time, is the machine
    // busy elsewhere for a moment).
    breaksUp() {
        if (this.ring === null)
            return this.load > 1000;
        return this.mixLoad() > 1000 && this.shortBlocks[this.shortBlocks.length - 1] > this.shortBlocks[0];
    }

    // How many buffers the mixer's pictures take: two where a picture is
    // shown as soon as it comes (one shown, one being filled), more where
    // it waits for its sound.
    picturesToLend(count, ahead) {
        const bytes = CorvalenModule.pictureBytes(count);
        return ahead ? Math.max(3, Math.min(kMostPictures, Math.floor(kPictureBytes / bytes))) : 2;
    }

    lend(buffer) {
        const message = { type: 'picture', buffer };
        if (this.worker)
            this.worker.postMessage(message, [buffer]);
        else if (this.node)
            this.node.port.postMessage(message, [buffer]);
    }

    // A message of the mixer or the worklet; true when it shows that the
    // sound runs.
    receive(message) {
        if (message.type === 'error') {
            this.page.soundLost(message.message + ' The picture goes on without sound.');
            return false;
        }
        if (message.type === 'picture')
            this.pictures.push(message.buffer);
        if (this.ring !== null && message.type === 'picture')
            return false; // the worker's: the sound is heard from the worklet
        if (message.type !== 'picture' && message.type !== 'alive')
            return false;
        this.fieldSteps = message.fieldStep;
        this.load = message.load;
        if (!this.context || this.context.state !== 'running')
            return false;
        this.heardAt = performance.now();
        return true;
    }

    // The picture to show: the newest whose sound has been heard (with the
    // worklet mixing, simply the newest); the ones it replaces go back.
    current() {
        const heard = this.ring !== null ? this.ring.heardSteps() : Infinity;
        let due = 0;
        while (due < this.pictures.length && new Int32Array(this.pictures[due], 0, 1)[0] <= heard)
            ++due;
        if (due > 0) {
            const replaced = this.pictures.splice(0, due);
            if (this.shown)
                this.lend(this.shown);
            this.shown = replaced.pop();
            for (const buffer of replaced)
                this.lend(buffer);
        }
        return this.shown;
    }

    // How far the sound got, and how much of real time its mixing takes
    // (per mille).
    heardSteps() {
        return this.ring !== null ? this.ring.heardSteps() : this.fieldSteps;
    }

    mixLoad() {
        return this.ring !== null ? this.ring.mixLoad() : this.load;
    }

    underruns() {
        return this.ring !== null ? this.ring.underruns() : 0;
    }

    async stop() {
        clearInterval(this.watch);
        this.watch = null;
        this.state = 'off';
        this.pictures = [];
        this.shown = null;
        if (this.worker) {
            this.worker.terminate();
            this.worker = null;
        }
        this.ring = null;
        const context = this.context;
        if (this.node) {
            this.node.port.onmessage = null;
            this.node.onprocessorerror = null;
            this.node.port.postMessage({ type: 'stop' });
            this.node.disconnect();
            this.node = null;
        }
        this.context = null;
        if (context && context.state !== 'closed')
            await context.close().catch(() => {});
    }
}

// The field without sound on the page's own instance, on the window's
// clock (a field step every 10 ms), for the picture before Start and
// whenever nothing plays.
class SilentField {
    constructor() {
        this.running = false;
        this.origin = 0;
        this.fieldSteps = 0;
    }

    start(wasm, count, seed) {
        this.running = wasm.corvalen_start(count, seed >>> 0) === 1;
        this.origin = performance.now();
        this.fieldSteps = 0;
        return this.running;
    }

    // Runs the field steps due by `now`; true when there is a new one.
    advance(wasm, defined, now) {
        if (!this.running)
            return false;
        const due = Math.floor((now - this.origin) / defined.fieldStepMs) + 1;
        if (due <= this.fieldSteps)
            return false;
        for (let i = 0; i < kMaxCatchUp && this.fieldSteps < due; ++i)
            this.fieldSteps = wasm.corvalen_picture_step();
        if (this.fieldSteps < due)
            this.origin = now - (this.fieldSteps - 1) * defined.fieldStepMs;
        return true;
    }
}

class Page {
    constructor() {
        this.canvas = document.getElementById('field');
        this.stage = document.getElementById('stage');
        this.message = document.getElementById('message');
        this.now = document.getElementById('now');
        this.countInput = document.getElementById('count');
        this.seedInput = document.getElementById('seed');
        this.startButton = document.getElementById('start');
        this.stopButton = document.getElementById('stop');
        this.downloadButton = document.getElementById('download');
        this.context2d = this.canvas.getContext('2d');
        this.sound = new Sound(this);
        this.silent = new SilentField();
        this.settings = null; // the count and seed shown and played
        this.still = false; // a still picture asked for by a script
        this.drawnStep = -1;
        this.picturesDrawn = 0;
        this.queue = Promise.resolve();
        this.clicks = 0;
    }

    async begin() {
        this.startButton.onclick = () => this.enqueue(() => this.start());
        this.stopButton.onclick = () => this.enqueue(() => this.stop());
        this.downloadButton.onclick = () => this.download();
        new ResizeObserver(() => this.fitCanvas()).observe(this.stage);
        this.fitCanvas();
        if (!hasWebAssembly()) {
            this.say('This browser has no WebAssembly: Corvalen cannot run here.');
            this.startButton.disabled = this.downloadButton.disabled = true;
            return;
        }
        const { wasm, defined } = await core();
        this.wasm = wasm;
        this.defined = defined;
        const query = new URLSearchParams(location.search);
        this.countInput.value = query.get('count') || String(defined.defaultCount);
        this.seedInput.value = query.get('seed') || String(clockSeed());
        if (!hasAudioWorklet())
            this.say(kNoWorklet);
        this.settings = this.settingsOrSay() || { count: defined.defaultCount, seed: clockSeed() };
        this.showSilent();
        requestAnimationFrame((now) => this.draw(now));
    }

    // Clicks are handled one after another, each to its end, and a click
    // that a later one has replaced before its turn is dropped: quick Start
    // and Stop clicks in any order leave the state of the last one.
    enqueue(operation) {
        const ticket = ++this.clicks;
        this.queue = this.queue.then(() => (ticket === this.clicks ? operation() : null))
            .catch((error) => this.say('Corvalen failed: ' + error.message));
    }

    say(text) {
        this.message.textContent = text;
    }

    showState() {
        const { count, seed } = this.settings;
        const what = this.sound.state === 'playing' ? 'playing' :
                     this.sound.state === 'starting' ? 'starting the sound' : 'silent (Start adds the sound)';
        this.now.textContent = count + ' particles, seed ' + seed + ': ' + what + '.';
    }

    // Whole numbers in decimal digits only: '', '1e3' and '12abc' are refused.
    readSettings() {
        const read = (input) => (/^\d+$/.test(input.value.trim()) ? Number(input.value.trim()) : NaN);
        const count = read(this.countInput);
        const seed = read(this.seedInput);
        checkCount(count, this.defined);
        checkSeed(seed, this.defined);
        return { count, seed };
    }

    // The typed count and seed, or null once the reason they are refused is
    // on the page.
    settingsOrSay() {
        try {
            return this.readSettings();
        } catch (error) {
            this.say(error.message);
            return null;
        }
    }

    // The silent field of the current settings, from its first frame.
    showSilent() {
        if (!this.silent.start(this.wasm, this.settings.count, this.settings.seed))
            this.say('Not enough memory for ' + this.settings.count + ' particles.');
        this.drawnStep = -1;
        this.showState();
    }

    async start() {
        if (!this.defined)
            return;
        const settings = this.settingsOrSay();
        if (settings === null)
            return;
        await this.sound.stop();
        this.settings = settings;
        this.silent.running = false;
        this.still = false;
        this.startButton.disabled = true;
        this.say('Starting the sound...');
        this.showState();
        try {
            await this.sound.start(settings.count, settings.seed, simdSupported());
            this.stopButton.disabled = false;
            this.drawnStep = -1;
            history.replaceState(null, '', '?count=' + settings.count + '&seed=' + settings.seed);
            this.say('Playing ' + settings.count + ' particles, seed ' + settings.seed + '.');
        } catch (error) {
            await this.sound.stop();
            this.say(error instanceof CannotPlay ? error.message
                                                 : 'The sound could not start (' + error.message + '). ' +
                                                   'The picture goes on without sound.');
            this.showSilent();
        }
        this.startButton.disabled = false;
        this.showState();
    }

    async stop() {
        await this.sound.stop();
        this.stopButton.disabled = true;
        this.say('Stopped.');
        this.showSilent();
    }

    cannotMix() {
        this.say('This browser cannot mix ' + this.settings.count +
                 ' particles in real time here: the sound breaks up. Try a smaller count.');
    }

    // The sound went away while playing: said, and the picture goes on.
    soundLost(text) {
        if (this.sound.state === 'off')
            return;
        this.queue = this.queue.then(async () => {
            if (this.sound.state === 'off')
                return;
            await this.sound.stop();
            this.stopButton.disabled = true;
            this.say(text);
            this.showSilent();
        });
    }

    async download() {
        const settings = this.settingsOrSay();
        if (settings === null)
            return;
        const seconds = this.defined.defaultSeconds;
        this.downloadButton.disabled = true;
        const what = seconds + ' seconds of ' + settings.count + ' particles, seed ' + settings.seed;
        this.say('Rendering ' + what + '...');
        try {
            const samples = await render({
                count: settings.count, seed: settings.seed, seconds,
                onProgress: (share) => this.say('Rendering ' + what + ': ' + Math.floor(100 * share) + '%'),
            });
            const url = URL.createObjectURL(await wavBlob(samples));
            const link = document.createElement('a');
            link.href = url;
            link.download = 'corvalen-' + settings.count + '-' + settings.seed + '.wav';
            link.click();
            setTimeout(() => URL.revokeObjectURL(url), 10000);
            this.say('Rendered ' + what + '.');
        } catch (error) {
            this.say('Download WAV failed: ' + error.message);
        }
        this.downloadButton.disabled = false;
    }

    // The canvas follows its stage's size as the desktop window's client
    // area follows the window.
    fitCanvas() {
        const width = Math.max(1, this.stage.clientWidth);
        const height = Math.max(1, this.stage.clientHeight);
        if (this.canvas.width !== width || this.canvas.height !== height) {
            this.canvas.width = width;
            this.canvas.height = height;
            this.drawnStep = -1;
        }
    }

    draw(now) {
        requestAnimationFrame((next) => this.draw(next));
        if (this.still)
            return;
        const picture = this.sound.state !== 'off' ? this.sound.current() : null;
        if (picture !== null) {
            const words = new Int32Array(picture);
            if (words[0] === this.drawnStep)
                return;
            this.drawnStep = words[0];
            const first = CorvalenModule.kPictureHeaderWords;
            this.paintParticles(words.subarray(first, first + 3 * words[1]));
        } else if (this.silent.advance(this.wasm, this.defined, now) || this.drawnStep === -1) {
            this.drawnStep = this.silent.fieldSteps;
            this.show(this.wasm.corvalen_paint_field(this.canvas.width, this.canvas.height));
        }
    }

    paintParticles(words) {
        const at = this.wasm.corvalen_particles_in(words.length / 3);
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
    // particles from `seed`, held still on the canvas (Start moves on).
    async showStill({ count, seed, fieldSteps }) {
        await this.queue;
        await this.sound.stop();
        this.still = true;
        this.wasm.corvalen_start(count, seed >>> 0);
        for (let i = 0; i < fieldSteps; ++i)
            this.wasm.corvalen_picture_step();
        this.show(this.wasm.corvalen_paint_field(this.canvas.width, this.canvas.height));
    }

    status() {
        const playing = this.sound.state === 'playing';
        return {
            playing,
            sound: this.sound.state,
            contextState: this.sound.context ? this.sound.context.state : 'none',
            fieldSteps: this.sound.state !== 'off' ? this.sound.heardSteps() : this.silent.fieldSteps,
            // The audio thread's share of real time, and the mix's, where
            // it runs (the mix worker or the audio thread), and the blocks
            // the worklet found the worker behind.
            load: playing ? this.sound.load / 1000 : 0,
            mixLoad: playing ? this.sound.mixLoad() / 1000 : 0,
            mixer: this.sound.state === 'off' ? 'none' : this.sound.worker ? 'worker' : 'worklet',
            underruns: this.sound.underruns(),
            picturesDrawn: this.picturesDrawn,
            pictureStep: this.drawnStep, // the field step on the canvas
            message: this.message.textContent,
            count: this.settings ? this.settings.count : null,
            seed: this.settings ? this.settings.seed : null,
        };
    }
}

const page = document.getElementById('field') ? new Page() : null;

// For scripts and tests.
window.corvalen = {
    render,
    wavBlob,
    wavBytes,
    simdSupported,
    defined: () => core().then(({ defined }) => ({ ...defined })),
    showStill: (options) => page.showStill(options),
    status: () => (page ? page.status() : { playing: false }),
};

if (page)
    page.begin().catch((error) => page.say('Corvalen cannot run here: ' + error.message));
