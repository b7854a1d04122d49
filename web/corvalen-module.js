// What the page, its workers and its worklet share in using the wasm
// module: how an instance is made and its field started on the chosen mix,
// how a field step's picture is laid out, and how a mixer's load is
// measured. Loaded as a classic script by the workers, as a module by the
// worklet and the page: it defines two globals, CorvalenModule and
// CorvalenLoad.

globalThis.CorvalenModule = {
    // Words before the particles in a picture buffer: field step, particle
    // count, the mixer's load (per mille). Three words a particle follow.
    kPictureHeaderWords: 3,

    // The module's imports: nothing it calls in use.
    kImports: {
        env: { emscripten_notify_memory_growth() {} },
        wasi_snapshot_preview1: { proc_exit(status) { throw new Error('wasm exit ' + status); } },
    },

    // An instance of the compiled module, ready for its entry points.
    instance(module) {
        const wasm = new WebAssembly.Instance(module, CorvalenModule.kImports).exports;
        wasm._initialize();
        return wasm;
    },

    // An instance whose field of `count` particles from `seed` stands at
    // sample frame 0, mixed by the SIMD128 or the scalar path; throws why
    // when it cannot be.
    withField(module, count, seed, simd) {
        const wasm = CorvalenModule.instance(module);
        if (!wasm.corvalen_use_simd(simd ? 1 : 0))
            throw new Error('this module has no ' + (simd ? 'SIMD128' : 'scalar') + ' mix');
        if (!wasm.corvalen_start(count, seed >>> 0))
            throw new Error('not enough memory for ' + count + ' particles');
        return wasm;
    },

    // The bytes of a picture with room for every one of `count` particles.
    pictureBytes(count) {
        return 4 * (CorvalenModule.kPictureHeaderWords + 3 * count);
    },

    // The particles of the field's last step into `buffer`, after the
    // header; false when the buffer is too small for them.
    writePicture(wasm, buffer, fieldStep, load) {
        const count = wasm.corvalen_live_count();
        const needed = CorvalenModule.kPictureHeaderWords + 3 * count;
        if (buffer.byteLength < 4 * needed)
            return false;
        const words = new Int32Array(buffer, 0, needed);
        words[0] = fieldStep;
        words[1] = count;
        words[2] = load;
        words.set(new Int32Array(wasm.memory.buffer, wasm.corvalen_live(), 3 * count),
                  CorvalenModule.kPictureHeaderWords);
        return true;
    },
};

// How much of the time the sample frames stand for their mixing took, per
// mille, over about a second of sound or a second of work, whichever comes
// first.
globalThis.CorvalenLoad = class CorvalenLoad {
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
        if (this.frames < this.sampleRate && this.busyMs < 1000)
            return false;
        this.perMille = Math.round(1000 * this.busyMs / (1000 * this.frames / this.sampleRate));
        this.busyMs = 0;
        this.frames = 0;
        return true;
    }
};
