// The ring of sample frames shared by the mix worker and the worklet, in
// node: frames come out in the order they went in, whatever the sizes of
// the pieces and however often the ring and its counts wrap; a short take
// says how short; the heard field steps follow the frames read.
// usage: node ring_test.js SITE_FOLDER
'use strict';
const assert = require('assert');
const { importFromSite } = require('./site_modules.js');
let Ring = null;

let failed = 0;
function test(name, body) {
    try {
        body();
        console.log('ok   ' + name);
    } catch (error) {
        failed += 1;
        console.log('FAIL ' + name + ': ' + error.message);
    }
}

async function main() {
    ({ Ring } = await importFromSite(process.argv[2], 'corvalen-ring.js'));
    runTests();
}

// A ring whose counts start at `start` frames (to reach their wrap soon).
function ringFrom(start, framesPerStep = 441) {
    const ring = new Ring(Ring.make(44100, framesPerStep));
    ring.words[Ring.kWritten] = start | 0;
    ring.words[Ring.kRead] = start | 0;
    return ring;
}

// Frame n's samples: n and -n, exact in a float up to 2^24.
function piece(first, frames) {
    const samples = new Float32Array(2 * frames);
    for (let i = 0; i < frames; ++i) {
        samples[2 * i] = first + i;
        samples[2 * i + 1] = -(first + i);
    }
    return samples;
}

function runTests() {
    for (const [name, start] of [['from 0', 0], ['across the counts\' sign', 0x7fffff00],
                                  ['across the counts\' wrap', 0xffffff00]]) {
        test('frames keep their order through many turns, counts ' + name, () => {
            const ring = ringFrom(start);
            let written = 0;
            let read = 0;
            let seed = 7;
            const next = (most) => { seed = (seed * 1103515245 + 12345) % 2147483648; return 1 + seed % most; };
            while (read < 5 * Ring.kCapacityFrames) {
                const room = Ring.kCapacityFrames - ring.filled();
                const frames = Math.min(room, next(3000));
                ring.write(piece(written, frames), frames);
                written += frames;
                assert.strictEqual(ring.filled(), written - read);
                const want = next(700);
                const left = new Float32Array(want);
                const right = new Float32Array(want);
                const got = ring.take(left, right, want);
                assert.strictEqual(got, Math.min(want, written - read));
                for (let i = 0; i < got; ++i) {
                    assert.strictEqual(left[i], read + i);
                    assert.strictEqual(right[i], -(read + i));
                }
                read += got;
            }
        });
    }

    test('a take from an empty ring gets nothing and leaves the count', () => {
        const ring = ringFrom(0);
        const left = new Float32Array(128).fill(9);
        const right = new Float32Array(128).fill(9);
        assert.strictEqual(ring.take(left, right, 128), 0);
        assert.strictEqual(ring.read(), 0);
        assert.strictEqual(left[0], 9);
    });

    test('the heard field steps are those of the last frame read', () => {
        const ring = ringFrom(0, 441);
        const cases = [[0, 0], [1, 1], [441, 1], [442, 2], [882, 2], [883, 3], [44100, 100]];
        for (const [read, steps] of cases) {
            ring.words[Ring.kRead] = read;
            assert.strictEqual(ring.heardSteps(), steps, 'after ' + read + ' frames');
        }
    });
}

main().then(() => {
    console.log(failed === 0 ? 'ring: all passed' : 'ring: ' + failed + ' failed');
    process.exit(failed === 0 ? 0 : 1);
});
