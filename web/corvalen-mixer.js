// The one loop that mixes, for every thread that makes sound (the worklet,
// the mix worker, the render worker and the video worker): the field of an
// instance of its own, mixed a call at a time, and how much of real time
// the mixing takes.

import { writePicture } from './corvalen-picture.js';
import { startField, withField } from './corvalen-wasm.js';

// The field of an instance and the one loop that mixes it: every thread
// that makes sound (the worklet, the mix worker, the render worker) mixes
// through mix(), and only where the samples go differs.
export class Mixer {
    // Voice ticks per mix call, about 10 to 20 ms of work, and the fewest
    // sample frames a call mixes: a large count is mixed a few hundred
    // frames at a time, so that progress and load are known often, and
    // never so few that reading the voices costs more than ticking them.
    static kTicksPerCall = 1 << 23;
    static kLeastFramesPerCall = 128;

    constructor(module, count, seed, simd) {
        this.count = count;
        this.seed = seed;
        this.wasm = withField(module, count, seed, simd);
        this.maxFrames = this.wasm.corvalen_max_block();
        // The module's memory does not grow once the field is made, unless
        // the instance paints too (the video worker's): then the view is
        // made afresh.
        this.samples = new Float32Array(this.wasm.memory.buffer, this.wasm.corvalen_output(), 2 * this.maxFrames);
        this.fieldSteps = 0;
    }

    // The next `frames` sample frames, mixed `perCall` at a time (at most
    // maxFrames; smaller calls report progress sooner), field steps run
    // where they fall due; each call's interleaved stereo samples go to
    // `destination.put(samples, at, frames)`, `at` counting from the first
    // frame of this mix. Returns the field steps run so far.
    mix(frames, destination, perCall = this.maxFrames) {
        const most = Math.min(perCall, this.maxFrames);
        if (this.samples.buffer !== this.wasm.memory.buffer)
            this.samples = new Float32Array(this.wasm.memory.buffer, this.wasm.corvalen_output(), 2 * this.maxFrames);
        for (let done = 0; done < frames; done += most) {
            const now = Math.min(most, frames - done);
            this.fieldSteps = this.wasm.corvalen_mix(now);
            destination.put(this.samples, done, now);
        }
        return this.fieldSteps;
    }

    // The same field made afresh at sample frame 0: the same sound again.
    restart() {
        startField(this.wasm, this.count, this.seed);
        this.fieldSteps = 0;
    }

    // The frames a mix call should take for this count, at most `most`.
    framesPerCall(most) {
        return Math.min(most, Math.max(Mixer.kLeastFramesPerCall, Math.floor(Mixer.kTicksPerCall / this.count)));
    }

    // The last field step's particles into `buffer` (see writePicture).
    writePicture(buffer, load) {
        return writePicture(this.wasm, buffer, this.fieldSteps, load);
    }
}

// How much of the time the sample frames stand for their mixing took, per
// mille, over about a second of sound or a quarter of a second of work,
// whichever comes first: a mix far slower than real time is known within a
// few hundred milliseconds.
export class MixLoad {
    static kMostWorkMs = 250;

    constructor(sampleRate) {
        this.sampleRate = sampleRate;
        this.busyMs = 0;
        this.frames = 0;
        this.perMille = 0;
    }

    // Adds one mix: true when a new figure is ready in perMille.
    add(elapsedMs, frames) {
        this.busyMs += elapsedMs;
        this.frames += frames;
        if (this.frames < this.sampleRate && this.busyMs < MixLoad.kMostWorkMs)
            return false;
        this.perMille = Math.round(1000 * this.busyMs / (1000 * this.frames / this.sampleRate));
        this.busyMs = 0;
        this.frames = 0;
        return true;
    }
}
