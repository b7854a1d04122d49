#!/usr/bin/python3
"""The web edition's longest downloads, in headless Chromium and headless
Firefox ESR: "Download WAV" of SECONDS (default 10800, corvalen-render's
longest) of COUNT particles (default 1), and then the same length through
the API's render() and wavBlob(), which hold the samples in memory. Prints,
for each, how long it took, the file's size and the memory of all the
browser's processes (the sum of their proportional set sizes, sampled
every 0.2 s): before, and at its peak. Checks that the saved file is a
whole WAV file of that length; fails on nothing else. With --video,
"Download video" of SECONDS (default 120) instead, its file's size and
duration read by ffprobe.

Imports the browser drivers of harness/, which must be on Python's module
path: in the source folder, export PYTHONPATH=$PWD/harness first.

usage: web_download.py [--video] SITE_FOLDER [SECONDS [COUNT]]   (Debian's python3)
"""
import asyncio
import os
import struct
import subprocess
import sys
import time

from browsers import process_tree, served_page

SAMPLE_RATE = 44100


def memory_gb(root):
    """The proportional set size of process `root` and its descendants."""
    total_kb = 0
    for pid in process_tree(root):
        try:
            with open(f'/proc/{pid}/smaps_rollup') as file:
                total_kb += next(int(line.split()[1]) for line in file if line.startswith('Pss:'))
        except (OSError, StopIteration):
            continue
    return total_kb / 1e6


async def peak_while(page, done_expression, what):
    """Samples the browser's memory until `done_expression` holds; returns
    (seconds, memory before, peak)."""
    root = page.browser.process.pid
    before = peak = memory_gb(root)
    started = time.monotonic()
    while not await page.evaluate(done_expression):
        peak = max(peak, memory_gb(root))
        if time.monotonic() - started > 3600:
            raise RuntimeError(f'{what} took over an hour: {await page.status()}')
        await asyncio.sleep(0.2)
    return time.monotonic() - started, before, peak


def particles(count):
    return f'{count:,} particle' + ('' if count == 1 else 's')


def data_frames(name):
    """The sample frames a WAV file's data chunk says it holds, checked
    against the file's size."""
    with open(name, 'rb') as file:
        head = file.read(4096)
        at = head.index(b'data')
        size = struct.unpack('<I', head[at + 4:at + 8])[0]
        if os.path.getsize(name) != at + 8 + size:
            raise RuntimeError(f'{name}: {os.path.getsize(name)} bytes, the header says {at + 8 + size}')
    return size // 8


async def download(page, kind, seconds, count):
    await page.load(f'?count={count}&seed=1')
    await page.evaluate(f"document.getElementById('seconds').value = '{seconds}'")
    await page.click('download')
    took, before, peak = await peak_while(
        page, "window.corvalen.status().message.startsWith('Rendered') || "
              "window.corvalen.status().message.startsWith('Download WAV failed')", 'the render')
    message = (await page.status())['message']
    name = os.path.join(page.browser.downloads, f'corvalen-{count}-1.wav')
    expected = round(seconds * SAMPLE_RATE)
    # The browser copies the finished Blob into the file; wait for it whole.
    while message.startswith('Rendered') and (not os.path.exists(name) or os.path.getsize(name) < 8 * expected):
        await asyncio.sleep(0.5)
    saved = f'{os.path.getsize(name):,}-byte file of {data_frames(name):,} sample frames' if os.path.exists(name) \
        else message
    print(f'{kind}, "Download WAV" of {seconds} s at {particles(count)}: {saved} in {took:.0f} s; '
          f'the processes {before:.2f} GB before, peak {peak:.2f} GB', flush=True)
    if os.path.exists(name):
        os.remove(name)


async def download_video(page, kind, seconds, count):
    await page.load(f'?count={count}&seed=1')
    await page.evaluate(f"document.getElementById('seconds').value = '{seconds}'")
    extension = (await page.evaluate('window.corvalen.videoSupport()'))['extension']
    await page.click('video')
    took, before, peak = await peak_while(
        page, "window.corvalen.status().message.startsWith('Made a video') || "
              "window.corvalen.status().message.startsWith('Download video failed')", 'the video')
    name = os.path.join(page.browser.downloads, f'corvalen-{count}-1{extension}')
    saved = (await page.status())['message']
    if saved.startswith('Made'):
        while not os.path.exists(name):
            await asyncio.sleep(0.5)
        await asyncio.sleep(2)  # the browser copies the finished Blob into the file
        duration = subprocess.run(['ffprobe', '-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0',
                                   name], capture_output=True, text=True).stdout.strip()
        saved = f'{os.path.getsize(name):,}-byte {extension} of {duration} s'
        os.remove(name)
    print(f'{kind}, "Download video" of {seconds} s at {particles(count)}: {saved} in {took:.0f} s; '
          f'the processes {before:.2f} GB before, peak {peak:.2f} GB', flush=True)


async def render_and_blob(page, kind, seconds, count):
    await page.load()
    await page.evaluate(f'''(() => {{ window.corvalenSaved = null;
        window.corvalen.render({{count: {count}, seed: 1, seconds: {seconds}}})
            .then((samples) => window.corvalen.wavBlob(samples))
            .then((blob) => {{ window.corvalenSaved = blob.size + ' bytes'; }}, (e) => {{ window.corvalenSaved = e.message; }});
        }})()''')
    took, before, peak = await peak_while(page, 'window.corvalenSaved !== null', 'render() and wavBlob()')
    print(f'{kind}, render() and wavBlob() of {seconds} s at {particles(count)}: '
          f'{await page.evaluate("window.corvalenSaved")} in {took:.0f} s; '
          f'the processes {before:.2f} GB before, peak {peak:.2f} GB', flush=True)


async def main():
    arguments = sys.argv[1:]
    video = arguments[:1] == ['--video']
    if video:
        arguments = arguments[1:]
    if not arguments or arguments[0] == '--help':
        print(__doc__.strip().splitlines()[-1])
        sys.exit(0 if arguments == ['--help'] else 2)
    site = arguments[0]
    seconds = float(arguments[1]) if len(arguments) > 1 else 120 if video else 10800
    seconds = int(seconds) if seconds == int(seconds) else seconds
    count = int(arguments[2]) if len(arguments) > 2 else 1
    for kind, name in (('chromium', 'Chromium'), ('firefox', 'Firefox ESR')):
        async with served_page(site, kind) as page:
            if video:
                await download_video(page, name, seconds, count)
                continue
            await download(page, name, seconds, count)
            await render_and_blob(page, name, seconds, count)


if __name__ == '__main__':
    asyncio.run(main())
