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

// Words before the particles in a picture buffer: field step, particle
// count, the share of the block time process() took (per mille).
const kHeaderWords = 3;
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
        this.busyMs = 0;
        this.blocks = 0;
        this.load = 0;
        this.port.onmessage = (event) => this.receive(event.data);
        if (settings.shared) {
            this.ring = new CorvalenRing(settings.shared);
            this.primed = false;
            return;
        }
        this.ring = null;
        try {
            const instance = new WebAssembly.Instance(settings.module, {
                env: { emscripten_notify_memory_growth() {} },
                wasi_snapshot_preview1: { proc_exit(status) { throw new Error('wasm exit ' + status); } },
            }); // as kImports in corvalen.js (a worklet imports no modules)
            this.wasm = instance.exports;
            this.wasm._initialize();
            if (!this.wasm.corvalen_use_simd(settings.simd ? 1 : 0))
                throw new Error('this module has no ' + (settings.simd ? 'SIMD128' : 'scalar') + ' mix');
            if (!this.wasm.corvalen_start(settings.count, settings.seed >>> 0))
                throw new Error('not enough memory for ' + settings.count + ' particles');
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
        this.measure(now - started, frames);
        if (!(this.ring === null && this.offerPicture(fieldStep)) && now - this.aliveAt >= kAliveMs) {
            this.aliveAt = now;
            this.port.postMessage({ type: 'alive', fieldStep, load: this.load });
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
        const count = this.wasm.corvalen_live_count();
        const needed = kHeaderWords + 3 * count;
        const buffer = this.spare.pop();
        if (buffer.byteLength < 4 * needed)
            return false; // the page sends a larger one next time
        this.lastFieldStep = fieldStep;
        const words = new Int32Array(buffer, 0, needed);
        words[0] = fieldStep;
        words[1] = count;
        words[2] = this.load;
        words.set(new Int32Array(this.wasm.memory.buffer, this.wasm.corvalen_live(), 3 * count), kHeaderWords);
        this.aliveAt = Date.now();
        this.port.postMessage({ type: 'picture', buffer, fieldStep, load: this.load }, [buffer]);
        return true;
    }

    // How much of the time the blocks stand for process() takes, over about
    // a second of sound or a second of work, whichever comes first.
    measure(elapsedMs, frames) {
        this.busyMs += elapsedMs;
        this.blocks += 1;
        if (this.blocks * frames >= sampleRate || this.busyMs >= 1000) {
            this.load = Math.round(1000 * this.busyMs / (1000 * this.blocks * frames / sampleRate));
            this.busyMs = 0;
            this.blocks = 0;
        }
    }
}

registerProcessor('corvalen', CorvalenProcessor);
