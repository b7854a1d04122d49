#!/usr/bin/python3
"""The web edition in a real browser: headless Chromium over the DevTools
protocol, or headless Firefox ESR over WebDriver BiDi, against the built
site served from 127.0.0.1.

usage: browser_test.py --browser chromium|firefox [--only GROUP]... SITE_FOLDER NATIVE_BUILD [SCREENSHOT_FOLDER]

NATIVE_BUILD is a Linux build of the project with its tests: its
corvalen-render writes the files the page's renders must equal, its
window_picture (tests/app/) the window's pixels the page's must equal
(it needs DISPLAY). Checks renders against corvalen-render, the SIMD128 and
scalar mixes against each other, the page's picture against the window's,
that the field moves silently from the start and with sound after Start
(mixed ahead by a worker, or by the worklet alone without shared memory),
Stop, Start/Stop clicks and Space presses in quick succession, Download WAV
and Download video (against corvalen-render's, with ffprobe and ffmpeg) and
their cancelling, values refused in corvalen-render's words, the page
without AudioWorklet, WebCodecs or sound output, the layout at desktop and
phone width (screenshots into SCREENSHOT_FOLDER) and full screen, and that
no console error was logged. The browsers are driven by browsers.py. Live sound in Firefox
needs a sound server (harness/with_sound_server.sh). Ends with
'N passed, N failed'.
"""
import argparse
import asyncio
import base64
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from browsers import BROWSERS, TIMEOUT, browser_with_page

# (count, seed, seconds): one voice, a small and a larger cloud, a length
# that is not a whole number of audio blocks or field steps, the largest
# count (the module's memory grows to hold it) for two field steps; 0.7 s
# is 30869.999... sample frames in binary arithmetic, 30870 as written.
RENDER_CASES = [(1, 1, 1.0), (100, 7, 1.5), (1000, 4294967295, 0.75), (37, 0, 0.3171), (5, 3, 0.7),
                (1000000, 2, 0.02)]
SIMD_CASES = [(1, 3, 0.5), (33, 5, 1.0), (2000, 11, 0.5)]
# (count, seed, field steps, canvas width, height): the first particles in
# the air, a cloud in full flight, and the same in a canvas so small that
# dots are cut by every edge of it.
PICTURE_CASES = [(300, 5, 30, 348, 225), (2000, 9, 150, 348, 225), (2000, 9, 150, 97, 61)]
SITE_SIZE = (348, 225)
# render()'s options refused, and corvalen-render's words for them.
REFUSED_RENDERS = [
    ('count: 0', 'count must be a whole number from 1 to 1000000, not "0"'),
    ('count: 2.5', 'count must be a whole number from 1 to 1000000, not "2.5"'),
    ('seed: -1', 'seed must be a whole number from 0 to 4294967295, not "-1"'),
    ('seconds: 10800.5', 'seconds must be a decimal number above 0 and at most 10800, not "10800.5"'),
    ('seconds: 0.00001', 'seconds must be at least one sample frame (1/44100 of a second), not "0.00001"'),
]

# Start and Stop clicks and Space presses in quick succession: (what, the
# inputs, the least and most pause between two in ms, beyond the time a key
# press takes to send). A random mix is drawn with a fixed seed.
def mixed_inputs(seed, count, last):
    chooser = random.Random(seed)
    return [chooser.choice(['start', 'stop', 'space']) for _ in range(count - 1)] + [last]


HAMMER_CASES = [
    ('100 alternating clicks 0-30 ms apart, the last Stop', ['start', 'stop'] * 50, (0, 30)),
    ('Start, then Stop 20 ms later', ['start', 'stop'], (20, 20)),
    ('50 Start/Stop rounds at once, then Start', ['start', 'stop'] * 50 + ['start'], (0, 0)),
    ('60 clicks and Space presses in quick succession, the last a Space', mixed_inputs(1, 60, 'space'), (0, 10)),
    ('60 clicks and Space presses in quick succession, the last Stop', mixed_inputs(2, 60, 'stop'), (0, 10)),
]


async def hammer(page, inputs, pauses):
    """Sends the inputs, then waits for the page to settle in the state the
    last one asks for; prints how long after it that took."""
    await page.evaluate('window.corvalenContexts.most = window.corvalenContexts.open')
    wanted = (await page.status())['wanted'] == 'playing'
    stopped = False  # whether a Stop took effect: then the page says so
    for what in inputs:
        if what == 'start' or (what == 'space' and not wanted):
            wanted, stopped = True, False
        elif wanted:
            wanted, stopped = False, True
    pause = random.Random(len(inputs))
    if 'space' in inputs:  # key presses come from outside, as the keyboard's do
        for what in inputs:
            await (page.press_space() if what == 'space' else page.click(what))
            await asyncio.sleep(pause.uniform(*pauses) / 1000)
    else:  # clicks from the page itself, on time
        await page.evaluate(f'''new Promise((resolve) => {{
            const inputs = {inputs}, pauses = {[round(pause.uniform(*pauses)) for _ in inputs]};
            let i = 0;
            const next = () => {{ document.getElementById(inputs[i]).click();
                if (++i === inputs.length) resolve(); else if (pauses[i] === 0) next(); else setTimeout(next, pauses[i]); }};
            next(); }})''')
    if wanted:
        settled = ("s.playing && s.wanted === 'playing' && s.message.startsWith('Playing') && watch.open === 1 && "
                   "watch.all.filter((c) => c.state === 'running').length === 1")
    else:
        # Nothing plays; a context that was still starting may take the
        # browser a moment more to close.
        settled = ("s.sound === 'off' && s.wanted === 'off' && s.contextState === 'none' && "
                   "watch.all.every((c) => c.state !== 'running')" + (" && s.message === 'Stopped.'" if stopped else ''))
    took = await page.evaluate(f'''new Promise((resolve) => {{
        const watch = window.corvalenContexts, given = performance.now();
        const look = () => {{ const s = window.corvalen.status();
            if (!s.busy && {settled}) resolve(performance.now() - watch.lastInput);
            else if (performance.now() - given > {1000 * TIMEOUT}) resolve(-1);
            else setTimeout(look, 10); }};
        look(); }})''')
    if took < 0:
        raise AssertionError(f'not {"playing" if wanted else "stopped"} after {TIMEOUT} s: {await page.status()}, '
                             f'{await page.evaluate("window.corvalenContexts.open")} contexts open')
    if not wanted:
        await page.wait_for('window.corvalenContexts.open === 0', 'the last context to be closed')
    most = await page.evaluate('window.corvalenContexts.most')
    if most > 1:
        raise AssertionError(f'{most} audio contexts open at once')
    print(f'     settled {took / 1000:.2f} s after the last input, {"playing" if wanted else "stopped"}', flush=True)


def native_render(program, count, seed, seconds, folder):
    out = os.path.join(folder, f'native-{count}-{seed}-{seconds}.wav')
    subprocess.run([program, '--count', str(count), '--seed', str(seed), '--seconds', repr(seconds), '--out', out],
                   check=True, stderr=subprocess.DEVNULL)
    with open(out, 'rb') as file:
        return file.read()


def data_chunk(wav):
    at = wav.index(b'data')
    return wav[at + 8:]


def moving_pixels(a, b):
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def coloured_pixels(rgb):
    return sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] != b'\0\0\0')


class Run:
    def __init__(self, engine):
        self.engine = engine
        self.passed = 0
        self.failed = 0

    async def case(self, name, check):
        started = time.monotonic()
        try:
            await check()
        except Exception as error:  # every failure is reported, and the rest still run
            self.failed += 1
            print(f'FAIL {self.engine}: {name}: {error}', flush=True)
            return
        self.passed += 1
        print(f'ok   {self.engine}: {name} ({time.monotonic() - started:.1f} s)', flush=True)


async def render_bytes(page, count, seed, seconds, simd=None, every_way=False):
    """render()'s WAV file; with every_way, also made by wavBlob() and by
    renderWav(), which must give the same bytes."""
    options = f'count: {count}, seed: {seed}, seconds: {seconds}' + ('' if simd is None else f', simd: {str(simd).lower()}')
    encoded = await page.evaluate(f'''(async () => {{
        const samples = await window.corvalen.render({{{options}}});
        const bytes = await window.corvalen.wavBytes(samples);
        if ({str(every_way).lower()}) {{
            const same = (blob) => blob.arrayBuffer().then((other) => {{ other = new Uint8Array(other);
                return other.length === bytes.length && other.every((byte, i) => byte === bytes[i]); }});
            if (!await same(await window.corvalen.wavBlob(samples)))
                throw new Error('wavBlob() differs from wavBytes()');
            if (!await same(await window.corvalen.renderWav({{{options}}})))
                throw new Error('renderWav() differs from render() and wavBytes()');
        }}
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(text);
    }})()''')
    return base64.b64decode(encoded)


async def render_tests(run, page, native, folder):
    program = os.path.join(native, 'tools', 'render', 'corvalen-render')
    for count, seed, seconds in RENDER_CASES:
        async def same_as_native(count=count, seed=seed, seconds=seconds):
            native_file = native_render(program, count, seed, seconds, folder)
            # wavBlob and renderWav too, but not at the largest count, whose
            # second render would only cost time.
            web = await render_bytes(page, count, seed, seconds, every_way=count < 1000000)
            if data_chunk(web) != data_chunk(native_file):
                raise AssertionError(f'samples differ ({len(data_chunk(web))} and {len(data_chunk(native_file))} bytes)')
            if web != native_file:
                raise AssertionError('the samples agree but the WAV headers differ')
        await run.case(f'render(count {count}, seed {seed}, {seconds} s) is corvalen-render\'s file'
                       + (', by wavBytes, wavBlob and renderWav' if count < 1000000 else ''), same_as_native)

    async def simd_in_browser():
        if not await page.evaluate('window.corvalen.simdSupported()'):
            raise AssertionError('this browser does not run SIMD128')
    await run.case('the browser runs the SIMD128 module', simd_in_browser)
    for count, seed, seconds in SIMD_CASES:
        async def simd_is_scalar(count=count, seed=seed, seconds=seconds):
            simd = await render_bytes(page, count, seed, seconds, True)
            scalar = await render_bytes(page, count, seed, seconds, False)
            if simd != scalar:
                raise AssertionError('the SIMD128 and scalar mixes differ')
        await run.case(f'SIMD128 and scalar mixes agree (count {count}, seed {seed})', simd_is_scalar)

    async def seed_from_the_clock():
        before = int(time.time())
        answer = await page.evaluate('window.corvalen.render({count: 3, seconds: 0.01}).then((s) => '
                                     '({seed: s.seed, length: s.length}))')
        if not before - 1 <= answer['seed'] <= time.time() + 1 or answer['length'] != 2 * 441:
            raise AssertionError(f'render() without a seed gave {answer}')
    await run.case('render() without a seed takes the clock\'s and says which', seed_from_the_clock)

    async def progress_is_reported():
        shares = await page.evaluate('''(async () => { const shares = [];
            await window.corvalen.render({count: 20000, seed: 1, seconds: 1, onProgress: (s) => shares.push(s)});
            return shares; })()''')
        if len(shares) < 2 or shares != sorted(shares) or shares[-1] != 1:
            raise AssertionError(f'progress reported as {shares}')
    await run.case('a render reports its progress up to the whole', progress_is_reported)

    async def refusals_in_render_words():
        for options, words in REFUSED_RENDERS:
            said = await page.evaluate(f'window.corvalen.render({{{options}}}).then(() => "rendered", (e) => e.message)')
            if said != words:
                raise AssertionError(f'render({{{options}}}) gave {said!r}, not {words!r}')
    await run.case('render() refuses values in corvalen-render\'s words', refusals_in_render_words)


async def picture_tests(run, page, native):
    program = os.path.join(native, 'tests', 'app', 'window_picture')
    for count, seed, frames, width, height in PICTURE_CASES:
        async def same_as_window(count=count, seed=seed, frames=frames, width=width, height=height):
            await page.evaluate(f'window.corvalen.showStill({{count: {count}, seed: {seed}, fieldSteps: {frames}, '
                                f'width: {width}, height: {height}}})')
            width, height, web = await page.canvas()
            window = subprocess.run([program, str(count), str(seed), str(frames), str(width), str(height)],
                                    check=True, capture_output=True).stdout
            if len(window) != len(web):
                raise AssertionError(f'{len(web)} bytes on the page, {len(window)} from the window')
            differing = moving_pixels(web, window)
            if differing:
                raise AssertionError(f'{differing} of {width * height} pixels differ')
            if coloured_pixels(web) < 10:
                raise AssertionError('an empty picture')
        await run.case(f'the page paints the window\'s pixels (count {count}, seed {seed}, '
                       f'field step {frames}, {width} x {height})', same_as_window)


async def live_tests(run, page, folder, shots):
    async def moves_silently_from_the_start():
        await page.load('?count=300&seed=5')
        status = await page.status()
        if status['sound'] != 'off' or (status['count'], status['seed']) != (300, 5):
            raise AssertionError(f'not silent with the address\'s settings: {status}')
        if 'seed 5' not in await page.evaluate("document.getElementById('now').textContent"):
            raise AssertionError('the seed in use is not shown')
        await page.wait_for('window.corvalen.status().fieldSteps > 20', 'the silent field to move')
        _, _, before = await page.canvas()
        # The steps counted over 2 s, and the slots that the window's clock
        # drops by design: those more than 50 ms old when the browser's
        # next picture comes (a loaded machine makes it late now and then).
        answer = await page.evaluate('''(async () => {
            const first = window.corvalen.status().fieldSteps, started = performance.now();
            let last = started, dropped = 0;
            await new Promise((resolve) => { const look = (now) => {
                dropped += Math.max(0, Math.floor((now - last - 50) / 10));
                last = now;
                if (now - started < 2000) requestAnimationFrame(look); else resolve(); };
                requestAnimationFrame(look); });
            const seconds = (performance.now() - started) / 1000;
            return {rate: (window.corvalen.status().fieldSteps - first) / seconds, dropped: dropped / seconds}; })()''')
        _, _, after = await page.canvas()
        # The frames are counted as the page paints them, a few at a time.
        if not 85 <= answer['rate'] + answer['dropped'] <= 103:
            raise AssertionError(f'{answer["rate"]:.1f} field steps a second, {answer["dropped"]:.1f} slots dropped')
        if coloured_pixels(after) < 300 or moving_pixels(before, after) == 0:
            raise AssertionError('no moving dots on the canvas')
    await run.case('before Start the field moves silently at 100 field steps a second', moves_silently_from_the_start)

    async def plays_and_draws():
        await page.wait_for('window.corvalen.status().fieldSteps > 400', 'the silent field to go on')
        await page.click('start')
        await page.wait_for('window.corvalen.status().playing', 'the sound to play')
        status = await page.status()
        # Field steps from the sound's first sample: well below the silent
        # field's, whatever the browser played before the page looked.
        if status['fieldSteps'] > 250:
            raise AssertionError(f'the field did not start again from its first field step: {status}')
        await page.wait_for('window.corvalen.status().fieldSteps > 20', 'the field to move')
        pictures = []
        for _ in range(2):
            await asyncio.sleep(0.5)
            width, height, rgb = await page.canvas()
            pictures.append(rgb)
            if (width, height) != SITE_SIZE:
                raise AssertionError(f'the canvas is {width} x {height}, not {SITE_SIZE}')
        if coloured_pixels(pictures[1]) < 300 or moving_pixels(pictures[0], pictures[1]) == 0:
            raise AssertionError('no moving dots while playing')
        status = await page.status()
        if status['contextState'] != 'running':
            raise AssertionError(f'the audio context is {status["contextState"]}')
        # Served cross-origin isolated, a worker mixes ahead and the audio
        # thread only copies; the worker keeps ahead (a few short blocks
        # are a busy machine's, a broken ring's would be hundreds a second).
        if status['mixer'] != 'worker' or status['underruns'] > 10:
            raise AssertionError(f'not mixed ahead by the worker, or the worklet went short: {status}')
        if not (await page.evaluate('location.search')) == '?count=300&seed=5':
            raise AssertionError('the address does not carry the count and seed')
        with open(os.path.join(shots, f'field-{page.browser.name}.rgb'), 'wb') as file:
            file.write(pictures[1])
    await run.case('Start plays from the first field step, the canvas moves, the address carries the settings',
                   plays_and_draws)

    async def stop_stops():
        await page.click('stop')
        # The sound is off at once; the page says so once the browser has
        # closed the audio context, which Firefox may take a moment over.
        await page.wait_for("window.corvalen.status().message === 'Stopped.'", 'the page to say it stopped')
        status = await page.status()
        if status['sound'] != 'off' or status['playing'] or status['contextState'] != 'none':
            raise AssertionError(f'after Stop: {status}')
        await page.wait_for('window.corvalen.status().fieldSteps > 10', 'the silent picture to go on')
    await run.case('Stop stops the sound and the picture goes on silently', stop_stops)

    async def says_when_it_cannot_mix():
        await page.evaluate('''(() => { document.getElementById('count').value = '200000';
            document.getElementById('start').click(); })()''')
        await page.wait_for("window.corvalen.status().message.includes('cannot mix 200000 particles in real time')",
                            'the page to say it cannot mix 200,000 particles', 60)
        status = await page.status()
        if status['mixer'] != 'worker' or status['mixLoad'] <= 1:
            raise AssertionError(f'said of a mix faster than real time: {status}')
        # Once the worker is far enough ahead for the sound to start, it
        # falls behind.
        await page.wait_for('window.corvalen.status().underruns > 0', 'the sound to break up')
        # The picture follows the sound, as far as it got.
        await page.wait_for(f"window.corvalen.status().pictureStep > {max(0, status['pictureStep'])}",
                            'the picture to follow the sound')
        await page.click('stop')
        await page.wait_for("window.corvalen.status().message === 'Stopped.'", 'the sound to stop')
        await page.evaluate("document.getElementById('count').value = '300'")
    await run.case('a count the machine cannot mix in real time is said', says_when_it_cannot_mix)

    async def says_at_once_it_cannot_mix_a_million():
        await page.evaluate('''(() => { const message = document.getElementById('message');
            window.corvalenSaid = [];
            window.corvalenWatch = new MutationObserver(() => window.corvalenSaid.push(
                [performance.now() - window.corvalenClicked, message.textContent]));
            window.corvalenWatch.observe(message, {childList: true, characterData: true, subtree: true});
            document.getElementById('count').value = '1000000';
            window.corvalenClicked = performance.now(); document.getElementById('start').click(); })()''')
        await page.wait_for("window.corvalen.status().message.includes('cannot mix 1000000 particles')",
                            'the page to say it cannot mix 1,000,000 particles', 60)
        said = await page.evaluate('window.corvalenWatch.disconnect() || window.corvalenSaid')
        if any(text.startswith('Playing') for _, text in said):
            raise AssertionError(f'the page said it plays: {said}')
        print(f'     "cannot mix" said {next(t for t, text in said if "cannot mix" in text) / 1000:.2f} s after Start',
              flush=True)
        await page.click('stop')
        await page.wait_for("window.corvalen.status().message === 'Stopped.'", 'the sound to stop')
        await page.evaluate("document.getElementById('count').value = '300'")
    await run.case('at 1,000,000 particles the page says it cannot mix them, never that it plays',
                   says_at_once_it_cannot_mix_a_million)

    await page.load('?count=300&seed=5')
    await page.watch_contexts()
    for what, inputs, pauses in HAMMER_CASES:
        async def ends_as_the_last_one_asks(inputs=inputs, pauses=pauses):
            await hammer(page, inputs, pauses)
        await run.case(f'{what}: the state of the last one, one audio context at most', ends_as_the_last_one_asks)

    async def space_types_in_a_box():
        await page.evaluate('''(() => { window.corvalenPressed = 0;
            for (const id of ['start', 'stop'])
                document.getElementById(id).addEventListener('click', () => { window.corvalenPressed += 1; });
            document.getElementById('count').focus(); })()''')
        wanted = (await page.status())['wanted']
        await page.press_space()
        typed = await page.evaluate("document.getElementById('count').value")
        if typed != '300 ' or (await page.status())['wanted'] != wanted:
            raise AssertionError(f'Space in the count box gave {typed!r} and {await page.status()}')
        await page.evaluate("document.getElementById('count').value = '300'")
        for button in ('start', 'stop') if wanted == 'off' else ('stop', 'start'):
            await page.evaluate(f"document.getElementById('{button}').focus()")
            before = (await page.status())['wanted']
            await page.press_space()
            after = await page.status()
            if after['wanted'] == before or await page.evaluate('window.corvalenPressed') != 0:
                raise AssertionError(f'Space on the focused {button} button: {before} then {after}, '
                                     f'{await page.evaluate("window.corvalenPressed")} button presses')
            await page.wait_for('!window.corvalen.status().busy', 'the sound to follow')
        await page.evaluate('document.activeElement.blur()')
    await run.case('Space types in a box, and on a focused button starts or stops without pressing it',
                   space_types_in_a_box)

    async def the_box_shows_what_plays():
        await page.load('?count=-1&seed=x7')
        status = await page.status()
        boxes = await page.evaluate("['count', 'seed'].map((id) => document.getElementById(id).value)")
        now = await page.evaluate("document.getElementById('now').textContent")
        if status['count'] != 100 or boxes != ['100', str(status['seed'])] or not now.startswith('100 particles'):
            raise AssertionError(f'the boxes show {boxes}, the page says {now!r}: {status}')
        for words in ('count must be a whole number from 1 to 1000000, not "-1"', 'plays 100 particles instead',
                      'seed must be a whole number from 0 to 4294967295, not "x7"'):
            if words not in status['message']:
                raise AssertionError(f'{words!r} not in {status["message"]!r}')
        await page.load('?count=300&seed=5')
    await run.case('an address\'s count or seed refused: the boxes show what plays, and why', the_box_shows_what_plays)

    async def refuses_bad_settings():
        for field, value, words in [('count', '1000001', '1 to 1000000'), ('count', '0', '1 to 1000000'),
                                    ('count', '12abc', '1 to 1000000'), ('seed', '', '0 to 4294967295'),
                                    ('seed', '4294967296', '0 to 4294967295')]:
            await page.evaluate(f'''(() => {{ document.getElementById('count').value = '100';
                document.getElementById('seed').value = '1';
                document.getElementById('message').textContent = '';
                document.getElementById('{field}').value = '{value}';
                document.getElementById('start').click(); }})()''')
            await page.wait_for(f"document.getElementById('message').textContent.includes('{words}')",
                                f'the page to refuse {field} {value!r}')
            if (await page.status())['playing']:
                raise AssertionError(f'playing with {field} {value!r}')
    await run.case('a count or seed out of range is refused with a message', refuses_bad_settings)

    async def picture_without_audio_worklet():
        script = await page.browser.add_preload('delete window.AudioWorkletNode;')
        try:
            await page.load('?count=200&seed=3')
            await page.wait_for("window.corvalen.status().message.includes('no AudioWorklet')",
                                'the page to say that it cannot play')
            await page.click('start')
            await page.wait_for("window.corvalen.status().message.includes('no AudioWorklet') && "
                                "window.corvalen.status().fieldSteps > 20", 'the picture to move')
            status = await page.status()
            if status['playing'] or status['contextState'] != 'none':
                raise AssertionError(f'not a silent picture: {status}')
        finally:
            await page.browser.remove_preload(script)
            await page.load()
    await run.case('without AudioWorklet the page says so and the picture still moves', picture_without_audio_worklet)

    async def worklet_mixes_without_shared_memory():
        script = await page.browser.add_preload('delete globalThis.SharedArrayBuffer;')
        try:
            await page.load('?count=250&seed=8')
            await page.click('start')
            await page.wait_for('window.corvalen.status().playing', 'the sound to play')
            await page.wait_for('window.corvalen.status().fieldSteps > 50', 'the field to move')
            _, _, before = await page.canvas()
            await asyncio.sleep(0.5)
            _, _, after = await page.canvas()
            status = await page.status()
            if status['mixer'] != 'worklet' or not status['message'].startswith('Playing'):
                raise AssertionError(f'not played by the worklet alone: {status}')
            if moving_pixels(before, after) == 0:
                raise AssertionError('no moving dots while the worklet mixes')
            await page.click('stop')
            await page.wait_for("window.corvalen.status().message === 'Stopped.'", 'the sound to stop')
        finally:
            await page.browser.remove_preload(script)
            await page.load()
    await run.case('without shared memory the worklet mixes by itself, and the canvas moves',
                   worklet_mixes_without_shared_memory)

    async def refused_rate():
        script = await page.browser.add_preload("""const Original = window.AudioContext;
            window.AudioContext = function (options) { return new Original({...options, sampleRate: 48000}); };
            window.AudioContext.prototype = Original.prototype;""")
        try:
            await page.load('?count=120&seed=6')
            await page.click('start')
            await page.wait_for("window.corvalen.status().message.includes('refused to play at 44100 Hz')",
                                'the page to say that the rate was refused')
            first = await page.status()
            await asyncio.sleep(0.5)
            second = await page.status()
            if second['playing'] or second['fieldSteps'] <= first['fieldSteps']:
                raise AssertionError(f'not a silent moving picture: {first} then {second}')
        finally:
            await page.browser.remove_preload(script)
            await page.load()
    await run.case('a refused sample rate is said and the picture goes on', refused_rate)

    async def download_is_the_render():
        downloads = page.browser.downloads
        await page.evaluate('''(() => { document.getElementById('count').value = '50';
            document.getElementById('seed').value = '9'; document.getElementById('download').click(); })()''')
        name = os.path.join(downloads, 'corvalen-50-9.wav')
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(name) or os.path.getsize(name) < 10 * 44100 * 8:
            if time.monotonic() > deadline:
                raise AssertionError(f'no {os.path.basename(name)} downloaded: {os.listdir(downloads)}')
            await asyncio.sleep(0.2)
        await asyncio.sleep(0.5)
        await page.wait_for("window.corvalen.status().message.startsWith('Rendered')", 'the page to say it is done')
        with open(name, 'rb') as file:
            if file.read() != native_render(page.program, 50, 9, 10.0, folder):
                raise AssertionError('the downloaded WAV is not the file corvalen-render writes')
    await run.case('"Download WAV" saves the file corvalen-render writes', download_is_the_render)

    async def download_cancels():
        await page.evaluate('''(() => { document.getElementById('count').value = '2000';
            document.getElementById('seconds').value = '3600'; document.getElementById('download').click(); })()''')
        await page.wait_for("/Rendering 3600 seconds .*: [0-9]+%/.test(window.corvalen.status().message)",
                            'the render to get going')
        await page.click('download')
        await page.wait_for("window.corvalen.status().message === 'Download WAV cancelled.' && "
                            "document.getElementById('download').textContent === 'Download WAV'", 'the cancel')
        left = [name for name in os.listdir(page.browser.downloads) if name.startswith('corvalen-2000-')]
        await page.evaluate("document.getElementById('seconds').value = '10'")
        if left:
            raise AssertionError(f'a cancelled download left {left}')
    await run.case('"Download WAV" pressed again while it renders cancels it', download_cancels)


# The page's video against corvalen-render --video's lossless one of the
# same values: (count, seed, seconds). Short, so that the test is quick.
VIDEO_CASE = (300, 5, 1.5)
VIDEO_SIZE = (696, 450)
VIDEO_FPS = 50


def probe(name):
    """ffprobe's streams and duration of a video file."""
    answer = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-show_entries',
                             'stream=codec_type,codec_name,width,height,nb_read_frames:format=duration',
                             '-of', 'json', name], check=True, capture_output=True, text=True).stdout
    return json.loads(answer)


def mean_square_error(name, reference, shift):
    """The mean square error of the pictures of `name` against those of
    `reference` taken `shift` pictures later, in RGB."""
    log = reference + '.psnr'
    subprocess.run(['ffmpeg', '-v', 'error', '-i', name, '-i', reference, '-lavfi',
                    f'[1:v]trim=start_frame={shift},setpts=PTS-STARTPTS,format=gbrp[b];[0:v]format=gbrp[a];'
                    f'[a][b]psnr=stats_file={log}', '-f', 'null', '-'], check=True)
    with open(log) as file:
        errors = [float(field.split(':')[1]) for line in file for field in line.split()
                  if field.startswith('mse_avg:')]
    return sum(errors) / len(errors)


async def wait_for_file(page, name, least):
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(name) or os.path.getsize(name) < least:
        if time.monotonic() > deadline:
            raise AssertionError(f'no {os.path.basename(name)} downloaded: {os.listdir(page.browser.downloads)}')
        await asyncio.sleep(0.2)


async def video_tests(run, page, folder):
    count, seed, seconds = VIDEO_CASE

    async def download_is_the_render():
        support = await page.evaluate('window.corvalen.videoSupport()')
        await page.evaluate(f'''(() => {{ document.getElementById('count').value = '{count}';
            document.getElementById('seed').value = '{seed}'; document.getElementById('seconds').value = '{seconds}';
            document.getElementById('video').click(); }})()''')
        name = os.path.join(page.browser.downloads, f'corvalen-{count}-{seed}{support["extension"]}')
        await page.wait_for("window.corvalen.status().message.startsWith('Made a video')", 'the page to say it is done')
        await wait_for_file(page, name, 1)
        await asyncio.sleep(0.5)
        answer = probe(name)
        streams = sorted((s['codec_type'], s['codec_name']) for s in answer['streams'])
        wanted = sorted([('video', 'vp9'), ('audio', 'opus')] if support['name'] == 'WebM' else
                        [('video', 'h264'), ('audio', 'aac')])
        video = next(s for s in answer['streams'] if s['codec_type'] == 'video')
        duration = float(answer['format']['duration'])
        if (streams != wanted or (video['width'], video['height']) != VIDEO_SIZE or
                int(video['nb_read_frames']) != seconds * VIDEO_FPS or abs(duration - seconds) > 0.05):
            raise AssertionError(f'{support["name"]}: {answer}')
        # Each picture is the lossless video's of the same number, not its
        # neighbour's: lossy, but far nearer the same picture.
        native = os.path.join(folder, 'native.mkv')
        subprocess.run([page.program, '--count', str(count), '--seed', str(seed), '--seconds', str(seconds),
                        '--video', native], check=True, stderr=subprocess.DEVNULL)
        same, next_one = mean_square_error(name, native, 0), mean_square_error(name, native, 1)
        print(f'     {support["name"]}, {os.path.getsize(name)} bytes; mean square error {same:.1f} against '
              f'corvalen-render\'s, {next_one:.1f} against its next pictures', flush=True)
        if same > 60 or next_one < 10 * same:
            raise AssertionError(f'not the same pictures: mean square error {same:.1f}, {next_one:.1f} shifted')
        os.remove(name)
    await run.case('"Download video" makes corvalen-render --video\'s video: streams, size, pictures, duration',
                   download_is_the_render)

    async def download_cancels():
        before = set(os.listdir(page.browser.downloads))
        await page.evaluate('''(() => { document.getElementById('seconds').value = '600';
            document.getElementById('video').click(); })()''')
        await page.wait_for("/Making a video of 600 seconds .*: [0-9]+%/.test(window.corvalen.status().message)",
                            'the video to get going')
        await page.click('video')
        await page.wait_for("window.corvalen.status().message === 'Download video cancelled.' && "
                            "document.getElementById('video').textContent === 'Download video'", 'the cancel')
        await asyncio.sleep(0.5)
        left = set(os.listdir(page.browser.downloads)) - before
        await page.evaluate("document.getElementById('seconds').value = '10'")
        if left:
            raise AssertionError(f'a cancelled video left {sorted(left)}')
    await run.case('"Download video" pressed again while it works cancels it', download_cancels)

    async def each_format_or_why_not():
        for format, streams in (('webm', ['opus', 'vp9']), ('mp4', ['aac', 'h264'])):
            answer = await page.evaluate(f'''window.corvalen.renderVideo({{count: 20, seed: 1, seconds: 0.2,
                format: '{format}'}}).then(async (blob) => {{
                    const bytes = new Uint8Array(await blob.arrayBuffer());
                    let text = '';
                    for (let i = 0; i < bytes.length; i += 0x8000)
                        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
                    return {{file: btoa(text), extension: blob.extension}};
                }}, (error) => ({{error: error.message}}))''')
            if 'error' in answer:
                # The browser cannot: it says which encoders it lacks.
                wanted = {'webm': ('VP9', 'Opus'), 'mp4': ('H.264', 'AAC')}[format]
                if not any('no ' + format.upper() in answer['error'] and codec in answer['error'] for codec in wanted):
                    raise AssertionError(f'{format}: {answer["error"]}')
                print(f'     {format}: {answer["error"]}', flush=True)
                continue
            name = os.path.join(folder, 'api' + answer['extension'])
            with open(name, 'wb') as file:
                file.write(base64.b64decode(answer['file']))
            found = sorted(s['codec_name'] for s in probe(name)['streams'])
            if answer['extension'] != '.' + format or found != streams:
                raise AssertionError(f'{format}: {answer["extension"]} with {found}')
        refused = await page.evaluate("window.corvalen.renderVideo({count: 2, seconds: 0.1, format: 'avi'})"
                                      ".then(() => 'made', (error) => error.message)")
        if 'format must be "webm" or "mp4", not "avi"' not in refused:
            raise AssertionError(f'format "avi": {refused}')
    await run.case('renderVideo() makes WebM and MP4 where the browser can encode them, says why where not',
                   each_format_or_why_not)

    async def says_why_without_webcodecs():
        script = await page.browser.add_preload('delete window.VideoEncoder;')
        try:
            await page.load()
            await page.wait_for("document.getElementById('video').disabled", 'the video button to be disabled')
            why = await page.evaluate("[document.getElementById('video-why').textContent, "
                                      "document.getElementById('video').title]")
            if why[0] != why[1] or 'no WebCodecs' not in why[0]:
                raise AssertionError(f'the page says {why}')
        finally:
            await page.browser.remove_preload(script)
            await page.load()
        if await page.evaluate("document.getElementById('video').disabled"):
            raise AssertionError('the video button stays disabled with WebCodecs')
    await run.case('without WebCodecs "Download video" is disabled and says why', says_why_without_webcodecs)


# The page's layout: (what, viewport width and height in CSS pixels, device
# pixels to a CSS pixel, the least whole enlargement of the field).
# Screenshots at one device pixel each.
LAYOUT_CASES = [('desktop', 1280, 900, 1, 2), ('phone', 375, 740, 1, 1), ('phone', 375, 740, 3, 3)]


async def layout_tests(run, page, shots):
    for what, width, height, ratio, least in LAYOUT_CASES:
        async def fits(what=what, width=width, height=height, ratio=ratio, least=least):
            await page.set_viewport(width, height, ratio)
            await page.load('?count=400&seed=5')
            await page.wait_for('window.corvalen.status().fieldSteps > 150', 'the cloud to rise')
            answer = await page.evaluate('''(() => { const canvas = document.getElementById('field');
                const box = canvas.getBoundingClientRect();
                return {scrollWidth: document.documentElement.scrollWidth, viewport: window.innerWidth,
                        ratio: window.devicePixelRatio, css: [box.width, box.height], pixels: [canvas.width, canvas.height],
                        rendering: getComputedStyle(canvas).imageRendering, scale: window.corvalen.status().fieldScale}; })()''')
            device = [answer['css'][0] * answer['ratio'], answer['css'][1] * answer['ratio']]
            whole = [device[i] / answer['pixels'][i] for i in range(2)]
            if answer['scrollWidth'] > answer['viewport']:
                raise AssertionError(f'scrolls sideways: {answer}')
            if (abs(whole[0] - answer['scale']) > 0.01 or abs(whole[1] - answer['scale']) > 0.01 or
                    answer['scale'] < least or answer['pixels'] != list(SITE_SIZE)):
                raise AssertionError(f'not the field enlarged by a whole factor of at least {least}: {answer}')
            if answer['rendering'] not in ('pixelated', 'crisp-edges'):
                raise AssertionError(f'the field is drawn {answer["rendering"]}')
            if ratio == 1:
                with open(os.path.join(shots, f'page-{page.browser.name.lower()}-{what}.png'), 'wb') as file:
                    file.write(await page.screenshot())
        await run.case(f'{what} width ({width} px, {ratio} device pixels each): no sideways scrolling, '
                       f'the field enlarged by whole pixels', fits)

    async def full_screen():
        await page.set_viewport(1280, 900, 1)
        await page.load()
        before = (await page.status())['fieldScale']
        await page.press('fullscreen')
        await page.wait_for('window.corvalen.status().fullscreen', 'full screen')
        status = await page.status()
        label = await page.evaluate("document.getElementById('fullscreen').textContent")
        if status['fieldScale'] < before or label != 'Leave full screen':
            raise AssertionError(f'in full screen the field is enlarged {status["fieldScale"]} times (before: '
                                 f'{before}), the button says {label!r}')
        await page.evaluate('document.exitFullscreen()')
        await page.wait_for(f'!window.corvalen.status().fullscreen && window.corvalen.status().fieldScale === {before}',
                            'the page to leave full screen as it was')
    if page.browser.name == 'Firefox':
        # Headless Firefox denies every request for full screen, even a
        # trusted click's.
        print('skip Firefox: full screen (headless Firefox has none)', flush=True)
    else:
        await run.case('the full screen button shows the field larger, until full screen is left', full_screen)
    await page.set_viewport(800, 600, 1)


async def no_sound_tests(run, kind, site, downloads, environment):
    """A browser with no sound output: the page says so in its own words,
    never claims to play, and the picture goes on."""
    async with browser_with_page(kind, site, downloads, environment) as page:
        if kind == 'chromium':
            # Headless Chromium plays into a device of its own whatever the
            # machine has: its contexts are kept from running instead.
            await page.browser.add_preload('''const Original = window.AudioContext;
                window.AudioContext = function (options) { const c = new Original(options); c.suspend();
                    c.resume = () => new Promise(() => {}); return c; };
                window.AudioContext.prototype = Original.prototype;''')

        async def says_no_sound():
            await page.load('?count=150&seed=4')
            await page.click('start')
            statuses = []
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                status = await page.status()
                statuses.append(status)
                if status['message'].startswith('No sound'):
                    break
                await asyncio.sleep(0.1)
            if not statuses[-1]['message'].startswith('No sound'):
                raise AssertionError(f'the page says {statuses[-1]["message"]!r}')
            if any(s['playing'] for s in statuses):
                raise AssertionError('status() said playing while nothing played')
            first = await page.status()
            await asyncio.sleep(0.5)
            second = await page.status()
            if second['fieldSteps'] <= first['fieldSteps'] or second['contextState'] != 'none':
                raise AssertionError(f'the picture does not go on: {first} then {second}')
        await run.case('without sound output the page says so and the picture goes on', says_no_sound)

        async def no_console_errors():
            if page.browser.errors:
                raise AssertionError('; '.join(sorted(set(page.browser.errors))[:3]))
        await run.case('no console errors without sound output', no_console_errors)


# The groups of cases, in the order they run.
GROUPS = ['render', 'picture', 'live', 'video', 'layout', 'no-sound']


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--browser', choices=sorted(BROWSERS), required=True)
    parser.add_argument('site')
    parser.add_argument('native')
    parser.add_argument('shots', nargs='?', help='where the page\'s screenshots go (kept)')
    parser.add_argument('--only', action='append', choices=GROUPS,
                        help='run only this group of cases (may be given again), for work on one part')
    arguments = parser.parse_args()
    native = os.path.abspath(arguments.native)
    folder = tempfile.mkdtemp(prefix='corvalen-web-test-')
    shots = arguments.shots or folder
    os.makedirs(shots, exist_ok=True)
    run = Run(BROWSERS[arguments.browser].name)
    try:
        downloads = os.path.join(folder, 'downloads')
        os.makedirs(downloads)
        async with browser_with_page(arguments.browser, arguments.site, downloads) as page:
            page.program = os.path.join(native, 'tools', 'render', 'corvalen-render')
            await page.load()
            groups = {'render': lambda: render_tests(run, page, native, folder),
                      'picture': lambda: picture_tests(run, page, native),
                      'live': lambda: live_tests(run, page, folder, shots),
                      'video': lambda: video_tests(run, page, folder),
                      'layout': lambda: layout_tests(run, page, shots)}
            for group, cases in groups.items():
                if not arguments.only or group in arguments.only:
                    await cases()

            async def no_console_errors():
                if page.browser.errors:
                    distinct = sorted(set(page.browser.errors))
                    raise AssertionError(f'{len(page.browser.errors)} errors: ' + '; '.join(distinct[:3]))
            await run.case('no console errors', no_console_errors)
        # No sound server at all: a private, empty PulseAudio runtime folder.
        silent = dict(os.environ, PULSE_RUNTIME_PATH=os.path.join(folder, 'no-pulse'), PULSE_SERVER='unix:/nonexistent')
        os.makedirs(silent['PULSE_RUNTIME_PATH'])
        if not arguments.only or 'no-sound' in arguments.only:
            await no_sound_tests(run, arguments.browser, arguments.site, downloads, silent)
    finally:
        shutil.rmtree(folder if shots != folder else os.path.join(folder, 'downloads'), ignore_errors=True)
    print(f'web {run.engine}: {run.passed} passed, {run.failed} failed')
    return 0 if run.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(asyncio.run(main()))
