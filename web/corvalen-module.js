// What the page, its workers and its worklet share in using the wasm
// module: how an instance is made and its field started on the chosen mix,
// the one loop that mixes and hands the samples on, how a field step's
// picture is laid out, and how a mixer's load is measured. Loaded as a
// classic script by the workers, as a module by the worklet and the page:
// it defines three globals, CorvalenModule, CorvalenMixer and CorvalenLoad.

globalThis.CorvalenModule = {
    // Words before the particles in a picture buffer: field step, particle
    // count, the mixer's load (per mille). The particles follow as the
    // module lays them out, corvalen_particle_bytes() each.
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
    pictureBytes(wasm, count) {
        return 4 * CorvalenModule.kPictureHeaderWords + wasm.corvalen_particle_bytes() * count;
    },

    // The particles of the field's last step into `buffer`, after the
    // header; false when the buffer is too small for them.
    writePicture(wasm, buffer, fieldStep, load) {
        const count = wasm.corvalen_live_count();
        const particleWords = count * wasm.corvalen_particle_bytes() / 4;
        const header = CorvalenModule.kPictureHeaderWords;
        if (buffer.byteLength < 4 * (header + particleWords))
            return false;
        const words = new Int32Array(buffer, 0, header + particleWords);
        words[0] = fieldStep;
        words[1] = count;
        words[2] = load;
        words.set(new Int32Array(wasm.memory.buffer, wasm.corvalen_live(), particleWords), header);
        return true;
    },

    // A picture's field step, and its particles as the module lays them
    // out (for corvalen_particles_in).
    pictureStep(buffer) {
        return new Int32Array(buffer, 0, 1)[0];
    },

    pictureParticles(wasm, buffer) {
        const words = new Int32Array(buffer);
        const header = CorvalenModule.kPictureHeaderWords;
        return { count: words[1], words: words.subarray(header, header + words[1] * wasm.corvalen_particle_bytes() / 4) };
    },
};

// The field of an instance and the one loop that mixes it: every thread
// that makes sound (the worklet, the mix worker, the render worker) mixes
// through mix(), and only where the samples go differs.
globalThis.CorvalenMixer = class CorvalenMixer {
    // Voice ticks per mix call, about 10 to 20 ms of work, and the fewest
    // sample frames a call mixes: a large count is mixed a few hundred
    // frames at a time, so that progress and load are known often, and
    // never so few that reading the voices costs more than ticking them.
    static kTicksPerCall = 1 << 23;
    static kLeastFramesPerCall = 128;

    constructor(module, count, seed, simd) {
        this.count = count;
        this.wasm = CorvalenModule.withField(module, count, seed, simd);
        this.maxFrames = this.wasm.corvalen_max_block();
        // The module's memory does not grow once the field is made: the
        // view stays valid.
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
        for (let done = 0; done < frames; done += most) {
            const now = Math.min(most, frames - done);
            this.fieldSteps = this.wasm.corvalen_mix(now);
            destination.put(this.samples, done, now);
        }
        return this.fieldSteps;
    }

    // The frames a mix call should take for this count, at most `most`.
    framesPerCall(most) {
        return Math.min(most, Math.max(CorvalenMixer.kLeastFramesPerCall,
                                       Math.floor(CorvalenMixer.kTicksPerCall / this.count)));
    }

    // The last field step's particles into `buffer` (see writePicture).
    writePicture(buffer, load) {
        return CorvalenModule.writePicture(this.wasm, buffer, this.fieldSteps, load);
    }
};

// How much of the time the sample frames stand for their mixing took, per
// mille, over about a second of sound or a quarter of a second of work,
// whichever comes first: a mix far slower than real time is known within a
// few hundred milliseconds.
globalThis.CorvalenLoad = class CorvalenLoad {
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
        if (this.frames < this.sampleRate && this.busyMs < CorvalenLoad.kMostWorkMs)
            return false;
        this.perMille = Math.round(1000 * this.busyMs / (1000 * this.frames / this.sampleRate));
        this.busyMs = 0;
        this.frames = 0;
        return true;
    }
};
