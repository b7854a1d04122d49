// The web edition's API for scripts (also window.corvalen): offline renders
// in a worker, with the same module the live sound plays, and the WAV file
// corvalen-render writes for them. The values are read and refused as
// corvalen-render reads and refuses them, by its own code in the module.

import { blobOfPieces } from './corvalen-files.js';
import { clockSeed, pageModule, readValue } from './corvalen-rules.js';
import { loadModule, simdSupported } from './corvalen-wasm.js';

export { simdSupported };

// A render in the render worker, its pieces taken one at a time: next()
// resolves to the next piece ({samples, start, frames}, the samples
// interleaved stereo, valid until giveBack) or null after the last; the
// worker has two pieces, so a reader that takes them slowly holds it back.
// `signal` (an AbortSignal) ends it; `failure` says why it failed.
class RenderRun {
    constructor(module, { count, seed, frames, simd }, onProgress, signal) {
        this.pieces = [];
        this.done = false;
        this.failure = null;
        this.closed = false;
        this.waiting = null;
        this.report = (made) => { if (onProgress) onProgress(made / frames); };
        this.worker = new Worker(new URL('corvalen-render-worker.js', import.meta.url), { type: 'module' });
        this.worker.onmessage = (event) => this.receive(event.data);
        this.worker.onerror = (event) => {
            event.preventDefault();
            this.fail(new Error('the render failed: ' + event.message));
        };
        this.signal = signal;
        this.onAbort = () => this.fail(signal.reason || new DOMException('the render was cancelled', 'AbortError'));
        if (signal) {
            signal.addEventListener('abort', this.onAbort);
            if (signal.aborted)
                this.onAbort();
        }
        this.worker.postMessage({ type: 'render', module, count, seed, frames, simd });
    }

    receive(message) {
        if (message.type === 'progress') {
            this.report(message.frames);
        } else if (message.type === 'piece') {
            this.report(message.start + message.frames);
            this.pieces.push(message);
        } else if (message.type === 'done') {
            this.done = true;
        } else {
            this.fail(new Error('the render failed: ' + message.message));
        }
        this.wake();
    }

    wake() {
        if (this.waiting) {
            const resolve = this.waiting;
            this.waiting = null;
            resolve();
        }
    }

    async next() {
        while (this.pieces.length === 0 && !this.done && this.failure === null)
            await new Promise((resolve) => { this.waiting = resolve; });
        if (this.failure !== null)
            throw this.failure;
        if (this.pieces.length === 0) {
            this.close();
            return null;
        }
        return this.pieces.shift();
    }

    giveBack(piece) {
        if (!this.closed)
            this.worker.postMessage({ type: 'piece', samples: piece.samples }, [piece.samples.buffer]);
    }

    fail(error) {
        if (this.closed)
            return;
        this.failure = error;
        this.close();
        this.wake();
    }

    close() {
        if (this.closed)
            return;
        this.closed = true;
        this.worker.terminate();
        if (this.signal)
            this.signal.removeEventListener('abort', this.onAbort);
    }
}

// The settings of a render, read as corvalen-render reads its options, and
// the compiled module it runs.
async function renderRun({ count, seed, seconds, simd = simdSupported(), onProgress = null, signal = null }) {
    const { wasm, defined } = await pageModule();
    const settings = {
        count: readValue(wasm, 'count', count === undefined ? defined.defaultCount : count),
        seed: readValue(wasm, 'seed', seed === undefined ? clockSeed() : seed),
        frames: readValue(wasm, 'seconds', seconds === undefined ? defined.defaultSeconds : seconds),
        simd,
    };
    const module = await loadModule(simd);
    return { settings, module, run: () => new RenderRun(module, settings, onProgress, signal) };
}

// Renders `seconds` (default: corvalen-render's) of the field of `count`
// particles from `seed` offline and resolves to the interleaved stereo
// samples corvalen-render writes for the same values. Without a seed the
// clock's is taken, as the page and corvalen-render take it; the samples'
// `seed` says which. `simd` (default: whatever the browser has) picks the
// mix's path; `onProgress(share)` hears how far it got (0 to 1); `signal`
// (an AbortSignal) cancels it. Memory: the result, 8 bytes a sample frame,
// and two 1 MiB pieces besides.
export async function render(options = {}) {
    const { settings, run } = await renderRun(options);
    let samples;
    try {
        samples = new Float32Array(2 * settings.frames);
    } catch (error) {
        throw new RangeError('this browser cannot hold the ' + (8 * settings.frames / 1e6).toFixed(0) +
                             ' MB of this render in one array: renderWav() can save it piece by piece');
    }
    const rendering = run();
    for (let piece; (piece = await rendering.next()) !== null;) {
        samples.set(piece.samples.subarray(0, 2 * piece.frames), 2 * piece.start);
        rendering.giveBack(piece);
    }
    samples.seed = settings.seed;
    return samples;
}

// The header corvalen-render writes before `frames` sample frames, made by
// its own code in the module.
async function wavHeader(frames) {
    const { wasm } = await pageModule();
    const at = wasm.corvalen_wav_header(frames);
    return new Uint8Array(wasm.memory.buffer, at, wasm.corvalen_wav_header_bytes()).slice();
}

// Bytes of samples handed to a Blob at a time.
const kBlobPieceBytes = 1 << 24;
const kWavType = 'audio/wav';

// The WAV file corvalen-render writes for these samples, as a Blob: its
// header, made by corvalen-render's own code in the module, then the
// samples as they are.
export async function wavBlob(samples) {
    const header = await wavHeader(samples.length / 2);
    return blobOfPieces((async function* () {
        yield header;
        const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
        for (let at = 0; at < bytes.length; at += kBlobPieceBytes)
            yield bytes.subarray(at, at + kBlobPieceBytes);
    })(), kWavType);
}

// The same file's bytes, in one array; refused where the file is larger
// than this browser lets one array be.
export async function wavBytes(samples) {
    const header = await wavHeader(samples.length / 2);
    let bytes;
    try {
        bytes = new Uint8Array(header.length + samples.byteLength);
    } catch (error) {
        throw new RangeError('this browser cannot hold the ' + (header.length + samples.byteLength) +
                             ' bytes of this WAV file in one array: wavBlob() can make it');
    }
    bytes.set(header);
    bytes.set(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength), header.length);
    return bytes;
}

// render() and wavBlob() in one, without the samples in memory: the WAV
// file as a Blob, made piece by piece as the render goes, so that any
// length corvalen-render makes can be saved, its memory a few pieces'.
// The Blob's `seed` says which seed was used.
export async function renderWav(options = {}) {
    const { settings, run } = await renderRun(options);
    const header = await wavHeader(settings.frames);
    const rendering = run();
    let blob;
    try {
        blob = await blobOfPieces((async function* () {
            yield header;
            for (let piece; (piece = await rendering.next()) !== null;) {
                const bytes = new Uint8Array(piece.samples.buffer, 0, 8 * piece.frames).slice();
                rendering.giveBack(piece);
                yield bytes;
            }
        })(), kWavType);
    } finally {
        rendering.close();
    }
    blob.seed = settings.seed;
    return blob;
}

// The size and rate of a video's pictures: corvalen-render --video's by
// default.
async function videoShape() {
    const { defined } = await pageModule();
    return {
        width: defined.openingWidth, height: defined.openingHeight, scale: defined.videoScale,
        fps: defined.videoFps, sampleRate: defined.sampleRate,
    };
}

// The kind of video file this browser can make ({name, extension, type,
// codecs}: MP4 with H.264 and AAC, or WebM with VP9 and Opus; of `format`,
// 'mp4' or 'webm', if given); rejects with an Error that says why it can
// make none.
export async function videoSupport({ format = null } = {}) {
    const shape = await videoShape();
    const { wasm } = await pageModule();
    const { videoKind } = await import('./corvalen-video.js');
    const kind = await videoKind(wasm, { ...shape, width: shape.width * shape.scale,
                                         height: shape.height * shape.scale, format });
    return { name: kind.name, extension: kind.extension, type: kind.type,
             codecs: kind.videoName + ' and ' + kind.audioName };
}

// The video corvalen-render --video makes for the same values, made by the
// browser: the window's pictures at its opening size, enlarged by whole
// pixels, 50 a second, with the sound, as MP4 (H.264 and AAC) where the
// browser can encode them, WebM (VP9 and Opus) otherwise (see
// videoSupport(), whose choice the file follows). Resolves to the file as a
// Blob, made piece by piece as the render goes (its memory a few pieces',
// whatever its length); the Blob's `seed` says which seed was used, its
// `extension` the file name's ending. Options as render()'s, and `format`
// as videoSupport()'s.
export async function renderVideo(options = {}) {
    const { settings, module } = await renderRun(options);
    const shape = await videoShape();
    const { onProgress = null, signal = null } = options;
    // The kind chosen here, where the page says which it makes; the worker
    // makes that one.
    const format = (await videoSupport({ format: options.format === undefined ? null : options.format }))
        .extension.slice(1);
    const worker = new Worker(new URL('corvalen-video-worker.js', import.meta.url), { type: 'module' });
    let extension = '';
    let onAbort = null;
    try {
        const blob = await new Promise((resolve, reject) => {
            onAbort = () => reject(signal.reason || new DOMException('the video was cancelled', 'AbortError'));
            if (signal) {
                if (signal.aborted)
                    onAbort();
                signal.addEventListener('abort', onAbort);
            }
            worker.onmessage = ({ data }) => {
                if (data.type === 'progress' && onProgress)
                    onProgress(data.frames / settings.frames);
                else if (data.type === 'kind')
                    extension = data.extension;
                else if (data.type === 'done')
                    resolve(data.blob);
                else if (data.type === 'error')
                    reject(new Error(data.message));
            };
            worker.onerror = (event) => {
                event.preventDefault();
                reject(new Error('the video worker stopped: ' + event.message));
            };
            worker.postMessage({ module, ...settings, ...shape, format });
        });
        if (onProgress)
            onProgress(1);
        blob.seed = settings.seed;
        blob.extension = extension;
        return blob;
    } finally {
        worker.terminate();
        if (signal)
            signal.removeEventListener('abort', onAbort);
    }
}

// For scripts and tests (the page adds what concerns it).
window.corvalen = {
    render,
    renderWav,
    renderVideo,
    videoSupport,
    wavBlob,
    wavBytes,
    simdSupported,
    defined: () => pageModule().then(({ defined }) => ({ ...defined })),
};
