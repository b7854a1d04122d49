// The live sound's mixer, where the page may share memory with its worklet
// (a cross-origin isolated page): the wasm field and mixer run here, ahead
// of the sound, into a ring of sample frames that the worklet only copies
// out of. The audio thread then has nothing to do that can run late, and a
// mix that sometimes takes longer than a block's time is absorbed by the
// frames mixed ahead. The samples are those of corvalen_mix, in order, from
// sample frame 0: what corvalen-render writes.
//
// The ring (made by the page, laid out in corvalen-ring.js) counts the
// frames written here and read by the worklet; each side only stores its
// own count. Pictures go to the page in buffers it lends, one field step's
// particles each, marked with the step, so that the page shows each step
// when its sound is heard.

import { Mixer, MixLoad } from './corvalen-mixer.js';
import { Ring } from './corvalen-ring.js';

// How often the worker looks whether the ring wants more, and how long it
// mixes before it lets messages in.
const kLookMs = 4;
const kSliceMs = 8;
const nextSlice = new MessageChannel();
nextSlice.port1.onmessage = () => fill();

let mixer = null;
let ring = null;
let toRing = null;
// Sample frames per mix: at most one field step, so that every step can
// have its picture; fewer for a count whose step takes long to mix, so
// that its load is known soon.
let framesPerMix = 0;
let lastPicture = -1;
let pictureEvery = 1; // field steps between pictures
const spare = [];
let load = null; // the mix's, against the time of the sound mixed

function begin({ module, count, seed, simd, shared, pictureEvery: every }) {
    pictureEvery = every;
    mixer = new Mixer(module, count, seed, simd);
    framesPerMix = mixer.framesPerCall(mixer.wasm.corvalen_frames_per_field_step());
    ring = new Ring(shared);
    toRing = { put: (samples, at, frames) => ring.write(samples, frames) };
    load = new MixLoad(ring.sampleRate);
    postMessage({ type: 'ready' });
    fill();
}

// Mixes until the ring holds its frames ahead, then looks again shortly;
// the page ends the worker when the sound stops. A long stretch of mixing
// is cut into slices, each its own task, so that the buffers the page
// hands back reach the worker in between; the next slice follows at once
// (a message, which no timer clamping delays).
function fill() {
    const sliceStarted = performance.now();
    while (ring.filled() + framesPerMix <= Ring.kAheadFrames) {
        const started = performance.now();
        mixer.mix(framesPerMix, toRing);
        if (load.add(performance.now() - started, framesPerMix))
            ring.setMixLoad(load.perMille);
        offerPicture();
        if (performance.now() - sliceStarted >= kSliceMs) {
            nextSlice.port2.postMessage(null);
            return;
        }
    }
    setTimeout(fill, kLookMs);
}

// The field step just mixed, in a buffer the page lent back, if it has one
// to spare and the step is one that gets a picture.
function offerPicture() {
    const fieldSteps = mixer.fieldSteps;
    if ((lastPicture >= 0 && fieldSteps - lastPicture < pictureEvery) || spare.length === 0)
        return;
    const buffer = spare.pop(); // room for every particle: no more can fly
    mixer.writePicture(buffer, ring.mixLoad());
    lastPicture = fieldSteps;
    postMessage({ type: 'picture', buffer, fieldStep: fieldSteps }, [buffer]);
}

onmessage = (event) => {
    const message = event.data;
    if (message.type === 'picture') {
        spare.push(message.buffer);
    } else if (message.type === 'start') {
        try {
            begin(message);
        } catch (error) {
            postMessage({ type: 'error', message: 'The sound could not start: ' + error.message + '.' });
        }
    }
};
