// What each worker's share of a mix shared out between two workers costs,
// in node, through the module's exports (corvalen_split_*), against the
// plain mix by one: the share of the work each worker would run, in
// milliseconds per second of sound (the load it puts on its thread, one
// thread at a time, so that the machine's other work counts as little as
// it can), the best of three runs.
//   one memory:      worker 0 runs the field steps, each walks half the
//                    groups and adds up half the frames (plus, not
//                    measured here, two waits a stretch for the other);
//   own instances:   each runs the field steps and walks every group, and
//                    adds up half the frames.
// The split's entry points come in the web tests' module of them
// (tests/web/split_module.cpp, built into build-web/tests/web/), not the
// site's.
// usage: node bench/web_split_bench.js WEB_BUILD [COUNT [SECONDS]]
'use strict';
const fs = require('fs');
const path = require('path');
const { performance } = require('perf_hooks');
const { importFromSite } = require('../tests/web/site_modules.js');
const build = process.argv[2];
const count = Number(process.argv[3] || 20000);
const seconds = Number(process.argv[4] || 3);
let withField = null;
const kBlock = 128;

function framesOfPart(frames, part, parts, alignment) {
    const units = Math.ceil(frames / alignment);
    return [Math.min(frames, Math.floor(units * part / parts) * alignment),
            Math.min(frames, Math.floor(units * (part + 1) / parts) * alignment)];
}

function timed(body) {
    const start = performance.now();
    body();
    return performance.now() - start;
}

function measure(module, simd) {
    const rate = 44100;
    const blocks = Math.ceil(seconds * rate / kBlock);
    const plain = withField(module, count, 1, simd);
    // The field as it flies after a while, every particle in the air.
    for (let i = 0; i < 300; ++i)
        plain.corvalen_picture_step();
    let plainMs = timed(() => { for (let b = 0; b < blocks; ++b) plain.corvalen_mix(kBlock); });

    const wasm = withField(module, count, 1, simd);
    for (let i = 0; i < 300; ++i)
        wasm.corvalen_picture_step();
    wasm.corvalen_split_start(2);
    const groups = wasm.corvalen_split_groups();
    const alignment = wasm.corvalen_split_frame_alignment();
    const ms = { stretch: 0, walk: [0, 0], add: [0, 0] };
    for (let b = 0; b < blocks; ++b) {
        for (let done = 0; done < kBlock;) {
            let frames = 0;
            ms.stretch += timed(() => { frames = wasm.corvalen_split_stretch(kBlock - done); });
            for (let w = 0; w < 2; ++w)
                ms.walk[w] += timed(() => wasm.corvalen_split_walk(w, Math.floor(groups * w / 2),
                                                                   Math.floor(groups * (w + 1) / 2)));
            for (let w = 0; w < 2; ++w)
                ms.add[w] += timed(() => wasm.corvalen_split_accumulate(...framesOfPart(frames, w, 2, alignment)));
            wasm.corvalen_split_done();
            done += frames;
        }
    }
    const perSecond = x => x / (blocks * kBlock / rate);
    const walkAll = ms.walk[0] + ms.walk[1];
    return {
        plain: perSecond(plainMs),
        oneMemory: [perSecond(ms.stretch + ms.walk[0] + ms.add[0]), perSecond(ms.walk[1] + ms.add[1])],
        ownInstances: [perSecond(ms.stretch + walkAll + ms.add[0]), perSecond(ms.stretch + walkAll + ms.add[1])],
        fieldSteps: perSecond(ms.stretch),
        walks: perSecond(walkAll),
        sums: perSecond(ms.add[0] + ms.add[1]),
    };
}

importFromSite(path.join(build, 'site'), 'corvalen-wasm.js').then((wasmModule) => {
    ({ withField } = wasmModule);
    for (const [file, simd] of [['corvalen-split-simd.wasm', true], ['corvalen-split.wasm', false]]) {
        const module = new WebAssembly.Module(fs.readFileSync(path.join(build, 'tests', 'web', file)));
        let best = null;
        for (let run = 0; run < 3; ++run) {
            const r = measure(module, simd);
            if (best === null || r.plain + r.oneMemory[0] + r.ownInstances[0] <
                                 best.plain + best.oneMemory[0] + best.ownInstances[0])
                best = r;
        }
        const f = x => x.toFixed(0) + " ms";
        console.log(`${file}, ${count} voices, per second of sound:`);
        console.log(`  one worker, plain mix:        ${f(best.plain)}`);
        console.log(`  two workers on one memory:    ${f(best.oneMemory[0])} and ${f(best.oneMemory[1])}`);
        console.log(`  two with instances of their own: ${f(best.ownInstances[0])} and ${f(best.ownInstances[1])}`);
        console.log(`  of which field steps ${f(best.fieldSteps)}, walks ${f(best.walks)}, sums ${f(best.sums)}`);
    }
});
