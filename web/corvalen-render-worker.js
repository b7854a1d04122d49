// Offline renders for render(), renderWav() and "Download WAV": the same
// wasm field and mixer as the live sound, run as fast as the processor
// allows in a worker of their own, so that the page stays responsive. The
// samples go to the page in pieces, two buffers that travel back and forth:
// the page hands each back once it has taken the samples, so that beyond
// what the page keeps a render needs two pieces' memory, whatever its
// length, and a page that takes its pieces slowly holds the render back.

import { Mixer } from './corvalen-mixer.js';
import { Progress } from './corvalen-progress.js';

// Sample frames per piece: 1 MiB.
const kPieceFrames = 1 << 17;

const spare = [new Float32Array(2 * kPieceFrames), new Float32Array(2 * kPieceFrames)];
let waiting = null; // resolves when the page hands a piece back

function pieceBack() {
    if (spare.length > 0)
        return Promise.resolve(spare.pop());
    return new Promise((resolve) => { waiting = resolve; });
}

async function renderAll({ module, count, seed, frames, simd }) {
    const mixer = new Mixer(module, count, seed, simd);
    const perCall = mixer.framesPerCall(mixer.maxFrames);
    const progress = new Progress();
    const into = {
        piece: null,
        start: 0, // the piece's first sample frame in the render
        put(samples, at, made) {
            this.piece.set(samples.subarray(0, 2 * made), 2 * at);
            if (progress.due())
                postMessage({ type: 'progress', frames: this.start + at + made });
        },
    };
    for (let start = 0; start < frames; start += kPieceFrames) {
        const pieceFrames = Math.min(kPieceFrames, frames - start);
        into.piece = await pieceBack();
        into.start = start;
        mixer.mix(pieceFrames, into, perCall);
        postMessage({ type: 'piece', start, frames: pieceFrames, samples: into.piece }, [into.piece.buffer]);
    }
    postMessage({ type: 'done' });
}

onmessage = (event) => {
    if (event.data.type === 'piece') {
        if (waiting) {
            const resolve = waiting;
            waiting = null;
            resolve(event.data.samples);
        } else {
            spare.push(event.data.samples);
        }
        return;
    }
    renderAll(event.data).catch((error) => postMessage({ type: 'error', message: error.message }));
};
