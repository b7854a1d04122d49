// Videos for renderVideo() and "Download video": the same wasm field and
// mixer as the live sound and the renders, run in a worker of their own;
// each picture painted by the window's own painter in the module, at the
// window's opening size, enlarged by whole pixels; pictures and sound
// encoded by the browser (WebCodecs) and muxed by Mediabunny into a file
// made piece by piece (corvalen-files.js), never whole in memory. The
// encoders set the pace: the mix waits while they are behind.
//
// Picture i shows the field as it stands when sample frame
// floor(i x 44100 / fps) is played, as corvalen-render --video's do; the
// video has a picture for every such sample frame of the sound. Its sound
// is at the loudness of corvalen-render's videos for sharing, by the same
// code in the module: the sound is mixed twice, the same both times, the
// first time only measured, the second through the gain planned from it.

import { FileOfWrites } from './corvalen-files.js';
import { Mixer } from './corvalen-mixer.js';
import { AudioSample, Output, StreamTarget, VideoSample } from './corvalen-muxer.js';
import { Progress } from './corvalen-progress.js';
import { videoPictures } from './corvalen-rules.js';
import { videoKind, videoSources } from './corvalen-video.js';

// Sound handed to the encoder a tenth of a second at a time; the file's
// pieces are 1 MiB.
const kSoundPieceSeconds = 0.1;
const kFilePieceBytes = 1 << 20;

// The window's picture of the field, every pixel a square of scale x
// scale, painted and enlarged by the module as corvalen-render's are, as
// RGBX bytes for a video frame.
function enlargedPicture(wasm, width, height, scale) {
    const at = wasm.corvalen_paint_field_enlarged(width, height, scale);
    if (at === 0)
        throw new Error('not enough memory for a picture of ' + width * scale + ' x ' + height * scale);
    return new Uint8Array(wasm.memory.buffer, at, 4 * width * scale * height * scale);
}

// The sound as it is mixed, through the module's planned gain, handed to
// the encoder in pieces.
class SoundPieces {
    constructor(wasm, source, sampleRate) {
        this.wasm = wasm;
        this.source = source;
        this.sampleRate = sampleRate;
        this.samples = new Float32Array(2 * Math.round(kSoundPieceSeconds * sampleRate + 4096));
        this.frames = 0;
        this.start = 0; // the piece's first sample frame
    }

    put(samples, at, frames) {
        this.wasm.corvalen_loudness_apply(frames);
        this.samples.set(samples.subarray(0, 2 * frames), 2 * this.frames);
        this.frames += frames;
    }

    full() {
        return this.frames >= kSoundPieceSeconds * this.sampleRate;
    }

    async hand() {
        if (this.frames === 0)
            return;
        const sample = new AudioSample({
            data: this.samples.subarray(0, 2 * this.frames), format: 'f32', numberOfChannels: 2,
            sampleRate: this.sampleRate, timestamp: this.start / this.sampleRate,
        });
        this.start += this.frames;
        this.frames = 0;
        await this.source.add(sample);
        sample.close();
    }
}

async function renderVideo({ module, count, seed, frames, simd, width, height, scale, fps, sampleRate, format }) {
    const mixer = new Mixer(module, count, seed, simd);
    const kind = await videoKind(mixer.wasm, { width: width * scale, height: height * scale, fps, sampleRate, format });
    const file = new FileOfWrites(kind.type);
    const output = new Output({
        format: kind.format(),
        target: new StreamTarget(file.writable, { chunked: true, chunkSize: kFilePieceBytes }),
    });
    try {
        const sources = videoSources(kind, fps);
        output.addVideoTrack(sources.video, sources.videoTrack);
        output.addAudioTrack(sources.audio);
        await output.start();
        postMessage({ type: 'kind', name: kind.name, extension: kind.extension, mimeType: kind.type });
        planLoudness(mixer, frames);
        mixer.restart();
        await encodeAll(mixer, sources, { frames, width, height, scale, fps, sampleRate });
        await output.finalize();
    } catch (error) {
        await output.cancel().catch(() => {});
        file.discard();
        throw error;
    }
    return file.blob();
}

// How far the work got, as the page counts it: in the video's sample
// frames, each made twice, so that half of them stand for the first making.
function reportProgress(progress, madeTwice) {
    if (progress.due())
        postMessage({ type: 'progress', frames: Math.floor(madeTwice / 2) });
}

// The sound's first making, measured; the module keeps the gain planned
// from it for the second.
function planLoudness(mixer, frames) {
    const wasm = mixer.wasm;
    const refused = () => new Error('not enough memory to measure the loudness');
    if (!wasm.corvalen_loudness_start(frames))
        throw refused();
    const measured = {
        put(samples, at, count) {
            if (!wasm.corvalen_loudness_measure(count))
                throw refused();
        },
    };
    const progress = new Progress();
    for (let done = 0; done < frames;) {
        const span = Math.min(mixer.maxFrames, frames - done);
        mixer.mix(span, measured);
        done += span;
        reportProgress(progress, done);
    }
    wasm.corvalen_loudness_plan(wasm.corvalen_shared_loudness());
}

// The pictures and the sound, field step by field step.
async function encodeAll(mixer, sources, { frames, width, height, scale, fps, sampleRate }) {
    const sound = new SoundPieces(mixer.wasm, sources.audio, sampleRate);
    const pictures = videoPictures(mixer.wasm, frames, fps);
    const progress = new Progress();
    let nextPicture = 0;
    for (let done = 0; done < frames;) {
        // These sample frames play with the field as it now stands.
        const span = Math.min(mixer.wasm.corvalen_prepare_next(), frames - done);
        for (; nextPicture < pictures.count && pictures.frameOf(nextPicture) < done + span; ++nextPicture) {
            const sample = new VideoSample(enlargedPicture(mixer.wasm, width, height, scale), {
                format: 'RGBX', codedWidth: width * scale, codedHeight: height * scale,
                timestamp: nextPicture / fps, duration: 1 / fps,
            });
            await sources.video.add(sample);
            sample.close();
        }
        mixer.mix(span, sound);
        done += span;
        if (sound.full() || done === frames)
            await sound.hand();
        reportProgress(progress, frames + done);
    }
}

onmessage = (event) => {
    renderVideo(event.data).then(
        (blob) => postMessage({ type: 'done', blob }),
        (error) => postMessage({ type: 'error', message: error.message }));
};
