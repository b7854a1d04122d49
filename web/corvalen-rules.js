// What the programs define, asked of the wasm module and never written here
// again: for the page's thread, its own instance of the module (which
// also runs the silent field and paints) with the programs' values in
// `defined`; for any thread and instance, the reading of a count, seed or
// length exactly as corvalen-render reads them (with its words when it
// refuses one), the kinds of video file for sharing, and when a video's
// pictures fall.

import { instance, loadModule } from './corvalen-wasm.js';

// The seed a run without one takes: the clock's, in seconds, as the
// programs take it.
export function clockSeed() {
    return Math.floor(Date.now() / 1000) >>> 0;
}

let pageModulePromise = null;

// The page's own instance of the module and what the programs define.
export function pageModule() {
    if (pageModulePromise === null) {
        pageModulePromise = loadModule(false).then((module) => {
            const wasm = instance(module);
            const defined = {
                sampleRate: wasm.corvalen_sample_rate(),
                framesPerFieldStep: wasm.corvalen_frames_per_field_step(),
                defaultCount: wasm.corvalen_default_count(),
                defaultSeconds: wasm.corvalen_default_seconds(),
                maxSeconds: wasm.corvalen_max_seconds(),
                openingWidth: wasm.corvalen_opening_width(),
                openingHeight: wasm.corvalen_opening_height(),
                videoFps: wasm.corvalen_video_fps(),
                videoScale: wasm.corvalen_video_scale(),
            };
            return { wasm, defined };
        });
    }
    return pageModulePromise;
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

// corvalen-render's kinds of video file for sharing, in its order: each
// one's extension (with its dot), media type, container, the codecs as
// people know them, and the sound's bits a second.
export function videoFileKinds(wasm) {
    const kinds = [];
    for (let i = 0; i < wasm.corvalen_video_kinds(); ++i) {
        kinds.push({
            extension: cString(wasm, wasm.corvalen_video_kind_extension(i)),
            type: cString(wasm, wasm.corvalen_video_kind_type(i)),
            container: cString(wasm, wasm.corvalen_video_kind_container(i)),
            pictureCodec: cString(wasm, wasm.corvalen_video_kind_picture_codec(i)),
            soundCodec: cString(wasm, wasm.corvalen_video_kind_sound_codec(i)),
            soundBitRate: wasm.corvalen_video_kind_sound_bit_rate(i),
        });
    }
    return kinds;
}

// A video's pictures at `fps` a second over `frames` sample frames of its
// sound, as corvalen-render --video's: how many, and the sample frame whose
// field picture i shows.
export function videoPictures(wasm, frames, fps) {
    return { count: wasm.corvalen_video_pictures(frames, fps), frameOf: (i) => wasm.corvalen_video_picture_frame(i, fps) };
}

// The NUL-terminated UTF-8 text at `at` in the module's memory.
function cString(wasm, at) {
    const memory = new Uint8Array(wasm.memory.buffer, at);
    return new TextDecoder().decode(memory.subarray(0, memory.indexOf(0)));
}
