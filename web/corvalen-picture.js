// A field step's picture as it travels between threads: a buffer of 32-bit
// words, a header (the field step, the particle count, the mixer's load in
// per mille), then the particles as the module lays them out,
// corvalen_particle_bytes() each. The thread that mixes writes it; the
// page reads its step and hands its particles to its own instance to paint.

const kHeaderWords = 3;

// The bytes of a picture with room for every one of `count` particles.
export function pictureBytes(wasm, count) {
    return 4 * kHeaderWords + wasm.corvalen_particle_bytes() * count;
}

// The particles of the field's last step of `wasm` into `buffer`, after
// the header; false when the buffer is too small for them.
export function writePicture(wasm, buffer, fieldStep, load) {
    const count = wasm.corvalen_live_count();
    const particleWords = count * wasm.corvalen_particle_bytes() / 4;
    if (buffer.byteLength < 4 * (kHeaderWords + particleWords))
        return false;
    const words = new Int32Array(buffer, 0, kHeaderWords + particleWords);
    words[0] = fieldStep;
    words[1] = count;
    words[2] = load;
    words.set(new Int32Array(wasm.memory.buffer, wasm.corvalen_live(), particleWords), kHeaderWords);
    return true;
}

// A picture's field step.
export function pictureStep(buffer) {
    return new Int32Array(buffer, 0, 1)[0];
}

// A picture's particles as the module lays them out (for
// corvalen_particles_in).
export function pictureParticles(wasm, buffer) {
    const words = new Int32Array(buffer);
    return { count: words[1], words: words.subarray(kHeaderWords, kHeaderWords + words[1] * wasm.corvalen_particle_bytes() / 4) };
}
