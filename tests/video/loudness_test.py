#!/usr/bin/python3
"""corvalen-render's loudness, measured on its files by FFmpeg's ebur128.

usage: loudness_test.py NATIVE_BUILD [PROGRAM]

PROGRAM: another build's corvalen-render to test, run through
CORVALEN_RUNNER (the Windows build's, under Wine). The .mp4 and .webm reach
-16 LUFS integrated, true peak at most -1 dBTP, and no opening burst, from
one voice to about 20,000; --loudness sets a lossless file's and a WAV
file's (the .mkv's sound still the WAV's byte for byte), and off keeps
every file's exact mix. Ends with 'N passed, N failed'.
"""
import os
import subprocess
import sys
import tempfile

from loudness import check_shared, loudness
from video_file_test import WAV_HEADER_BYTES, Run
from video_program import Program

SECONDS = 4
# (count, seed): one voice, and clouds whose opening burst stands 8 to 19
# LU over the rest as mixed.
SHARED_CASES = [(1, 5), (100, 5), (1000, 5), (19000, 5)]


def sound_of(video):
    return subprocess.run(['ffmpeg', '-v', 'error', '-i', video, '-map', '0:a', '-c', 'copy', '-f', 'f32le', '-'],
                          capture_output=True, check=True).stdout


def samples_of(wav):
    with open(wav, 'rb') as file:
        return file.read()[WAV_HEADER_BYTES:]


def test_shared(program, folder, count, seed, extension):
    video = os.path.join(folder, f'shared.{extension}')
    program.render('--count', count, '--seed', seed, '--seconds', SECONDS, '--threads', 2, '--video', video)
    check_shared(video)


def test_given(program, folder):
    """--loudness given: the .mkv and the WAV take it, the same gain in both."""
    wav, mkv = os.path.join(folder, 'given.wav'), os.path.join(folder, 'given.mkv')
    program.render('--count', 1000, '--seed', 2, '--seconds', SECONDS, '--loudness', -23, '--out', wav,
                   '--video', mkv)
    if sound_of(mkv) != samples_of(wav):
        raise AssertionError('the .mkv\'s sound differs from the WAV file\'s')
    check_shared(wav, target=-23)
    only = os.path.join(folder, 'only.wav')
    program.render('--count', 1000, '--seed', 2, '--seconds', SECONDS, '--loudness=-23', '--out', only)
    if samples_of(only) != samples_of(wav):
        raise AssertionError('--out alone is levelled otherwise than beside a video')


def test_off(program, folder):
    """off: the .mp4 keeps the exact mix's loudness, the WAV its exact
    samples, as without the option."""
    wav, mp4, exact = (os.path.join(folder, name) for name in ('off.wav', 'off.mp4', 'exact.wav'))
    program.render('--count', 1000, '--seed', 2, '--seconds', SECONDS, '--loudness', 'off', '--out', wav,
                   '--video', mp4)
    program.render('--count', 1000, '--seed', 2, '--seconds', SECONDS, '--out', exact)
    if samples_of(wav) != samples_of(exact):
        raise AssertionError('--loudness off changed the WAV file')
    mixed, shared = loudness(exact)[0], loudness(mp4)[0]
    if abs(mixed - shared) > 0.3 or mixed > -25:
        raise AssertionError(f'the .mp4 is at {shared:.1f} LUFS, the exact mix at {mixed:.1f}')


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip())
        return 2
    program = Program.of(os.path.abspath(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else None)
    run = Run()
    with tempfile.TemporaryDirectory() as folder:
        for count, seed in SHARED_CASES:
            for extension in ('mp4', 'webm'):
                run.case(f'.{extension} of {count} at -16 LUFS, peaks under -1 dBTP, no burst',
                         test_shared, program, folder, count, seed, extension)
        run.case('--loudness sets the .mkv\'s and the WAV\'s, the same in both', test_given, program, folder)
        run.case('--loudness off keeps the exact mix', test_off, program, folder)
    print(f'loudness: {run.passed} passed, {run.failed} failed')
    return 0 if run.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
