#!/usr/bin/python3
"""corvalen-render's shared videos in a real browser: headless Chromium or
headless Firefox ESR (the web tests' drivers) loads the .mp4 and the .webm
in a <video> element served from 127.0.0.1, which must report their length and
size; a picture from the middle, drawn onto a canvas, must show the cloud
in the dots' colours (not black, not a decoder's green).

usage: video_browser_test.py --browser chromium|firefox NATIVE_BUILD [PROGRAM]

PROGRAM: another build's corvalen-render whose files to play, run through
CORVALEN_RUNNER (the Windows build's, under Wine).

Ends with 'N passed, N failed'.
"""
import argparse
import asyncio
import os
import shutil
import sys
import tempfile

from browsers import BROWSERS, browser_with_page  # the harness's drivers
from video_program import Program

SECONDS = 3
SIZE = (696, 450)

PAGE = '<!doctype html><title>video</title><video muted preload="auto"></video><canvas></canvas>'

# Loads a video, seeks to its middle and draws that picture: its length and
# size, the share of pixels that are not black, and the mean colour of those.
LOOK = '''(async (name) => {
    const video = document.querySelector('video');
    const loaded = new Promise((resolve, reject) => {
        video.onloadeddata = resolve;
        video.onerror = () => reject(new Error('cannot play ' + name + ': ' + (video.error && video.error.message)));
    });
    video.src = name;
    await loaded;
    const seeked = new Promise((resolve) => { video.onseeked = resolve; });
    video.currentTime = video.duration / 2;
    await seeked;
    // A paused element may not have handed its picture on yet: play on to
    // the next picture shown.
    const shown = new Promise((resolve) => video.requestVideoFrameCallback(resolve));
    await video.play();
    await shown;
    video.pause();
    const canvas = document.querySelector('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext('2d');
    context.drawImage(video, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0, red = 0, green = 0, blue = 0;
    for (let i = 0; i < data.length; i += 4) {
        if (data[i] + data[i + 1] + data[i + 2] < 60)
            continue;
        ++lit; red += data[i]; green += data[i + 1]; blue += data[i + 2];
    }
    return {duration: video.duration, width: video.videoWidth, height: video.videoHeight,
            lit: lit / (data.length / 4), red: red / Math.max(1, lit), green: green / Math.max(1, lit),
            blue: blue / Math.max(1, lit)};
})'''


def check(look):
    if abs(look['duration'] - SECONDS) > 0.1 or (look['width'], look['height']) != SIZE:
        raise AssertionError(f'{look["duration"]} s, {look["width"]} x {look["height"]}')
    # The cloud covers a few per cent of the picture; the dots' red is
    # always at least half, their green and blue anything.
    if not 0.003 < look['lit'] < 0.3:
        raise AssertionError(f'{look["lit"]:.4f} of the pixels lit')
    if look['red'] < look['green'] + 15 or look['red'] < look['blue'] + 15:
        raise AssertionError(f'the dots are not their colours: mean {look}')


async def test(kind, folder):
    passed = failed = 0
    async with browser_with_page(kind, folder, folder) as page:
        await page.browser.navigate(page.url + 'index.html')
        await page.wait_for("document.readyState === 'complete' && document.querySelector('video') !== null",
                            'the page to load')
        for name in ('a.mp4', 'a.webm'):
            try:
                look = await page.evaluate(f'{LOOK}({name!r})')
                check(look)
                passed += 1
                print(f'PASS {page.browser.name} plays {name}: {look["lit"]:.3f} lit, mean colour '
                      f'{look["red"]:.0f} {look["green"]:.0f} {look["blue"]:.0f}')
            except Exception as error:  # noqa: BLE001 - every failure is reported
                failed += 1
                print(f'FAIL {page.browser.name} plays {name}: {error}')
    print(f'video in {kind}: {passed} passed, {failed} failed')
    return failed == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--browser', choices=sorted(BROWSERS), required=True)
    parser.add_argument('native')
    parser.add_argument('program', nargs='?')
    arguments = parser.parse_args()
    program = Program.of(os.path.abspath(arguments.native), arguments.program)
    folder = tempfile.mkdtemp(prefix='corvalen-video-browser-')
    try:
        with open(os.path.join(folder, 'index.html'), 'w') as file:
            file.write(PAGE)
        for name in ('a.mp4', 'a.webm'):
            program.render('--count', 500, '--seed', 4, '--seconds', SECONDS, '--video', os.path.join(folder, name))
        return 0 if asyncio.run(test(arguments.browser, folder)) else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
