// Offline renders for render() and "Download WAV": the same wasm field and
// mixer as the worklet, run as fast as the processor allows in a worker of
// their own, so that the page stays responsive. The samples go to the page
// in pieces, two buffers that travel back and forth: the page copies each
// into the result and hands it back, so that beyond the result a render
// needs two pieces' memory, whatever its length.

importScripts('corvalen-module.js');

// Sample frames per piece: 2 MB.
const kPieceFrames = 1 << 17;
// Voice ticks per mix call, about 20 ms of work: a large count is mixed a
// few hundred frames at a time, so that progress is reported often.
const kTicksPerCall = 1 << 23;
// How often progress is reported while a piece is made.
const kProgressMs = 200;

const spare = [new Float32Array(2 * kPieceFrames), new Float32Array(2 * kPieceFrames)];
let waiting = null; // resolves when the page hands a piece back

function pieceBack() {
    if (spare.length > 0)
        return Promise.resolve(spare.pop());
    return new Promise((resolve) => { waiting = resolve; });
}

async function renderAll({ module, count, seed, frames, simd }) {
    const wasm = CorvalenModule.withField(module, count, seed, simd);
    const block = wasm.corvalen_max_block();
    const samples = new Float32Array(wasm.memory.buffer, wasm.corvalen_output(), 2 * block);
    const perCall = Math.max(128, Math.min(block, Math.floor(kTicksPerCall / count)));
    let reported = Date.now();
    for (let start = 0; start < frames; start += kPieceFrames) {
        const pieceFrames = Math.min(kPieceFrames, frames - start);
        const piece = await pieceBack();
        for (let done = 0; done < pieceFrames; done += perCall) {
            const now = Math.min(perCall, pieceFrames - done);
            wasm.corvalen_mix(now);
            piece.set(samples.subarray(0, 2 * now), 2 * done);
            if (Date.now() - reported >= kProgressMs) {
                reported = Date.now();
                postMessage({ type: 'progress', frames: start + done + now });
            }
        }
        postMessage({ type: 'piece', start, frames: pieceFrames, samples: piece }, [piece.buffer]);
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
