// What the page's own thread knows of the wasm module, for the API
// (corvalen.js), the sound (corvalen-sound.js) and the page
// (corvalen-page.js): the compiled modules, the page's own instance, what
// the programs define (asked of the module, never written here again), and
// the reading of a count, seed or length exactly as corvalen-render reads
// them, with its words when it refuses one.

import './corvalen-module.js';

// A module with one SIMD128 instruction: whether this browser runs SIMD128.
const kSimdProbe = new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

export function simdSupported() {
    try {
        return WebAssembly.validate(kSimdProbe);
    } catch (error) {
        return false;
    }
}

export function hasWebAssembly() {
    return typeof WebAssembly === 'object';
}

export function clockSeed() {
    return Math.floor(Date.now() / 1000) >>> 0;
}

const modules = new Map();

// The compiled module, SIMD128 or scalar; fetched and compiled once.
export function loadModule(simd) {
    const name = simd ? 'corvalen-simd.wasm' : 'corvalen.wasm';
    if (!modules.has(name)) {
        modules.set(name, fetch(new URL(name, import.meta.url)).then((response) => {
            if (!response.ok)
                throw new Error(name + ': ' + response.status + ' ' + response.statusText);
            return response.arrayBuffer();
        }).then((bytes) => WebAssembly.compile(bytes)));
    }
    return modules.get(name);
}

// The page's own instance of the module (the silent field, the painter,
// the readings) and what the programs define.
let corePromise = null;

export function core() {
    if (corePromise === null) {
        corePromise = loadModule(false).then((module) => {
            const wasm = CorvalenModule.instance(module);
            const defined = {
                sampleRate: wasm.corvalen_sample_rate(),
                framesPerFieldStep: wasm.corvalen_frames_per_field_step(),
                defaultCount: wasm.corvalen_default_count(),
                defaultSeconds: wasm.corvalen_default_seconds(),
                maxSeconds: wasm.corvalen_max_seconds(),
            };
            return { wasm, defined };
        });
    }
    return corePromise;
}

// The values corvalen_read_value reads, by the names the API gives them.
const kValues = { count: 0, seed: 1, seconds: 2 };

// `value` (a number, or its text as typed) read as corvalen-render reads
// its value `name` ('count', 'seed' or 'seconds'): the count, the seed, or
// the sample frames in the seconds. Throws a RangeError in corvalen-render's
// words when it refuses it.
export function readValue(wasm, name, value) {
    const bytes = new TextEncoder().encode(String(value));
    const at = wasm.corvalen_text_in(bytes.length);
    if (at === 0)
        throw new RangeError(name + ' is too long to read');
    new Uint8Array(wasm.memory.buffer, at, bytes.length).set(bytes);
    const read = wasm.corvalen_read_value(kValues[name]);
    if (read < 0)
        throw new RangeError(cString(wasm, wasm.corvalen_refusal()));
    return read;
}

// The NUL-terminated UTF-8 text at `at` in the module's memory.
function cString(wasm, at) {
    const memory = new Uint8Array(wasm.memory.buffer, at);
    return new TextDecoder().decode(memory.subarray(0, memory.indexOf(0)));
}
