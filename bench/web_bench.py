#!/usr/bin/python3
"""The web edition's speed in headless Chromium: the mix in ns per voice and
sample frame on the SIMD128 and scalar paths (offline renders in the page's
render worker, field steps included), and, while it plays a given count live,
how loaded the audio thread and the mix are and how many of the worklet's
blocks found the mix worker behind.

The figures are processor time, not elapsed time: on a shared machine they
are far steadier. The mix's own is that of the threads that come and go with
a render (its worker, which mixes); the threads there before and after it are
the browser's and the page's own (the page keeps its field moving, some 20%
of a core), so they are left out of it, and given beside it as the time of
all of Chromium's processes together.

Imports the browser drivers of harness/, which must be on Python's module
path: in the source folder, export PYTHONPATH=$PWD/harness first.

usage: web_bench.py SITE_FOLDER [LIVE_COUNT...]   (Debian's python3)
"""
import asyncio
import os
import sys

from browsers import process_tree, served_page

COUNTS = [int(c) for c in os.environ.get("CORVALEN_BENCH_COUNTS", "100 1000 10000 20000").split()]
TICKS = os.sysconf('SC_CLK_TCK')
RUNS = 3


def cpu_seconds(root):
    """User and system time of process `root` and its descendants: of each
    process (its ended threads included) and of each of its live threads."""
    processes, threads = {}, {}
    for pid, fields in process_tree(root).items():
        processes[pid] = (int(fields[11]) + int(fields[12])) / TICKS
        try:
            for tid in os.listdir(f'/proc/{pid}/task'):
                with open(f'/proc/{pid}/task/{tid}/stat') as file:
                    fields = file.read().rsplit(')', 1)[1].split()
                threads[(pid, int(tid))] = (int(fields[11]) + int(fields[12])) / TICKS
        except OSError:
            continue
    return processes, threads


def used_seconds(before, after):
    """Processor time between two cpu_seconds(): of all the processes, and
    of the threads that were not there at both (the render's)."""
    total = sum(seconds - before[0].get(pid, 0.0) for pid, seconds in after[0].items())
    lasting = sum(seconds - before[1][thread] for thread, seconds in after[1].items() if thread in before[1])
    return total, total - lasting


VOICE_FRAMES = 2e8  # voices times sample frames per measurement


async def measure(page, live_counts):
    chromium = page.browser
    await page.load()
    tables = {'render': [], 'all': []}
    for simd in (True, False):
        rows = {'render': [], 'all': []}
        for count in COUNTS:
            seconds = max(0.5, min(20.0, VOICE_FRAMES / (count * 44100)))
            options = f'count: {count}, seed: 1, simd: {str(simd).lower()}'
            await page.evaluate(f'window.corvalen.render({{{options}, seconds: 0.1}}).then(() => 0)')
            # The least of a few runs: other work on a shared machine only
            # ever adds time.
            used = {'render': float('inf'), 'all': float('inf')}
            for _ in range(RUNS):
                started = cpu_seconds(chromium.process.pid)
                await page.evaluate(f'window.corvalen.render({{{options}, seconds: {seconds}}}).then(() => 0)')
                total, render = used_seconds(started, cpu_seconds(chromium.process.pid))
                used = {'render': min(used['render'], render), 'all': min(used['all'], total)}
            for kind in rows:
                rows[kind].append(f'{used[kind] * 1e9 / (count * seconds * 44100):.2f}')
        for kind in rows:
            tables[kind].append(f'| {"SIMD128" if simd else "scalar"} | ' + ' | '.join(rows[kind]) + ' |')
    for kind, title in (('render', "the render's threads"), ('all', "all of Chromium's processes")):
        print(f'{title}, ns per voice and sample frame:')
        print('| Path | ' + ' | '.join(f'{c:,}' for c in COUNTS) + ' |')
        print('|---|' + '---|' * len(COUNTS))
        print('\n'.join(tables[kind]), flush=True)
    for count in live_counts:
        await page.load(f'?count={count}&seed=1')
        await page.click('start')
        await page.wait_for('window.corvalen.status().playing', 'the sound to start')
        await asyncio.sleep(2)
        first = await page.status()
        await asyncio.sleep(4)
        status = await page.status()
        print(f'live, {count} particles: audio thread busy {100 * status["load"]:.0f}% of real time, '
              f'the mix ({status["mixer"]}) {100 * status["mixLoad"]:.0f}%, '
              f'{status["underruns"] - first["underruns"]} blocks short in 4 s; '
              f'page says {status["message"]!r}', flush=True)
        await page.click('stop')


async def main():
    if len(sys.argv) < 2 or sys.argv[1] == '--help':
        print(__doc__.strip().splitlines()[-1])
        sys.exit(0 if sys.argv[1:] == ['--help'] else 2)
    site = sys.argv[1]
    live_counts = [int(c) for c in sys.argv[2:]]
    async with served_page(site) as page:
        await measure(page, live_counts)

if __name__ == '__main__':
    asyncio.run(main())
