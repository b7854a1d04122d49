// The sound of the web edition, 128 sample frames per block, on the
// renderer's clock (a field step at sample frame 0 and every 441 after it).
// Where the blocks come from is the mixing mode's (corvalen-mixing.js on
// the page): its name in processorOptions.source picks one of kSources,
// each of which fills a block and says which field step it reached. Nothing
// waits in process(), and the sound allocates nothing: the module's memory
// does not grow once the field is made, so the views made here stay valid.
// Only the messages to the page cost a view and a message: a picture (from
// a source that mixes here) at most once per buffer the page has handed
// back (about once per animation frame), and a sign of life a few times a
// second, so that the page knows the sound runs even while it paints
// nothing.

import { Mixer, MixLoad } from './corvalen-mixer.js';
import { Ring } from './corvalen-ring.js';

const kAliveMs = 250;

// The field and mixer run here, in process(); the pictures come from here
// too, in buffers the page lends.
class MixedHere {
    constructor(settings) {
        this.mixer = new Mixer(settings.module, settings.count, settings.seed, settings.simd);
        this.channels = {
            left: null,
            right: null,
            put(samples, at, frames) {
                for (let i = 0; i < frames; ++i) {
                    this.left[at + i] = samples[2 * i];
                    this.right[at + i] = samples[2 * i + 1];
                }
            },
        };
        this.pictured = -1;
    }

    fill(left, right, frames) {
        this.channels.left = left;
        this.channels.right = right;
        return this.mixer.mix(frames, this.channels);
    }

    // The latest field step's particles into `buffer` (the page lends
    // buffers with room for every particle), if it is a step not yet
    // pictured; false when there is none to send.
    picture(buffer, load) {
        if (this.mixer.fieldSteps === this.pictured || !this.mixer.writePicture(buffer, load))
            return false;
        this.pictured = this.mixer.fieldSteps;
        return true;
    }
}

// The mix worker mixes ahead into a ring (corvalen-ring.js) and sends the
// pictures; here the frames are only copied out, in silence until the
// worker is well ahead, and where it fell behind.
class FromRing {
    constructor(settings) {
        this.ring = new Ring(settings.shared);
    }

    fill(left, right, frames) {
        if (!this.ring.primed()) {
            if (this.ring.filled() < Ring.kPrimeFrames)
                return 0;
            this.ring.setPrimed();
        }
        const copied = this.ring.take(left, right, frames);
        if (copied < frames) {
            left.fill(0, copied);
            right.fill(0, copied);
            this.ring.countUnderrun();
        }
        return this.ring.heardSteps();
    }

    picture() {
        return false;
    }
}

const kSources = { here: MixedHere, ring: FromRing };

class CorvalenProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.stopped = false;
        this.source = null;
        this.spare = [];
        this.aliveAt = 0;
        this.load = new MixLoad(sampleRate); // process()'s own
        this.port.onmessage = (event) => this.receive(event.data);
        try {
            const settings = options.processorOptions;
            this.source = new kSources[settings.source](settings);
        } catch (error) {
            this.port.postMessage({ type: 'error', message: 'The sound could not start: ' + error.message + '.' });
        }
    }

    receive(message) {
        if (message.type === 'stop')
            this.stopped = true;
        else if (message.type === 'picture')
            this.spare.push(message.buffer);
    }

    process(inputs, outputs) {
        if (this.stopped)
            return false;
        if (this.source === null)
            return true;
        const channels = outputs[0];
        const left = channels[0];
        const right = channels[1] || channels[0];
        const started = Date.now();
        const fieldStep = this.source.fill(left, right, left.length);
        const now = Date.now();
        this.load.add(now - started, left.length);
        if (!this.offerPicture(fieldStep) && now - this.aliveAt >= kAliveMs) {
            this.aliveAt = now;
            this.port.postMessage({ type: 'alive', fieldStep, load: this.load.perMille });
        }
        return true;
    }

    // A picture from the source, in a buffer the page lent back: at most
    // one per buffer the page has returned, so the page sets the pace.
    offerPicture(fieldStep) {
        if (this.spare.length === 0 || !this.source.picture(this.spare[this.spare.length - 1], this.load.perMille))
            return false;
        const buffer = this.spare.pop();
        this.aliveAt = Date.now();
        this.port.postMessage({ type: 'picture', buffer, fieldStep, load: this.load.perMille }, [buffer]);
        return true;
    }
}

registerProcessor('corvalen', CorvalenProcessor);
