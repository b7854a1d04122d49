// The mix shared out between workers, through the module's exports, in
// node, as the page's workers take their shares: driven by hand in turn,
// it gives the samples of the plain corvalen_mix, bit for bit, on both
// modules' paths, with 1, 2 and 3 workers, at counts that divide by
// neither 32 nor the workers; whether the workers share one instance (each
// walking its own groups) or each keep their own (each walking every
// group, each adding up only its own frames).
// The split's entry points are not the page's: they come in a module of
// their own, the page's with them (split_module.cpp, built by the web tests
// into SPLIT_FOLDER).
// usage: node split_test.js SITE_FOLDER SPLIT_FOLDER
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { importFromSite } = require('./site_modules.js');
const [site, splitFolder] = process.argv.slice(2);
const test = require('node:test');
let withField = null;

const kBlock = 128; // an audio block
const kSeed = 20261216;

function samplesOf(wasm, frames) {
    return new Uint32Array(wasm.memory.buffer, wasm.corvalen_output(), 2 * frames);
}

// `blocks` blocks of the plain mix, as the bits of their samples.
function plainMix(module, count, simd, blocks) {
    const wasm = withField(module, count, kSeed, simd);
    const out = new Uint32Array(2 * kBlock * blocks);
    for (let b = 0; b < blocks; ++b) {
        wasm.corvalen_mix(kBlock);
        out.set(samplesOf(wasm, kBlock), 2 * kBlock * b);
    }
    return out;
}

// Frame range `part` of `parts` of a stretch, as MixSplit shares them.
function framesOfPart(frames, part, parts, alignment) {
    const units = Math.ceil(frames / alignment);
    return [Math.min(frames, Math.floor(units * part / parts) * alignment),
            Math.min(frames, Math.floor(units * (part + 1) / parts) * alignment)];
}

// A block mixed stretch by stretch by `workers` workers on one instance:
// each walks its groups in turn, then each adds up its frames in turn
// (last first, so that no share leans on another having gone before).
function splitBlockShared(wasm, workers, out, at) {
    const alignment = wasm.corvalen_split_frame_alignment();
    const groups = wasm.corvalen_split_groups();
    for (let done = 0; done < kBlock;) {
        const frames = wasm.corvalen_split_stretch(kBlock - done);
        assert.ok(frames > 0);
        for (let w = 0; w < workers; ++w)
            assert.ok(wasm.corvalen_split_walk(w, Math.floor(groups * w / workers),
                                               Math.floor(groups * (w + 1) / workers)));
        for (let w = workers - 1; w >= 0; --w)
            assert.ok(wasm.corvalen_split_accumulate(...framesOfPart(frames, w, workers, alignment)));
        out.set(samplesOf(wasm, frames), at + 2 * done);
        wasm.corvalen_split_done();
        done += frames;
    }
}

// A block mixed by workers with an instance each: every one walks every
// group and adds up only its own frames, which go to the output.
function splitBlockOwn(instances, out, at) {
    const workers = instances.length;
    for (let done = 0; done < kBlock;) {
        let frames = 0;
        instances.forEach((wasm, w) => {
            const alignment = wasm.corvalen_split_frame_alignment();
            const length = wasm.corvalen_split_stretch(kBlock - done);
            assert.ok(frames === 0 || frames === length);
            frames = length;
            assert.ok(wasm.corvalen_split_walk(0, 0, wasm.corvalen_split_groups()));
            const [first, end] = framesOfPart(frames, w, workers, alignment);
            assert.ok(wasm.corvalen_split_accumulate(first, end));
            out.set(samplesOf(wasm, frames).subarray(2 * first, 2 * end), at + 2 * (done + first));
            wasm.corvalen_split_done();
        });
        done += frames;
    }
}

function withSplit(module, count, simd, walkers) {
    const wasm = withField(module, count, kSeed, simd);
    assert.ok(wasm.corvalen_split_start(walkers));
    return wasm;
}

function firstDifference(a, b) {
    for (let i = 0; i < a.length; ++i) {
        if (a[i] !== b[i])
            return 'sample ' + i + ': ' + a[i].toString(16) + ' against ' + b[i].toString(16);
    }
    return null;
}

// Counts that divide by neither 32 nor the workers; long enough for many
// field steps, whose pieces cross blocks.
const kCases = [[1, 40], [33, 40], [100, 40], [1000, 12], [2500, 4]];
importFromSite(site, 'corvalen-wasm.js').then((wasmModule) => {
    ({ withField } = wasmModule);
    for (const [file, simd] of [['corvalen-split.wasm', false], ['corvalen-split-simd.wasm', true]]) {
        const module = new WebAssembly.Module(fs.readFileSync(path.join(splitFolder, file)));
        for (const [count, blocks] of kCases) {
            const expected = plainMix(module, count, simd, blocks);
            for (const workers of [1, 2, 3]) {
                test(`${file}: ${count} voices, ${workers} workers on one instance`, () => {
                    const wasm = withSplit(module, count, simd, workers);
                    const out = new Uint32Array(expected.length);
                    for (let b = 0; b < blocks; ++b)
                        splitBlockShared(wasm, workers, out, 2 * kBlock * b);
                    assert.strictEqual(firstDifference(out, expected), null);
                });
                test(`${file}: ${count} voices, ${workers} workers with instances of their own`, () => {
                    const instances = [];
                    for (let w = 0; w < workers; ++w)
                        instances.push(withSplit(module, count, simd, 1));
                    const out = new Uint32Array(expected.length);
                    for (let b = 0; b < blocks; ++b)
                        splitBlockOwn(instances, out, 2 * kBlock * b);
                    assert.strictEqual(firstDifference(out, expected), null);
                });
            }
        }
        test(`${file}: shares out of bounds, or of a field started since, are refused`, () => {
            const wasm = withSplit(module, 100, simd, 2);
            const frames = wasm.corvalen_split_stretch(kBlock);
            assert.strictEqual(wasm.corvalen_split_walk(2, 0, 1), 0);
            assert.strictEqual(wasm.corvalen_split_walk(0, 0, wasm.corvalen_split_groups() + 1), 0);
            assert.strictEqual(wasm.corvalen_split_accumulate(8, frames), 0);
            assert.strictEqual(wasm.corvalen_split_accumulate(0, frames + 1), 0);
        });
    }
});
