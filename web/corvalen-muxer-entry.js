// What the page takes of Mediabunny (from the npm registry, MPL-2.0),
// bundled by esbuild at build time into the site's corvalen-muxer.js, only
// these and what they need (web/CMakeLists.txt).
export {
    AudioSample, AudioSampleSource, Mp4OutputFormat, Output, Quality, StreamTarget, VideoSample, VideoSampleSource,
    WebMOutputFormat, canEncodeAudio, canEncodeVideo,
} from 'mediabunny';
