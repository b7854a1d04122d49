// The ring of sample frames that the mix worker writes ahead of the sound
// and the worklet reads from, in memory the two share (and the page, which
// makes it and reads how far the sound got). Each count has one writer: the
// worker stores the frames written and its load, the worklet the frames
// read, its underruns and whether it plays yet; whoever reads the other's count loads it with
// Atomics, so the frames it counts are there. Counts wrap at 2^32 frames
// (27 hours); differences are taken modulo that.

export class Ring {
    // The header's words.
    static kWritten = 0;
    static kRead = 1;
    static kMixLoad = 2; // per mille of real time
    static kUnderruns = 3; // blocks the worklet found short, once primed
    static kSampleRate = 4;
    static kFramesPerStep = 5;
    static kCapacity = 6;
    static kPrimed = 7; // 1 once the worklet plays out of the ring
    static kHeaderWords = 8;
    // Frames the ring holds (a power of two), how far ahead of the worklet
    // the worker keeps it, and what it must hold before the worklet starts.
    static kCapacityFrames = 1 << 15;
    static kAheadFrames = 16384;
    static kPrimeFrames = 2048;

    // Memory for a ring, shared between the page, the worker and the
    // worklet.
    static make(sampleRate, framesPerStep) {
        const shared = new SharedArrayBuffer(4 * Ring.kHeaderWords + 8 * Ring.kCapacityFrames);
        const words = new Int32Array(shared, 0, Ring.kHeaderWords);
        words[Ring.kSampleRate] = sampleRate;
        words[Ring.kFramesPerStep] = framesPerStep;
        words[Ring.kCapacity] = Ring.kCapacityFrames;
        return shared;
    }

    constructor(shared) {
        this.shared = shared;
        this.words = new Int32Array(shared, 0, Ring.kHeaderWords);
        this.sampleRate = this.words[Ring.kSampleRate];
        this.framesPerStep = this.words[Ring.kFramesPerStep];
        this.capacity = this.words[Ring.kCapacity];
        this.mask = this.capacity - 1;
        this.samples = new Float32Array(shared, 4 * Ring.kHeaderWords, 2 * this.capacity);
    }

    written() {
        return Atomics.load(this.words, Ring.kWritten);
    }

    read() {
        return Atomics.load(this.words, Ring.kRead);
    }

    // Frames written and not yet read.
    filled() {
        return (this.written() - this.read()) >>> 0;
    }

    // The field steps the sound has reached: the step of the last frame
    // read (step n sounds from frame 441 (n - 1) on).
    heardSteps() {
        return Math.ceil((this.read() >>> 0) / this.framesPerStep);
    }

    // The worker's side: `frames` interleaved stereo frames of `source`
    // appended. The caller leaves room for them.
    write(source, frames) {
        const at = this.written();
        let index = at & this.mask;
        for (let i = 0; i < 2 * frames; i += 2) {
            this.samples[2 * index] = source[i];
            this.samples[2 * index + 1] = source[i + 1];
            index = (index + 1) & this.mask;
        }
        Atomics.store(this.words, Ring.kWritten, (at + frames) | 0);
    }

    // The worklet's side: up to `frames` frames into the two channels;
    // returns how many there were.
    take(left, right, frames) {
        const at = this.read();
        const count = Math.min(frames, (this.written() - at) >>> 0);
        let index = at & this.mask;
        for (let i = 0; i < count; ++i) {
            left[i] = this.samples[2 * index];
            right[i] = this.samples[2 * index + 1];
            index = (index + 1) & this.mask;
        }
        Atomics.store(this.words, Ring.kRead, (at + count) | 0);
        return count;
    }

    mixLoad() {
        return Atomics.load(this.words, Ring.kMixLoad);
    }

    setMixLoad(perMille) {
        Atomics.store(this.words, Ring.kMixLoad, perMille);
    }

    // Whether the worklet plays out of the ring yet: it waits until the
    // worker is well ahead.
    primed() {
        return Atomics.load(this.words, Ring.kPrimed) === 1;
    }

    setPrimed() {
        Atomics.store(this.words, Ring.kPrimed, 1);
    }

    underruns() {
        return Atomics.load(this.words, Ring.kUnderruns);
    }

    countUnderrun() {
        Atomics.add(this.words, Ring.kUnderruns, 1);
    }
}
