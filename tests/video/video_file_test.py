#!/usr/bin/python3
"""corvalen-render --video, its files read back by FFmpeg's own programs.

usage: video_file_test.py NATIVE_BUILD [PROGRAM]

PROGRAM: another build's corvalen-render to test, run through
CORVALEN_RUNNER (the Windows build's, under Wine); its .mkv's streams are
then also the Linux build's, packet for packet. The lossless .mkv holds, sample for sample, what --out writes in the same
run, and, pixel for pixel, the window painter's pictures (window_picture,
which needs DISPLAY) of the field steps its pictures fall on, enlarged by
whole pixels; ffprobe finds in each kind of file the streams, sizes, colour
tags and length asked for, and the shared kinds' pictures are the lossless
one's within the codec's loss, padding black; every kind is the same file,
byte for byte, from the same command again, with another number of mixing
threads and on a single processor (taskset). Ends with 'N passed, N
failed'.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from video_program import Program

SAMPLE_RATE = 44100
FRAMES_PER_FIELD_STEP = 441
WAV_HEADER_BYTES = 58
CLIENT = (348, 225)

# (count, seed, seconds, fps, scale, pictures to compare): pictures at a
# rate that does not divide the field's 100 steps a second, at scale 1; the
# largest cloud the others test, enlarged, its last picture included.
IDENTITY_CASES = [(300, 5, 1.0, 30, 1, [0, 1, 13, 29]), (2000, 9, 0.62, 50, 3, [0, 7, 30])]

# (extension, scale, video codec, pixel format, size, audio codec, sample
# rate): the shared files colour-tagged and padded to even sizes for 4:2:0,
# the lossless file at its own size.
STREAM_CASES = [
    ('mp4', 2, 'h264', 'yuv420p', (696, 450), 'aac', 44100),
    ('mp4', 1, 'h264', 'yuv420p', (348, 226), 'aac', 44100),
    ('webm', 2, 'vp9', 'yuv420p', (696, 450), 'opus', 48000),
    ('webm', 3, 'vp9', 'yuv420p', (1044, 676), 'opus', 48000),
    ('mkv', 1, 'ffv1', 'bgr0', (348, 225), 'pcm_f32le', 44100),
]

# The kinds of file that must come out the same every time.
SAME_FILE_CASES = ['mp4', 'webm', 'mkv']


class Run:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def case(self, name, test, *arguments):
        try:
            test(*arguments)
            self.passed += 1
            print(f'PASS {name}')
        except Exception as error:  # noqa: BLE001 - every failure is reported
            self.failed += 1
            print(f'FAIL {name}: {error}')


def pictures_of(video, indices, width, height):
    """The chosen pictures of a video as RGB bytes, decoded by ffmpeg."""
    choice = '+'.join(f'eq(n\\,{i})' for i in indices)
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', video, '-map', '0:v', '-vf', f'select={choice}',
                          '-fps_mode', 'passthrough', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                         capture_output=True, check=True).stdout
    size = width * height * 3
    if len(raw) != size * len(indices):
        raise AssertionError(f'{len(raw) // size} pictures decoded, not {len(indices)}')
    return [raw[k * size:(k + 1) * size] for k in range(len(indices))]


def enlarged(rgb, width, height, scale):
    rows = []
    for y in range(height):
        row = b''.join(rgb[3 * (y * width + x):3 * (y * width + x) + 3] * scale for x in range(width))
        rows.extend([row] * scale)
    return b''.join(rows)


def probe(path):
    answer = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-show_streams', '-show_format', '-of', 'json',
                             path], capture_output=True, check=True, text=True).stdout
    return json.loads(answer)


def packets(video):
    """Each packet of each stream: its time, size and checksum."""
    return subprocess.run(['ffmpeg', '-v', 'error', '-i', video, '-map', '0', '-c', 'copy', '-f', 'framemd5', '-'],
                          capture_output=True, check=True, text=True).stdout


def test_identity(native, program, folder, count, seed, seconds, fps, scale, indices):
    wav, mkv = os.path.join(folder, 'a.wav'), os.path.join(folder, 'a.mkv')
    # Two mixing threads, whatever the machine has: the pictures' field
    # steps then run beside the mix.
    options = ('--count', count, '--seed', seed, '--seconds', seconds, '--fps', fps, '--scale', scale, '--threads', 2)
    program.render(*options, '--out', wav, '--video', mkv)
    linux = Program.of(native)
    if program.path != linux.path:
        linux_mkv = os.path.join(folder, 'linux.mkv')
        linux.render(*options, '--video', linux_mkv)
        if packets(mkv) != packets(linux_mkv):
            raise AssertionError('the .mkv\'s streams differ from the Linux build\'s')
    sound = subprocess.run(['ffmpeg', '-v', 'error', '-i', mkv, '-map', '0:a', '-c', 'copy', '-f', 'f32le', '-'],
                           capture_output=True, check=True).stdout
    with open(wav, 'rb') as file:
        if file.read()[WAV_HEADER_BYTES:] != sound:
            raise AssertionError('the video\'s sound differs from --out\'s')
    frames = int(round(seconds * SAMPLE_RATE))
    pictures = (frames * fps + SAMPLE_RATE - 1) // SAMPLE_RATE
    counted = int(probe(mkv)['streams'][0]['nb_read_frames'])
    if counted != pictures or indices[-1] >= pictures:
        raise AssertionError(f'{counted} pictures, not {pictures}')
    width, height = CLIENT[0] * scale, CLIENT[1] * scale
    for index, picture in zip(indices, pictures_of(mkv, indices, width, height)):
        # Picture i shows the field while sample frame i x 44100 / fps
        # plays: field step k + 1 runs before sample frame 441k.
        steps = index * SAMPLE_RATE // fps // FRAMES_PER_FIELD_STEP + 1
        window = subprocess.run([os.path.join(native, 'tests', 'app', 'window_picture'), str(count), str(seed),
                                 str(steps), str(CLIENT[0]), str(CLIENT[1])], capture_output=True, check=True).stdout
        if picture != enlarged(window, CLIENT[0], CLIENT[1], scale):
            raise AssertionError(f'picture {index} (field step {steps}) differs from the window\'s')


def mean_difference(shared, size, lossless, width, height):
    """The mean difference per colour byte between a shared file's picture
    (of the padded size) cut to the lossless one's size, and that one."""
    row = 3 * width
    cut = b''.join(shared[3 * size[0] * y:3 * size[0] * y + row] for y in range(height))
    return sum(abs(a - b) for a, b in zip(cut, lossless)) / len(lossless)


def compare_with_lossless(program, folder, scale, video, size):
    """A picture of a shared file is the lossless file's, within the codec's
    loss, and its padding black, at every scale (odd ones padded)."""
    mkv = os.path.join(folder, 'lossless.mkv')
    program.render('--count', 200, '--seed', 3, '--seconds', 1, '--scale', scale, '--video', mkv)
    width, height = CLIENT[0] * scale, CLIENT[1] * scale
    [lossless] = pictures_of(mkv, [25], width, height)
    [shared] = pictures_of(video, [25], *size)
    difference = mean_difference(shared, size, lossless, width, height)
    if difference > 4:
        raise AssertionError(f'picture 25 differs from the lossless one by {difference:.1f} a byte on average')
    padding = shared[3 * size[0] * height:] + b''.join(
        shared[3 * size[0] * y + 3 * width:3 * size[0] * (y + 1)] for y in range(height))
    if padding and max(padding) > 40:
        raise AssertionError(f'the padding is not black (up to {max(padding)})')


def test_streams(native, program, folder, extension, scale, video_codec, pixels, size, audio_codec, rate):
    video = os.path.join(folder, f'a.{extension}')
    program.render('--count', 200, '--seed', 3, '--seconds', 1, '--scale', scale, '--video', video)
    found = probe(video)
    streams = {s['codec_type']: s for s in found['streams']}
    if len(found['streams']) != 2 or set(streams) != {'video', 'audio'}:
        raise AssertionError(f'streams {[s["codec_type"] for s in found["streams"]]}')
    picture, sound = streams['video'], streams['audio']
    seen = (picture['codec_name'], picture['pix_fmt'], (picture['width'], picture['height']), sound['codec_name'],
            int(sound['sample_rate']), sound['channels'], int(picture['nb_read_frames']))
    wanted = (video_codec, pixels, size, audio_codec, rate, 2, 50)
    if seen != wanted:
        raise AssertionError(f'{seen}, not {wanted}')
    if pixels == 'yuv420p':
        colours = tuple(picture.get(k) for k in ('color_space', 'color_primaries', 'color_transfer', 'color_range'))
        if colours != ('bt709', 'bt709', 'bt709', 'tv'):
            raise AssertionError(f'colour tags {colours}')
        compare_with_lossless(program, folder, scale, video, size)
    if abs(float(found['format']['duration']) - 1) > 0.05:
        raise AssertionError(f'{found["format"]["duration"]} s long')
    if extension == 'mp4':
        with open(video, 'rb') as file:
            head = file.read()
        if not 0 <= head.find(b'moov') < head.find(b'mdat'):
            raise AssertionError('the index is not at the start (no fast start)')


def test_same_file(native, program, folder, extension):
    """The same render gives the same file: again, with other names, with
    another number of mixing threads, and with one processor where the
    encoders would otherwise take the machine's count of threads."""
    options = ['--count', '200', '--seed', '3', '--seconds', '1']
    runs = {'first': [], 'again': [], 'with --threads 3': ['--threads', '3']}
    if len(os.sched_getaffinity(0)) > 1:
        runs['on one processor'] = None
    files = {}
    for name, extra in runs.items():
        video = os.path.join(folder, f'{len(files)}.{extension}')
        prefix = ['taskset', '-c', str(min(os.sched_getaffinity(0)))] if extra is None else []
        done = program.run(*options, *(extra or []), '--video', video, prefix=prefix)
        if done.returncode != 0:
            raise AssertionError(f'{name}: ended with {done.returncode}: {done.stderr}')
        with open(video, 'rb') as file:
            files[name] = file.read()
    differing = [name for name, data in files.items() if data != files['first']]
    if differing:
        raise AssertionError(f'not the first file byte for byte: {", ".join(differing)}')


def main():
    native = os.path.abspath(sys.argv[1])
    program = Program.of(native, sys.argv[2] if len(sys.argv) > 2 else None)
    run = Run()
    cases = [(f'.mkv = --out and the window\'s pictures {case[:5]}', test_identity, case) for case in IDENTITY_CASES]
    cases += [(f'ffprobe finds the streams {case[:2]}', test_streams, case) for case in STREAM_CASES]
    cases += [(f'the same file every time (.{case})', test_same_file, (case,)) for case in SAME_FILE_CASES]
    for name, test, case in cases:
        folder = tempfile.mkdtemp(prefix='corvalen-video-test-')
        try:
            run.case(name, test, native, program, folder, *case)
        finally:
            shutil.rmtree(folder)
    print(f'video files: {run.passed} passed, {run.failed} failed')
    return 0 if run.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
