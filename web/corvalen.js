// The web edition's page: loads the wasm field and mixer, plays them through
// an AudioWorklet, draws the particles the worklet posts, and renders
// offline through the same worklet (render(), "Download WAV").

const kSampleRate = 44100;
const kMaxCount = 1000000;
const kHeaderWords = 3; // as in corvalen-worklet.js
const kDotOffset = 3;
// How a particle's dot looks, 7 x 7 pixels from the top-left corner of its
// 6 x 6 box (the one-pixel outline lies half a pixel outside the box), as
// the desktop window draws it: 'o' outline (the colour halved), '#' fill.
const kDotShape = [
    '  ooo  ',
    ' o###o ',
    'o#####o',
    'o#####o',
    'o#####o',
    ' o###o ',
    '  ooo  ',
];

// A module with one SIMD128 instruction: whether this browser runs SIMD128.
const kSimdProbe = new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

function simdSupported() {
    try {
        return WebAssembly.validate(kSimdProbe);
    } catch (error) {
        return false;
    }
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

function hasWebAssembly() {
    return typeof WebAssembly === 'object';
}

function hasAudioWorklet() {
    return typeof AudioWorkletNode === 'function' && typeof OfflineAudioContext === 'function';
}

// The module's imports: nothing it calls in use.
const kImports = {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: { proc_exit(status) { throw new Error('wasm exit ' + status); } },
};

function checkCount(count) {
    if (!Number.isInteger(count) || count < 1 || count > kMaxCount)
        throw new RangeError('count must be a whole number from 1 to ' + kMaxCount);
}

function checkSeed(seed) {
    if (!Number.isInteger(seed) || seed < 0 || seed > 0xFFFFFFFF)
        throw new RangeError('seed must be a whole number from 0 to 4294967295');
}

async function makeNode(context, count, seed, simd, pictures) {
    const module = await loadModule(simd);
    await context.audioWorklet.addModule(new URL('corvalen-worklet.js', import.meta.url));
    const node = new AudioWorkletNode(context, 'corvalen', {
        numberOfInputs: 0,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { module, count, seed, simd, pictures },
    });
    const ready = new Promise((resolve, reject) => {
        node.port.onmessage = (event) => {
            if (event.data.type === 'ready')
                resolve();
            else if (event.data.type === 'error')
                reject(new Error(event.data.message));
        };
        // An exception thrown in the worklet: said on the console, and the
        // start or the render fails.
        node.onprocessorerror = () => {
            console.error('Corvalen: the sound worklet failed');
            reject(new Error('the sound worklet failed'));
        };
    });
    node.connect(context.destination);
    return { node, ready };
}

// Renders `seconds` of the field of `count` particles from `seed` offline,
// through the same worklet that plays it, and resolves to the interleaved
// stereo samples: the samples corvalen-render writes for the same values.
// `simd` (default: whatever the browser has) picks the mix's path.
export async function render({ count = 100, seed, seconds = 10, simd = simdSupported() } = {}) {
    checkCount(count);
    checkSeed(seed);
    if (!(seconds > 0 && seconds <= 10800))
        throw new RangeError('seconds must be above 0 and at most 10800');
    const frames = Math.floor(seconds * kSampleRate);
    if (frames < 1)
        throw new RangeError('seconds must give at least one sample frame');
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: kSampleRate });
    const { ready } = await makeNode(context, count, seed, simd, false);
    const rendering = context.startRendering();
    await ready;
    const buffer = await rendering;
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    const samples = new Float32Array(2 * frames);
    for (let i = 0; i < frames; ++i) {
        samples[2 * i] = left[i];
        samples[2 * i + 1] = right[i];
    }
    return samples;
}

// A 32-bit float WAV of interleaved stereo samples at 44100 Hz, with the
// header corvalen-render writes: RIFF, an 18-byte "fmt " chunk, "fact", "data".
export function wavBytes(samples) {
    const frames = samples.length / 2;
    const dataBytes = samples.length * 4;
    const header = 12 + 8 + 18 + 8 + 4 + 8;
    const bytes = new ArrayBuffer(header + dataBytes);
    const view = new DataView(bytes);
    let at = 0;
    const text = (s) => { for (const c of s) view.setUint8(at++, c.charCodeAt(0)); };
    const u32 = (v) => { view.setUint32(at, v, true); at += 4; };
    const u16 = (v) => { view.setUint16(at, v, true); at += 2; };
    text('RIFF'); u32(header - 8 + dataBytes); text('WAVE');
    text('fmt '); u32(18); u16(3); u16(2); u32(kSampleRate); u32(kSampleRate * 8); u16(8); u16(32); u16(0);
    text('fact'); u32(4); u32(frames);
    text('data'); u32(dataBytes);
    new Uint8Array(bytes, header).set(new Uint8Array(samples.buffer, samples.byteOffset, dataBytes));
    return new Uint8Array(bytes);
}

// --- The page. ---

// The browser cannot play the sound as it should; the picture can go on.
class CannotPlay extends Error {}

class Player {
    constructor(page) {
        this.page = page;
        this.context = null;
        this.node = null;
        this.latest = null; // the newest picture the worklet posted
        this.fieldFrames = 0;
        this.load = 0;
        this.drawn = -1;
        this.timer = null;
    }

    get playing() {
        return this.context !== null || this.timer !== null;
    }

    // The field without sound, on the main thread, a frame every 10 ms: the
    // picture for a browser that cannot play it.
    async startSilent(count, seed) {
        const module = await loadModule(false);
        const wasm = new WebAssembly.Instance(module, kImports).exports;
        wasm._initialize();
        if (!wasm.corvalen_start(count, seed >>> 0))
            throw new Error('not enough memory for ' + count + ' particles');
        const buffers = [0, 1].map(() => new ArrayBuffer(4 * (kHeaderWords + 3 * count)));
        this.timer = setInterval(() => {
            const fieldFrame = wasm.corvalen_picture_frame();
            const live = wasm.corvalen_live_count();
            const buffer = buffers[fieldFrame % 2];
            const words = new Int32Array(buffer, 0, kHeaderWords + 3 * live);
            words[0] = fieldFrame;
            words[1] = live;
            words[2] = 0;
            words.set(new Int32Array(wasm.memory.buffer, wasm.corvalen_live(), 3 * live), kHeaderWords);
            this.latest = buffer;
        }, 10);
    }

    async start(count, seed) {
        const context = new AudioContext({ sampleRate: kSampleRate, latencyHint: 'playback' });
        if (context.sampleRate !== kSampleRate) {
            await context.close();
            throw new CannotPlay('This browser refused to play at 44100 Hz (it offers ' + context.sampleRate +
                                 ' Hz), so Corvalen cannot sound as it should here: the picture goes on without it.');
        }
        this.context = context;
        try {
            const { node, ready } = await makeNode(context, count, seed, simdSupported(), true);
            this.node = node;
            await ready;
            node.port.onmessage = (event) => this.receive(event.data);
            // Two buffers lent to the worklet: one being drawn, one being filled.
            for (let i = 0; i < 2; ++i)
                this.lend(new ArrayBuffer(4 * (kHeaderWords + 3 * count)));
            await context.resume();
        } catch (error) {
            await this.stop();
            throw error;
        }
    }

    lend(buffer) {
        if (this.node)
            this.node.port.postMessage({ type: 'picture', buffer }, [buffer]);
    }

    receive(message) {
        if (message.type === 'picture') {
            if (this.latest)
                this.lend(this.latest);
            this.latest = message.buffer;
        } else if (message.type === 'error') {
            this.page.say(message.message);
        }
    }

    async stop() {
        if (this.timer !== null)
            clearInterval(this.timer);
        this.timer = null;
        const context = this.context;
        if (this.node) {
            this.node.port.postMessage({ type: 'stop' });
            this.node.disconnect();
            this.node = null;
        }
        this.context = null;
        if (context)
            await context.close();
    }
}

class Page {
    constructor() {
        this.canvas = document.getElementById('field');
        this.stage = document.getElementById('stage');
        this.message = document.getElementById('message');
        this.countInput = document.getElementById('count');
        this.seedInput = document.getElementById('seed');
        this.startButton = document.getElementById('start');
        this.stopButton = document.getElementById('stop');
        this.downloadButton = document.getElementById('download');
        this.context2d = this.canvas.getContext('2d');
        this.player = new Player(this);
        this.image = null;
        this.picturesDrawn = 0;
    }

    begin() {
        const query = new URLSearchParams(location.search);
        this.countInput.value = query.get('count') || '100';
        this.seedInput.value = query.get('seed') || String(Math.floor(Date.now() / 1000) >>> 0);
        this.startButton.onclick = () => this.start();
        this.stopButton.onclick = () => this.stop();
        this.downloadButton.onclick = () => this.download();
        new ResizeObserver(() => this.fitCanvas()).observe(this.stage);
        this.fitCanvas();
        if (!hasWebAssembly()) {
            this.say('This browser has no WebAssembly: Corvalen cannot run here.');
            this.startButton.disabled = this.downloadButton.disabled = true;
        } else if (!hasAudioWorklet()) {
            this.say('This browser has no AudioWorklet: Corvalen cannot play here, only show the picture.');
            this.downloadButton.disabled = true;
        }
        requestAnimationFrame(() => this.draw());
    }

    say(text) {
        this.message.textContent = text;
    }

    // Whole numbers in decimal digits only: '', '1e3' and '12abc' are refused.
    readSettings() {
        const read = (input) => (/^\d+$/.test(input.value.trim()) ? Number(input.value.trim()) : NaN);
        const count = read(this.countInput);
        const seed = read(this.seedInput);
        checkCount(count);
        checkSeed(seed);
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

    async start() {
        const settings = this.settingsOrSay();
        if (settings === null)
            return;
        await this.player.stop();
        this.say('');
        this.startButton.disabled = true;
        try {
            if (!hasAudioWorklet())
                throw new CannotPlay('This browser has no AudioWorklet: Corvalen cannot play here, only show the picture.');
            await this.player.start(settings.count, settings.seed);
            this.stopButton.disabled = false;
            this.say('Playing ' + settings.count + ' particles, seed ' + settings.seed + '.');
        } catch (error) {
            this.say(error.message);
            if (error instanceof CannotPlay) {
                await this.player.startSilent(settings.count, settings.seed).catch((e) => this.say(e.message));
                this.stopButton.disabled = !this.player.playing;
            }
        }
        this.startButton.disabled = false;
    }

    async stop() {
        await this.player.stop();
        this.stopButton.disabled = true;
        this.say('Stopped.');
    }

    async download() {
        const settings = this.settingsOrSay();
        if (settings === null)
            return;
        this.downloadButton.disabled = true;
        this.say('Rendering 10 seconds...');
        try {
            const samples = await render({ count: settings.count, seed: settings.seed, seconds: 10 });
            const url = URL.createObjectURL(new Blob([wavBytes(samples)], { type: 'audio/wav' }));
            const link = document.createElement('a');
            link.href = url;
            link.download = 'corvalen-' + settings.count + '-' + settings.seed + '.wav';
            link.click();
            setTimeout(() => URL.revokeObjectURL(url), 10000);
            this.say('Rendered 10 seconds of ' + settings.count + ' particles, seed ' + settings.seed + '.');
        } catch (error) {
            this.say(error.message);
        }
        this.downloadButton.disabled = false;
    }

    // The canvas follows its stage's size as the desktop window's client
    // area follows the window.
    fitCanvas() {
        const width = Math.max(1, this.stage.clientWidth);
        const height = Math.max(1, this.stage.clientHeight);
        if (this.image === null || this.canvas.width !== width || this.canvas.height !== height) {
            this.canvas.width = width;
            this.canvas.height = height;
            this.image = this.context2d.createImageData(width, height);
            this.player.drawn = -1;
        }
    }

    draw() {
        requestAnimationFrame(() => this.draw());
        const latest = this.player.latest;
        if (latest === null || latest.byteLength === 0) {
            if (this.player.drawn !== -2)
                this.paint([]);
            this.player.drawn = -2;
            return;
        }
        const words = new Int32Array(latest);
        if (words[0] === this.player.drawn)
            return;
        this.player.drawn = words[0];
        this.player.fieldFrames = words[0];
        this.player.load = words[2];
        if (words[2] > 1000 && this.player.playing)
            this.say('This browser cannot mix ' + this.countInput.value.trim() +
                     ' particles in real time here: the sound breaks up. Try a smaller count.');
        this.paint(words.subarray(kHeaderWords, kHeaderWords + 3 * words[1]));
    }

    // Black, then every particle's dot in order, later ones over earlier.
    paint(particles) {
        const image = this.image;
        const width = image.width;
        const height = image.height;
        const pixels = new Uint32Array(image.data.buffer);
        pixels.fill(0xFF000000);
        for (let p = 0; p < particles.length; p += 3) {
            const left = particles[p] - kDotOffset;
            const top = height - particles[p + 1] - kDotOffset;
            const colour = particles[p + 2];
            const fill = 0xFF000000 | (colour & 0xFFFFFF);
            const outline = 0xFF000000 | ((colour >> 1) & 0x7F7F7F);
            for (let row = Math.max(0, -top); row < 7 && top + row < height; ++row) {
                const line = kDotShape[row];
                for (let column = Math.max(0, -left); column < 7 && left + column < width; ++column) {
                    const mark = line[column];
                    if (mark === '#')
                        pixels[(top + row) * width + left + column] = fill;
                    else if (mark === 'o')
                        pixels[(top + row) * width + left + column] = outline;
                }
            }
        }
        this.context2d.putImageData(image, 0, 0);
        this.picturesDrawn += 1;
    }
}

const page = document.getElementById('field') ? new Page() : null;

// For scripts and tests.
window.corvalen = {
    render,
    wavBytes,
    simdSupported,
    status: () => ({
        playing: page !== null && page.player.playing,
        contextState: page && page.player.context ? page.player.context.state : 'none',
        fieldFrames: page ? page.player.fieldFrames : 0,
        load: page ? page.player.load / 1000 : 0,
        picturesDrawn: page ? page.picturesDrawn : 0,
        message: page ? page.message.textContent : '',
    }),
};

if (page)
    page.begin();
