// The sound of the web edition, 128 sample frames per block, on the
// renderer's clock (a field step at sample frame 0 and every 441 after it).
// Where the page shares memory with it, the mix worker mixes ahead into a
// ring (corvalen-ring.js) and process() only copies out of it. Elsewhere
// the wasm field and mixer run here, in process(). Nothing waits in
// process(), and the sound allocates nothing: the module's memory does not
// grow once the field is made, so the views made here stay valid. Only the
// messages to the page cost a view and a message: a picture (when mixing
// here) at most once per buffer the page has handed back (about once per
// animation frame), and a sign of life a few times a second, so that the
// page knows the sound runs even while it paints nothing.

const kAliveMs = 250;

class CorvalenProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const settings = options.processorOptions;
        this.stopped = false;
        this.failed = false;
        this.spare = [];
        this.lastFieldStep = -1;
        this.aliveAt = 0;
        this.load = new CorvalenLoad(sampleRate); // process()'s own
        this.port.onmessage = (event) => this.receive(event.data);
        if (settings.shared) {
            this.ring = new CorvalenRing(settings.shared);
            this.primed = false;
            return;
        }
        this.ring = null;
        try {
            this.wasm = CorvalenModule.withField(settings.module, settings.count, settings.seed, settings.simd);
            this.maxBlock = this.wasm.corvalen_max_block();
            this.samples = new Float32Array(this.wasm.memory.buffer, this.wasm.corvalen_output(), 2 * this.maxBlock);
        } catch (error) {
            this.failed = true;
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
        if (this.failed)
            return true;
        const channels = outputs[0];
        const left = channels[0];
        const right = channels[1] || channels[0];
        const frames = left.length;
        const started = Date.now();
        const fieldStep = this.ring ? this.copy(left, right, frames) : this.mix(left, right, frames);
        const now = Date.now();
        this.load.add(now - started, frames);
        if (!(this.ring === null && this.offerPicture(fieldStep)) && now - this.aliveAt >= kAliveMs) {
            this.aliveAt = now;
            this.port.postMessage({ type: 'alive', fieldStep, load: this.load.perMille });
        }
        return true;
    }

    // The block out of the ring; silence until the worker is well ahead,
    // and where it fell behind. Returns the field steps heard.
    copy(left, right, frames) {
        if (!this.primed)
            this.primed = this.ring.filled() >= CorvalenRing.kPrimeFrames;
        if (this.primed) {
            const copied = this.ring.take(left, right, frames);
            if (copied < frames) {
                left.fill(0, copied);
                right.fill(0, copied);
                this.ring.countUnderrun();
            }
        }
        return this.ring.heardSteps();
    }

    // The block mixed here. Returns the field steps run.
    mix(left, right, frames) {
        const samples = this.samples;
        let fieldStep = this.lastFieldStep;
        for (let done = 0; done < frames; done += this.maxBlock) {
            const count = Math.min(this.maxBlock, frames - done);
            fieldStep = this.wasm.corvalen_mix(count);
            for (let i = 0; i < count; ++i) {
                left[done + i] = samples[2 * i];
                right[done + i] = samples[2 * i + 1];
            }
        }
        return fieldStep;
    }

    // The latest field step's particles, in a buffer the page lent back: at
    // most one picture per buffer the page has returned, so the page sets the
    // pace.
    offerPicture(fieldStep) {
        if (fieldStep === this.lastFieldStep || this.spare.length === 0)
            return false;
        const buffer = this.spare.pop();
        if (!CorvalenModule.writePicture(this.wasm, buffer, fieldStep, this.load.perMille))
            return false; // the page sends a larger one next time
        this.lastFieldStep = fieldStep;
        this.aliveAt = Date.now();
        this.port.postMessage({ type: 'picture', buffer, fieldStep, load: this.load.perMille }, [buffer]);
        return true;
    }
}

registerProcessor('corvalen', CorvalenProcessor);
