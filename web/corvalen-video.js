// What a video of the page is made with, for the page (which says on its
// button whether it can make one) and the video worker (which makes it):
// corvalen-render's kinds of file for sharing, as the module gives them
// (extension, media type, codecs, the sound's bit rate), each made here with
// the muxer and encoders of Mediabunny (bundled into corvalen-muxer.js at
// build time), the browser's WebCodecs beneath. H.264 and AAC in MP4 where
// the browser can encode them (the file phones and chat apps take most
// readily), VP9 and Opus in WebM otherwise.

import { AudioSampleSource, Mp4OutputFormat, Quality, VideoSampleSource, WebMOutputFormat, canEncodeAudio,
         canEncodeVideo } from './corvalen-muxer.js';
import { videoFileKinds } from './corvalen-rules.js';

// How the browser makes each container the module names, in the order the
// page prefers them: the kind's name as people know it, WebCodecs' codecs,
// and Mediabunny's muxer.
const kBrowserRecipes = [
    {
        container: 'mp4', name: 'MP4', video: 'avc', audio: 'aac',
        // The index at the end: written once the file is, so that the
        // pictures go out as they are made.
        format: () => new Mp4OutputFormat({ fastStart: false }),
    },
    { container: 'webm', name: 'WebM', video: 'vp9', audio: 'opus', format: () => new WebMOutputFormat() },
];

// Small, sharp dots on black: a quality rather than a bit rate, so that a
// sparse cloud makes a small file and a dense one a sharp file.
const kVideoQuality = new Quality('high');

export function hasWebCodecs() {
    return typeof VideoEncoder === 'function' && typeof AudioEncoder === 'function' &&
           typeof VideoFrame === 'function' && typeof AudioData === 'function';
}

// The kinds the page can make, in the order it prefers them: the module's
// facts with the browser's recipe.
function videoKinds(wasm) {
    const kinds = videoFileKinds(wasm);
    return kBrowserRecipes.map((recipe) => {
        const kind = kinds.find((k) => k.container === recipe.container);
        return kind && { ...recipe, extension: kind.extension, type: kind.type, audioBitrate: kind.soundBitRate,
                         videoName: kind.pictureCodec, audioName: kind.soundCodec };
    }).filter((kind) => kind);
}

// The first kind of file (of those named `format`, 'mp4' or 'webm', if
// given) this browser can encode pictures of width x height, `fps` a
// second, and the programs' sound into; throws an Error that says why there
// is none. `wasm`: an instance of the module, which knows the kinds.
export async function videoKind(wasm, { width, height, fps, sampleRate, format = null }) {
    if (!hasWebCodecs())
        throw new Error('this browser has no WebCodecs, with which a page encodes video');
    const all = videoKinds(wasm);
    const kinds = all.filter((kind) => format === null || kind.extension === '.' + format);
    if (kinds.length === 0) {
        throw new Error('format must be ' + all.map((kind) => '"' + kind.extension.slice(1) + '"').join(' or ') +
                        ', not "' + format + '"');
    }
    const missing = [];
    for (const kind of kinds) {
        const [video, audio] = await Promise.all([
            canEncodeVideo(kind.video, { width, height, frameRate: fps, quality: kVideoQuality }),
            canEncodeAudio(kind.audio, { numberOfChannels: 2, sampleRate, bitrate: kind.audioBitrate }),
        ]);
        if (video && audio)
            return kind;
        missing.push(kind.name + ' (' + [video ? null : kind.videoName, audio ? null : kind.audioName]
            .filter((name) => name !== null).join(' and ') + ')');
    }
    throw new Error('this browser cannot encode what ' + kinds.map((kind) => kind.name).join(' or ') +
                    ' needs: no ' + missing.join(', no '));
}

// The sources of pictures and sound for a video of this kind.
export function videoSources(kind, fps) {
    return {
        video: new VideoSampleSource({ codec: kind.video, quality: kVideoQuality, keyFrameInterval: 2 }),
        audio: new AudioSampleSource({ codec: kind.audio, bitrate: kind.audioBitrate }),
        videoTrack: { frameRate: fps },
    };
}
