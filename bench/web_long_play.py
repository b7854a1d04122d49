#!/usr/bin/python3
"""The web edition playing for a long while in headless Chromium: the page's
JavaScript heap (DevTools' Runtime.getHeapUsage), the audio thread's load
(status().load), the mix's (status().mixLoad), the worklet's blocks that
found the mix worker behind, and the field steps, sampled every few
seconds, then 50
Start/Stop rounds, each to its end, and the AudioContexts left running.
Reports figures; fails on nothing.

Imports the browser drivers of harness/, which must be on Python's module
path: in the source folder, export PYTHONPATH=$PWD/harness first.

usage: web_long_play.py SITE_FOLDER [MINUTES [COUNT]]   (Debian's python3;
        with a sound server, e.g. harness/with_sound_server.sh)
"""
import asyncio
import sys
import time

from browsers import served_page

SAMPLE_SECONDS = 30


async def heap_mb(page):
    return (await page.browser.call('Runtime.getHeapUsage'))['usedSize'] / 1e6


async def main():
    site = sys.argv[1]
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    async with served_page(site) as page:
        await page.load(f'?count={count}&seed=1')
        await page.watch_contexts()
        await page.click('start')
        await page.wait_for('window.corvalen.status().playing', 'the sound to start')
        started = time.monotonic()
        print('seconds  heap_MB  load  mix_load  short_blocks  field_steps_per_s', flush=True)
        last = (started, (await page.status())['fieldSteps'])
        while time.monotonic() - started < 60 * minutes:
            await asyncio.sleep(SAMPLE_SECONDS)
            await page.browser.call('HeapProfiler.collectGarbage')
            status = await page.status()
            now = time.monotonic()
            rate = (status['fieldSteps'] - last[1]) / (now - last[0])
            last = (now, status['fieldSteps'])
            print(f'{now - started:7.0f}  {await heap_mb(page):7.2f}  {status["load"]:4.2f}  '
                  f'{status["mixLoad"]:8.2f}  {status["underruns"]:12d}  {rate:17.1f}'
                  f'  {"playing" if status["playing"] else status["message"]}', flush=True)
        heap_before = await heap_mb(page)
        for _ in range(50):
            await page.click('stop')
            await page.wait_for("window.corvalen.status().message === 'Stopped.'", 'Stop')
            await page.click('start')
            await page.wait_for('window.corvalen.status().playing', 'Start')
        await page.browser.call('HeapProfiler.collectGarbage')
        running = await page.evaluate("window.corvalenContexts.all.filter((c) => c.state === 'running').length")
        created = await page.evaluate('window.corvalenContexts.all.length')
        print(f'50 Start/Stop rounds: {created} contexts made, {running} running; '
              f'heap {heap_before:.2f} MB before, {await heap_mb(page):.2f} MB after')


if __name__ == '__main__':
    asyncio.run(main())
