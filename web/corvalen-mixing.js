// Where the live sound is mixed: the mixing modes, each behind the same
// small interface, the first in kMixingModes that the page allows taken.
// The sound (corvalen-sound.js) makes the audio context and the worklet;
// a mode gives the worklet what it needs (its processorOptions name the
// worklet's source of blocks, in corvalen-worklet.js), makes and ends the
// threads of its own, takes the picture buffers the page lends and says how
// far the sound got and whether the mix keeps up. A new mode is a class
// here with these members, an entry in kMixingModes and, if it needs them,
// a source in the worklet and a worker of its own:
//
//   static kName              its name in the page's status()
//   static available()        whether this browser and page allow it
//   constructor(sound, defined)  sound.fromMixer(message) takes its
//                             threads' pictures and errors, sound.lost(text)
//                             a failure; defined: what the programs define
//                             (corvalen-rules.js)
//   prepare(settings, until)  starts its threads, while the worklet loads;
//                             resolves to the worklet's processorOptions.
//                             settings: module, count, seed, simd,
//                             pictureBytes, waitSteps (the field steps a
//                             picture waits on the page after its step is
//                             heard by the audio thread, for the output's
//                             latency); until(promise) waits, unless the
//                             start is called off
//   attach(node)              the worklet's node, once made
//   picturesToLend()          how many picture buffers to lend
//   lend(buffer)              a picture buffer to whoever makes pictures
//   flows()                   whether the sound is heard yet
//   heardSteps(worklet)       the field step the sound has reached (a
//                             picture is shown once its step is heard)
//   mixLoad(worklet)          the mix's share of real time, per mille
//   underruns()               blocks the worklet found short
//   breaksUp(shortBlocks, worklet)  whether the mix falls behind the
//                             sound; shortBlocks: underruns() over the
//                             last second
//   stop()                    ends its threads
//
// `worklet` is the worklet's last word: {fieldSteps, load}, its load
// being the audio thread's share of real time, per mille.

import { Ring } from './corvalen-ring.js';

// The pictures lent to a mixer: each waits on the page until its sound is
// heard. Their memory is kept to kPictureBytes, but at least the few a
// mode needs.
const kMostPictures = 80;
const kPictureBytes = 48 << 20;

// How many pictures of `pictureBytes` each a mode may lend: `wanted`, as
// memory allows, and at least `least`.
function picturesToMake(wanted, least, pictureBytes) {
    return Math.max(least, Math.min(wanted, kMostPictures, Math.floor(kPictureBytes / pictureBytes)));
}

// The worklet mixes by itself, on the audio thread, and sends the pictures.
class WorkletMix {
    static kName = 'worklet';

    static available() {
        return true;
    }

    constructor(sound) {
        this.sound = sound;
        this.node = null;
        this.pictures = 2;
    }

    async prepare({ module, count, seed, simd, pictureBytes, waitSteps }) {
        // One shown, one being filled, and one for each step a picture
        // waits for its sound to reach the ear.
        this.pictures = picturesToMake(2 + waitSteps, 2, pictureBytes);
        return { source: 'here', module, count, seed, simd };
    }

    attach(node) {
        this.node = node;
    }

    picturesToLend() {
        return this.pictures;
    }

    lend(buffer) {
        if (this.node)
            this.node.port.postMessage({ type: 'picture', buffer }, [buffer]);
    }

    flows() {
        return true;
    }

    heardSteps(worklet) {
        return worklet.fieldSteps;
    }

    mixLoad(worklet) {
        return worklet.load;
    }

    underruns() {
        return 0;
    }

    // The audio thread takes longer to mix its blocks than they last.
    breaksUp(shortBlocks, worklet) {
        return worklet.load > 1000;
    }

    stop() {
        this.node = null;
    }
}

// Whether a worker may mix ahead of the worklet: they must share memory,
// which browsers allow only to a cross-origin isolated page (the server's
// Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy headers).
function canShareMemory() {
    return typeof SharedArrayBuffer === 'function' && globalThis.crossOriginIsolated === true &&
           typeof Worker === 'function';
}

// A worker mixes ahead into a ring of shared memory (corvalen-ring.js,
// corvalen-mix-worker.js) and sends the pictures; the worklet only copies.
class WorkerMix {
    static kName = 'worker';

    static available() {
        return canShareMemory();
    }

    constructor(sound, defined) {
        this.sound = sound;
        this.defined = defined;
        this.worker = null;
        this.ring = new Ring(Ring.make(defined.sampleRate, defined.framesPerFieldStep));
        this.pictures = 0;
    }

    async prepare({ module, count, seed, simd, pictureBytes, waitSteps }, until) {
        const defined = this.defined;
        // Pictures spread evenly over the steps mixed ahead and those a
        // picture waits for its sound, so that the lent ones last until
        // their sound is heard.
        const stepsCovered = Math.ceil(Ring.kAheadFrames / defined.framesPerFieldStep) + waitSteps;
        this.pictures = picturesToMake(stepsCovered + 2, 3, pictureBytes);
        const pictureEvery = Math.max(1, Math.ceil(stepsCovered / (this.pictures - 2)));
        await until(this.startWorker({ module, count, seed, simd, shared: this.ring.shared, pictureEvery }));
        return { source: 'ring', shared: this.ring.shared };
    }

    // The mix worker, once it has made its field; rejects with its reason.
    startWorker(settings) {
        const worker = new Worker(new URL('corvalen-mix-worker.js', import.meta.url), { type: 'module' });
        this.worker = worker;
        return new Promise((resolve, reject) => {
            let ready = false;
            worker.onmessage = (event) => {
                if (event.data.type === 'ready') {
                    ready = true;
                    resolve();
                } else if (ready) {
                    this.sound.fromMixer(event.data);
                } else if (event.data.type === 'error') {
                    reject(new Error(event.data.message));
                }
            };
            worker.onerror = (event) => {
                event.preventDefault();
                const text = 'The sound stopped: its mix worker failed (' + event.message + ').';
                if (ready)
                    this.sound.lost(text);
                else
                    reject(new Error(text));
            };
            worker.postMessage({ type: 'start', ...settings });
        });
    }

    attach() {}

    picturesToLend() {
        return this.pictures;
    }

    lend(buffer) {
        if (this.worker)
            this.worker.postMessage({ type: 'picture', buffer }, [buffer]);
    }

    // The worklet plays out of the ring once the worker is well ahead.
    flows() {
        return this.ring.primed();
    }

    heardSteps() {
        return this.ring.heardSteps();
    }

    mixLoad() {
        return this.ring.mixLoad();
    }

    underruns() {
        return this.ring.underruns();
    }

    // The worker is slower than real time, and the worklet still waits for
    // it to be well ahead or found it behind in the last second (a ring that
    // runs short now and then while the worker is faster than real time is
    // the machine busy elsewhere for a moment).
    breaksUp(shortBlocks) {
        return this.ring.mixLoad() > 1000 &&
               (!this.ring.primed() || shortBlocks[shortBlocks.length - 1] > shortBlocks[0]);
    }

    stop() {
        if (this.worker)
            this.worker.terminate();
        this.worker = null;
    }
}

export const kMixingModes = [WorkerMix, WorkletMix];
