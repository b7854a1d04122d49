// The compiled wasm module and its instances, for every thread of the page:
// whether this browser runs SIMD128, the module fetched and compiled once
// (on the page's thread), and an instance of it, with or without its field
// started on the chosen mix.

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

// The module's imports: nothing it calls in use.
const kImports = {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: { proc_exit(status) { throw new Error('wasm exit ' + status); } },
};

// An instance of the compiled module, ready for its entry points.
export function instance(module) {
    const wasm = new WebAssembly.Instance(module, kImports).exports;
    wasm._initialize();
    return wasm;
}

// An instance whose field of `count` particles from `seed` stands at
// sample frame 0, mixed by the SIMD128 or the scalar path; throws why when
// it cannot be.
export function withField(module, count, seed, simd) {
    const wasm = instance(module);
    if (!wasm.corvalen_use_simd(simd ? 1 : 0))
        throw new Error('this module has no ' + (simd ? 'SIMD128' : 'scalar') + ' mix');
    startField(wasm, count, seed);
    return wasm;
}

// Makes the instance's field of `count` particles from `seed` afresh, at
// sample frame 0; throws why when it cannot be.
export function startField(wasm, count, seed) {
    if (!wasm.corvalen_start(count, seed >>> 0))
        throw new Error('not enough memory for ' + count + ' particles');
}
