#!/usr/bin/python3
"""The web edition in a real browser: headless Chromium over the DevTools
protocol, or headless Firefox ESR over WebDriver BiDi, against the built
site served from 127.0.0.1.

usage: browser_test.py --browser chromium|firefox [--shots FOLDER] SITE_FOLDER NATIVE_BUILD [UNITTEST_ARGUMENTS]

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
without AudioWorklet, WebCodecs or sound output, the layout at desktop,
wide and phone width (screenshots into FOLDER) and full screen, a tap on
the picture, the address that names the cloud shown, typed values on
Enter, Share, the controls' size at phone width, the preview's tags and
picture, the manifest, the site offline, reduced motion, and that no
console error was logged in any case. The browsers are driven by browsers.py: one
browser for each class of cases, a connection to its page for each case.
Live sound in Firefox needs a sound server (harness/with_sound_server.sh).

The cases are the standard library's unittest cases, chosen and reported
as unittest does: UNITTEST_ARGUMENTS are its own, e.g. `-k Layout` or
`LiveTest.test_stop_stops` (`-h` after the folders lists them).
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
import unittest

from browsers import BROWSERS, TIMEOUT, SiteInBrowser
from loudness import check_shared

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

# The output's latency as a preloaded script makes the browser report it:
# (what, the script, the least and most latency the page may wait). The
# context's own (baseLatency) comes on top of the output's, a few
# milliseconds.
LATENCY_CASES = [
    ('an output latency of 0.25 s', "Object.defineProperty(AudioContext.prototype, 'outputLatency', "
                                    "{get: () => 0.25, configurable: true});", 0.25, 0.3),
    ('no latency reported', "for (const name of ['outputLatency', 'baseLatency']) { "
                            "delete AudioContext.prototype[name]; delete BaseAudioContext.prototype[name]; }", 0, 0),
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


# The page's video against corvalen-render --video's lossless one of the
# same values: (count, seed, seconds). Short, so that the test is quick.
VIDEO_CASE = (300, 5, 1.5)
# A cloud whose opening burst stands 19 LU over the rest as mixed.
LOUDNESS_CASE = (1000, 5, 4)
VIDEO_SIZE = (696, 450)
VIDEO_FPS = 50


# Which kind "Download video" makes, with a preloaded script standing in
# for the browser's encoders (neither Chromium nor Firefox ESR encodes AAC
# here): (what, the script, the kind's name and extension). The page's
# thread asks; the file follows its choice.
# Firefox also runs preload scripts in documents that have no WebCodecs
# (logging a ReferenceError there): each leaves those alone.
FAKE_AAC = ("if (typeof AudioEncoder === 'function') { "
            "const audio = AudioEncoder.isConfigSupported.bind(AudioEncoder); "
            "AudioEncoder.isConfigSupported = (config) => config.codec.startsWith('mp4a') ? "
            "Promise.resolve({supported: true, config}) : audio(config); }")
NO_H264 = ("if (typeof VideoEncoder === 'function') { "
           "const video = VideoEncoder.isConfigSupported.bind(VideoEncoder); "
           "VideoEncoder.isConfigSupported = (config) => config.codec.startsWith('avc') ? "
           "Promise.resolve({supported: false, config}) : video(config); }")
NO_AAC = ("if (typeof AudioEncoder === 'function') { "
          "const audio = AudioEncoder.isConfigSupported.bind(AudioEncoder); "
          "AudioEncoder.isConfigSupported = (config) => config.codec.startsWith('mp4a') ? "
          "Promise.resolve({supported: false, config}) : audio(config); }")
VIDEO_CHOICE_CASES = [
    ('H.264 and AAC', FAKE_AAC, 'MP4', '.mp4'),
    ('AAC but no H.264', FAKE_AAC + NO_H264, 'WebM', '.webm'),
    ('H.264 but no AAC', NO_AAC, 'WebM', '.webm'),
]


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


# The page's layout: (what, viewport width and height in CSS pixels, device
# pixels to a CSS pixel, the least whole enlargement of the field).
# Screenshots at one device pixel each.
LAYOUT_CASES = [('desktop', 1280, 900, 1, 2), ('wide', 1920, 1080, 1, 3), ('phone', 375, 740, 1, 1),
                ('phone', 375, 740, 3, 3)]


class Settings:
    """What the command line gives every case."""
    kind = None  # 'chromium' or 'firefox'
    site = None
    native = None
    shots = None  # where the page's screenshots go
    folder = None  # the run's own, removed at its end


class BrowserCase(unittest.IsolatedAsyncioTestCase):
    """Cases in a browser of their own, started for the class and connected
    to afresh by each case (a connection belongs to the case's event loop);
    a case fails too if the page logged a console error while it ran."""

    # Whether the browser asks pages for reduced motion, as a system set so does.
    reduced_motion = False

    @classmethod
    def environment(cls, folder):
        """The browser's environment: this process's, unless a class says."""
        return None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix=cls.__name__ + '-', dir=Settings.folder)
        cls.downloads = os.path.join(cls.folder, 'downloads')
        os.makedirs(cls.downloads)
        cls.program = os.path.join(Settings.native, 'tools', 'render', 'corvalen-render')
        cls.served = SiteInBrowser(Settings.kind, Settings.site, cls.downloads, cls.environment(cls.folder),
                                   cls.reduced_motion)

    @classmethod
    def tearDownClass(cls):
        cls.served.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    async def asyncSetUp(self):
        self.page = await self.served.connect()
        self.errors_before = len(self.page.browser.errors)

    async def asyncTearDown(self):
        errors = self.page.browser.errors[self.errors_before:]
        await self.served.disconnect()
        if errors:
            self.fail(f'{len(errors)} console errors: ' + '; '.join(sorted(set(errors))[:3]))


class RenderTest(BrowserCase):
    """The API's offline renders."""

    async def asyncSetUp(self):
        await super().asyncSetUp()
        await self.page.load()

    async def test_render_is_corvalen_renders_file(self):
        """render() is corvalen-render's file, and so are wavBytes(), wavBlob() and renderWav()"""
        for count, seed, seconds in RENDER_CASES:
            with self.subTest(count=count, seed=seed, seconds=seconds):
                native_file = await asyncio.to_thread(native_render, self.program, count, seed, seconds, self.folder)
                # wavBlob and renderWav too, but not at the largest count,
                # whose second render would only cost time.
                web = await render_bytes(self.page, count, seed, seconds, every_way=count < 1000000)
                if data_chunk(web) != data_chunk(native_file):
                    raise AssertionError(f'samples differ ({len(data_chunk(web))} and {len(data_chunk(native_file))} '
                                         'bytes)')
                if web != native_file:
                    raise AssertionError('the samples agree but the WAV headers differ')

    async def test_browser_runs_simd128(self):
        """the browser runs the SIMD128 module"""
        if not await self.page.evaluate('window.corvalen.simdSupported()'):
            raise AssertionError('this browser does not run SIMD128')

    async def test_simd128_and_scalar_mixes_agree(self):
        """SIMD128 and scalar mixes agree"""
        for count, seed, seconds in SIMD_CASES:
            with self.subTest(count=count, seed=seed):
                simd = await render_bytes(self.page, count, seed, seconds, True)
                scalar = await render_bytes(self.page, count, seed, seconds, False)
                if simd != scalar:
                    raise AssertionError('the SIMD128 and scalar mixes differ')

    async def test_seed_from_the_clock(self):
        """render() without a seed takes the clock's and says which"""
        before = int(time.time())
        answer = await self.page.evaluate('window.corvalen.render({count: 3, seconds: 0.01}).then((s) => '
                                          '({seed: s.seed, length: s.length}))')
        if not before - 1 <= answer['seed'] <= time.time() + 1 or answer['length'] != 2 * 441:
            raise AssertionError(f'render() without a seed gave {answer}')

    async def test_progress_is_reported(self):
        """a render reports its progress up to the whole"""
        shares = await self.page.evaluate('''(async () => { const shares = [];
            await window.corvalen.render({count: 20000, seed: 1, seconds: 1, onProgress: (s) => shares.push(s)});
            return shares; })()''')
        if len(shares) < 2 or shares != sorted(shares) or shares[-1] != 1:
            raise AssertionError(f'progress reported as {shares}')

    async def test_refusals_in_render_words(self):
        """render() refuses values in corvalen-render's words"""
        for options, words in REFUSED_RENDERS:
            with self.subTest(options=options):
                said = await self.page.evaluate(
                    f'window.corvalen.render({{{options}}}).then(() => "rendered", (e) => e.message)')
                if said != words:
                    raise AssertionError(f'render({{{options}}}) gave {said!r}, not {words!r}')


class PictureTest(BrowserCase):
    """The page's picture against the window's."""

    async def test_page_paints_the_windows_pixels(self):
        """the page paints the window's pixels"""
        await self.page.load()
        program = os.path.join(Settings.native, 'tests', 'app', 'window_picture')
        for count, seed, frames, width, height in PICTURE_CASES:
            with self.subTest(count=count, seed=seed, field_step=frames, size=(width, height)):
                await self.page.evaluate(f'window.corvalen.showStill({{count: {count}, seed: {seed}, '
                                         f'fieldSteps: {frames}, width: {width}, height: {height}}})')
                width, height, web = await self.page.canvas()
                window = (await asyncio.to_thread(
                    subprocess.run, [program, str(count), str(seed), str(frames), str(width), str(height)],
                    check=True, capture_output=True)).stdout
                if len(window) != len(web):
                    raise AssertionError(f'{len(web)} bytes on the page, {len(window)} from the window')
                differing = moving_pixels(web, window)
                if differing:
                    raise AssertionError(f'{differing} of {width * height} pixels differ')
                if coloured_pixels(web) < 10:
                    raise AssertionError('an empty picture')


class LiveTest(BrowserCase):
    """The live page: the silent field, the sound, its buttons and keys,
    values refused, the browser's parts missing, and the WAV download."""

    async def test_moves_silently_from_the_start(self):
        """before Start the field moves silently at 100 field steps a second"""
        page = self.page
        await page.load('?count=300&seed=5')
        status = await page.status()
        if status['sound'] != 'off' or (status['count'], status['seed']) != (300, 5):
            raise AssertionError(f'not silent with the address\'s settings: {status}')
        if '300 particles, seed 5' not in status['message']:
            raise AssertionError(f'the settings in use are not said: {status["message"]!r}')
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

    async def test_start_plays_and_draws(self):
        """Start plays from the first field step, the canvas moves, the address carries the settings"""
        page = self.page
        await page.load('?count=300&seed=5')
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
        with open(os.path.join(Settings.shots, f'field-{page.browser.name}.rgb'), 'wb') as file:
            file.write(pictures[1])

    async def test_stop_stops(self):
        """Stop stops the sound and the picture goes on silently"""
        page = self.page
        await page.load('?count=300&seed=5')
        await page.click('start')
        await page.wait_for('window.corvalen.status().playing', 'the sound to play')
        await page.click('stop')
        # The sound is off at once; the page says so once the browser has
        # closed the audio context, which Firefox may take a moment over.
        await page.wait_for("window.corvalen.status().message === 'Stopped.'", 'the page to say it stopped')
        status = await page.status()
        if status['sound'] != 'off' or status['playing'] or status['contextState'] != 'none':
            raise AssertionError(f'after Stop: {status}')
        await page.wait_for('window.corvalen.status().fieldSteps > 10', 'the silent picture to go on')

    async def test_picture_waits_for_the_output_latency(self):
        """the picture shows the field step being heard: it waits the output's latency, none where none is said"""
        page = self.page
        for what, preload, least, most in LATENCY_CASES:
            with self.subTest(what):
                script = await page.browser.add_preload(preload)
                try:
                    await page.load('?count=300&seed=5')
                    await page.click('start')
                    await page.wait_for('window.corvalen.status().playing && window.corvalen.status().pictureStep > 50',
                                        'the sound to play and its pictures to follow')
                    # How far the picture is behind the audio thread, at
                    # every picture the browser shows for a second.
                    answer = await page.evaluate('''new Promise((resolve) => {
                        const behind = [], started = performance.now();
                        const look = (now) => { const s = window.corvalen.status();
                            behind.push(s.fieldSteps - s.pictureStep);
                            if (now - started < 1000) requestAnimationFrame(look);
                            else resolve({behind: behind.sort((a, b) => a - b)[behind.length >> 1], latency: s.latency}); };
                        requestAnimationFrame(look); })''')
                    await page.click('stop')
                    await page.wait_for("window.corvalen.status().message === 'Stopped.'", 'the sound to stop')
                finally:
                    await page.browser.remove_preload(script)
                latency, behind = answer['latency'], answer['behind']
                print(f'     {what}: latency {latency:.4f} s, the picture {behind} field steps behind', flush=True)
                if not least <= latency <= most:
                    raise AssertionError(f'latency {latency} s, not from {least} to {most}')
                # The picture shows the step heard now, give or take the
                # step and the animation frame it falls in.
                if abs(behind - round(100 * latency)) > 3:
                    raise AssertionError(f'the picture is {behind} field steps behind the sound, not '
                                         f'{round(100 * latency)}')

    async def test_says_when_it_cannot_mix(self):
        """a count the machine cannot mix in real time is said"""
        page = self.page
        await page.load('?count=300&seed=5')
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

    async def test_says_at_once_it_cannot_mix_a_million(self):
        """at 1,000,000 particles the page says it cannot mix them, never that it plays"""
        page = self.page
        await page.load('?count=300&seed=5')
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

    async def test_quick_inputs_end_as_the_last_asks(self):
        """inputs in quick succession: the state of the last one, one audio context at most"""
        await self.page.load('?count=300&seed=5')
        await self.page.watch_contexts()
        for what, inputs, pauses in HAMMER_CASES:
            with self.subTest(what):
                await hammer(self.page, inputs, pauses)

    async def test_space_types_in_a_box(self):
        """Space types in a box, and on a focused button starts or stops without pressing it"""
        page = self.page
        await page.load('?count=300&seed=5')
        # Each press is read once its key's release has reached the page:
        # by then the page has handled the press, and a button that Space
        # would press has been pressed.
        await page.evaluate('''(() => { window.corvalenPressed = 0; window.corvalenReleased = 0;
            window.addEventListener('keyup', () => { window.corvalenReleased += 1; }, true);
            for (const id of ['start', 'stop'])
                document.getElementById(id).addEventListener('click', () => { window.corvalenPressed += 1; });
            document.getElementById('count').focus(); })()''')
        presses = 0

        async def press_space():
            nonlocal presses
            presses += 1
            await page.press_space()
            await page.wait_for(f'window.corvalenReleased === {presses}', 'the key press to reach the page')
        wanted = (await page.status())['wanted']
        await press_space()
        typed = await page.evaluate("document.getElementById('count').value")
        if typed != '300 ' or (await page.status())['wanted'] != wanted:
            raise AssertionError(f'Space in the count box gave {typed!r} and {await page.status()}')
        await page.evaluate("document.getElementById('count').value = '300'")
        for button in ('start', 'stop') if wanted == 'off' else ('stop', 'start'):
            await page.evaluate(f"document.getElementById('{button}').focus()")
            before = (await page.status())['wanted']
            await press_space()
            after = await page.status()
            if after['wanted'] == before or await page.evaluate('window.corvalenPressed') != 0:
                raise AssertionError(f'Space on the focused {button} button: {before} then {after}, '
                                     f'{await page.evaluate("window.corvalenPressed")} button presses')
            await page.wait_for('!window.corvalen.status().busy', 'the sound to follow')
        await page.evaluate('document.activeElement.blur()')

    async def test_the_box_shows_what_plays(self):
        """an address's count or seed refused: the boxes show what plays, and why"""
        page = self.page
        await page.load('?count=-1&seed=x7')
        status = await page.status()
        boxes = await page.evaluate("['count', 'seed'].map((id) => document.getElementById(id).value)")
        if status['count'] != 100 or boxes != ['100', str(status['seed'])]:
            raise AssertionError(f'the boxes show {boxes}: {status}')
        for words in ('Particles must be a whole number from 1 to 1000000, not "-1"', 'plays 100 particles instead',
                      'Seed must be a whole number from 0 to 4294967295, not "x7"',
                      f'plays seed {status["seed"]} instead'):
            if words not in status['message']:
                raise AssertionError(f'{words!r} not in {status["message"]!r}')

    async def test_refuses_bad_settings(self):
        """a count or seed out of range is refused with a message"""
        page = self.page
        await page.load('?count=300&seed=5')
        for field, value, words in [('count', '1000001', '1 to 1000000'), ('count', '0', '1 to 1000000'),
                                    ('count', '12abc', '1 to 1000000'), ('seed', '', '0 to 4294967295'),
                                    ('seed', '4294967296', '0 to 4294967295')]:
            with self.subTest(field=field, value=value):
                await page.evaluate(f'''(() => {{ document.getElementById('count').value = '100';
                    document.getElementById('seed').value = '1';
                    document.getElementById('message').textContent = '';
                    document.getElementById('{field}').value = '{value}';
                    document.getElementById('start').click(); }})()''')
                await page.wait_for(f"document.getElementById('message').textContent.includes('{words}')",
                                    f'the page to refuse {field} {value!r}')
                if (await page.status())['playing']:
                    raise AssertionError(f'playing with {field} {value!r}')

    async def test_picture_without_audio_worklet(self):
        """without AudioWorklet the page says so and the picture still moves"""
        page = self.page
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

    async def test_worklet_mixes_without_shared_memory(self):
        """without shared memory the worklet mixes by itself, and the canvas moves"""
        page = self.page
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

    async def test_refused_rate(self):
        """a refused sample rate is said and the picture goes on"""
        page = self.page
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

    async def test_download_wav_is_the_render(self):
        """"Download WAV" saves the file corvalen-render writes"""
        page = self.page
        await page.load()
        await page.evaluate('''(() => { document.getElementById('count').value = '50';
            document.getElementById('seed').value = '9'; document.getElementById('download').click(); })()''')
        name = os.path.join(self.downloads, 'corvalen-50-9.wav')
        await wait_for_file(page, name, 10 * 44100 * 8)
        await asyncio.sleep(0.5)
        await page.wait_for("window.corvalen.status().message.startsWith('Rendered')", 'the page to say it is done')
        with open(name, 'rb') as file:
            if file.read() != await asyncio.to_thread(native_render, self.program, 50, 9, 10.0, self.folder):
                raise AssertionError('the downloaded WAV is not the file corvalen-render writes')

    async def test_download_wav_cancels(self):
        """"Download WAV" pressed again while it renders cancels it"""
        page = self.page
        await page.load()
        await page.evaluate('''(() => { document.getElementById('count').value = '2000';
            document.getElementById('seconds').value = '3600'; document.getElementById('download').click(); })()''')
        await page.wait_for("/Rendering 3600 seconds .*: [0-9]+%/.test(window.corvalen.status().message)",
                            'the render to get going')
        await page.click('download')
        await page.wait_for("window.corvalen.status().message === 'Download WAV cancelled.' && "
                            "document.getElementById('download').textContent === 'Download WAV'", 'the cancel')
        left = [name for name in os.listdir(self.downloads) if name.startswith('corvalen-2000-')]
        if left:
            raise AssertionError(f'a cancelled download left {left}')


class VideoTest(BrowserCase):
    """The page's videos: "Download video" against corvalen-render's, its
    cancelling, the API's kinds, and the page without WebCodecs."""

    async def download_video(self, count, seed, seconds):
        """Presses "Download video" for this cloud and waits for the file: the
        page's video support and the file's name."""
        page = self.page
        await page.load()
        support = await page.evaluate('window.corvalen.videoSupport()')
        await page.evaluate(f'''(() => {{ document.getElementById('count').value = '{count}';
            document.getElementById('seed').value = '{seed}'; document.getElementById('seconds').value = '{seconds}';
            document.getElementById('video').click(); }})()''')
        name = os.path.join(self.downloads, f'corvalen-{count}-{seed}{support["extension"]}')
        await page.wait_for("window.corvalen.status().message.startsWith('Made a video')", 'the page to say it is done')
        await wait_for_file(page, name, 1)
        await asyncio.sleep(0.5)
        return support, name

    async def test_download_is_the_render(self):
        """"Download video" makes corvalen-render --video's video: streams, size, pictures, duration"""
        count, seed, seconds = VIDEO_CASE
        support, name = await self.download_video(count, seed, seconds)
        answer = await asyncio.to_thread(probe, name)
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
        native = os.path.join(self.folder, 'native.mkv')
        await asyncio.to_thread(subprocess.run, [self.program, '--count', str(count), '--seed', str(seed),
                                                 '--seconds', str(seconds), '--video', native],
                                check=True, stderr=subprocess.DEVNULL)
        same = await asyncio.to_thread(mean_square_error, name, native, 0)
        next_one = await asyncio.to_thread(mean_square_error, name, native, 1)
        print(f'     {support["name"]}, {os.path.getsize(name)} bytes; mean square error {same:.1f} against '
              f'corvalen-render\'s, {next_one:.1f} against its next pictures', flush=True)
        if same > 60 or next_one < 10 * same:
            raise AssertionError(f'not the same pictures: mean square error {same:.1f}, {next_one:.1f} shifted')
        os.remove(name)

    async def test_download_at_the_shared_loudness(self):
        """"Download video" is at -16 LUFS, its peaks under -1 dBTP, with no opening burst"""
        count, seed, seconds = LOUDNESS_CASE
        support, name = await self.download_video(count, seed, seconds)
        integrated, peak, opening = await asyncio.to_thread(check_shared, name)
        print(f'     {support["name"]}: {integrated:.1f} LUFS, true peak {peak:.1f} dBTP, the first second up '
              f'to {opening:.1f} LUFS', flush=True)
        os.remove(name)

    async def test_download_cancels(self):
        """"Download video" pressed again while it works cancels it"""
        page = self.page
        await page.load()
        before = set(os.listdir(self.downloads))
        await page.evaluate('''(() => { document.getElementById('seconds').value = '600';
            document.getElementById('video').click(); })()''')
        await page.wait_for("/Making a video of 600 seconds .*: [0-9]+%/.test(window.corvalen.status().message)",
                            'the video to get going')
        await page.click('video')
        await page.wait_for("window.corvalen.status().message === 'Download video cancelled.' && "
                            "document.getElementById('video').textContent === 'Download video'", 'the cancel')
        await asyncio.sleep(0.5)
        left = set(os.listdir(self.downloads)) - before
        if left:
            raise AssertionError(f'a cancelled video left {sorted(left)}')

    async def test_each_format_or_why_not(self):
        """renderVideo() makes WebM and MP4 where the browser can encode them, says why where not"""
        page = self.page
        await page.load()
        for format, streams in (('webm', ['opus', 'vp9']), ('mp4', ['aac', 'h264'])):
            with self.subTest(format=format):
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
                    if not any('no ' + format.upper() in answer['error'] and codec in answer['error']
                               for codec in wanted):
                        raise AssertionError(f'{format}: {answer["error"]}')
                    print(f'     {format}: {answer["error"]}', flush=True)
                    continue
                name = os.path.join(self.folder, 'api' + answer['extension'])
                with open(name, 'wb') as file:
                    file.write(base64.b64decode(answer['file']))
                found = sorted(s['codec_name'] for s in (await asyncio.to_thread(probe, name))['streams'])
                if answer['extension'] != '.' + format or found != streams:
                    raise AssertionError(f'{format}: {answer["extension"]} with {found}')
        refused = await page.evaluate("window.corvalen.renderVideo({count: 2, seconds: 0.1, format: 'avi'})"
                                      ".then(() => 'made', (error) => error.message)")
        if 'format must be "mp4" or "webm", not "avi"' not in refused:
            raise AssertionError(f'format "avi": {refused}')

    async def test_mp4_where_the_browser_can_encode_it(self):
        """"Download video" makes MP4 where H.264 and AAC can be encoded, WebM otherwise, and says which"""
        page = self.page
        for what, preload, name, extension in VIDEO_CHOICE_CASES:
            with self.subTest(what):
                script = await page.browser.add_preload(preload)
                try:
                    await page.load()
                    await page.wait_for("window.corvalen.status().video !== null", 'the page to know which video it makes')
                    answer = await page.evaluate('''window.corvalen.videoSupport().then((kind) => ({
                        status: window.corvalen.status().video, kind,
                        said: document.getElementById('video-why').textContent,
                        disabled: document.getElementById('video').disabled}))''')
                finally:
                    await page.browser.remove_preload(script)
                print(f'     {what}: {answer["said"]!r}', flush=True)
                if (answer['status'] != name or answer['kind']['name'] != name or
                        answer['kind']['extension'] != extension or answer['disabled'] or
                        name not in answer['said'] or extension not in answer['said']):
                    raise AssertionError(f'{what}: {answer}')

    async def test_says_why_without_webcodecs(self):
        """without WebCodecs "Download video" is disabled and says why"""
        page = self.page
        # The page asks the browser what it can encode once loaded: its
        # answer is read once the page has it.
        known = ("window.corvalen.status().video !== null", 'the page to know which video it makes')
        script = await page.browser.add_preload('delete window.VideoEncoder;')
        try:
            await page.load()
            await page.wait_for(*known)
            disabled = await page.evaluate("document.getElementById('video').disabled")
            why = await page.evaluate("[document.getElementById('video-why').textContent, "
                                      "document.getElementById('video').title]")
            if not disabled or why[0] != why[1] or 'no WebCodecs' not in why[0]:
                raise AssertionError(f'the page says {why}, disabled: {disabled}')
        finally:
            await page.browser.remove_preload(script)
        await page.load()
        await page.wait_for(*known)
        if await page.evaluate("document.getElementById('video').disabled"):
            raise AssertionError('the video button stays disabled with WebCodecs')


class LayoutTest(BrowserCase):
    """The page's layout at desktop and phone width, and full screen."""

    async def asyncTearDown(self):
        await self.page.set_viewport(800, 600, 1)
        await super().asyncTearDown()

    async def test_fits(self):
        """no sideways scrolling, the field enlarged by whole pixels"""
        page = self.page
        for what, width, height, ratio, least in LAYOUT_CASES:
            with self.subTest(what, width=width, ratio=ratio):
                await page.set_viewport(width, height, ratio)
                await page.load('?count=400&seed=5')
                await page.wait_for('window.corvalen.status().fieldSteps > 150', 'the cloud to rise')
                answer = await page.evaluate('''(() => { const canvas = document.getElementById('field');
                    const box = canvas.getBoundingClientRect();
                    return {scrollWidth: document.documentElement.scrollWidth, viewport: window.innerWidth,
                            ratio: window.devicePixelRatio, css: [box.width, box.height],
                            pixels: [canvas.width, canvas.height], rendering: getComputedStyle(canvas).imageRendering,
                            scale: window.corvalen.status().fieldScale}; })()''')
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
                    with open(os.path.join(Settings.shots, f'page-{page.browser.name.lower()}-{what}.png'),
                              'wb') as file:
                        file.write(await page.screenshot())

    async def test_full_screen(self):
        """the full screen button shows the field larger, until full screen is left"""
        page = self.page
        if page.browser.name == 'Firefox':
            self.skipTest('headless Firefox denies every request for full screen, even a trusted click\'s')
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


# What a tap goes by: a point of the picture away from the cue in its middle.
TAP_AT = '''(() => { const box = document.getElementById('field').getBoundingClientRect();
    return [box.left + box.width / 4, box.top + box.height / 4]; })()'''
SETTLED_PLAYING = "(s => s.playing && s.wanted === 'playing' && !s.busy)(window.corvalen.status())"
SETTLED_OFF = "(s => s.sound === 'off' && s.wanted === 'off' && !s.busy)(window.corvalen.status())"


class FrontDoorTest(BrowserCase):
    """The page as a visitor meets it: a tap on the picture, the address
    that names the cloud shown, typed values, Share, and controls a finger
    can hit."""

    async def asyncTearDown(self):
        await self.page.set_viewport(800, 600, 1)
        await super().asyncTearDown()

    async def test_a_tap_on_the_picture_starts_and_stops(self):
        """the cue shows until a tap on the picture starts the sound; the next tap stops it"""
        page = self.page
        await page.load('?count=120&seed=4')
        if await page.evaluate("document.getElementById('cue').hidden"):
            raise AssertionError('no cue on the picture before the first start')
        x, y = await page.evaluate(TAP_AT)
        await page.browser.click_at(x, y)
        await page.wait_for(SETTLED_PLAYING, 'the tap to start the sound')
        status = await page.status()
        if (status['count'], status['seed']) != (120, 4) or not await page.evaluate(
                "document.getElementById('cue').hidden"):
            raise AssertionError(f'playing another cloud, or the cue still shows: {status}')
        await page.browser.click_at(x, y)
        await page.wait_for(SETTLED_OFF, 'the second tap to stop the sound')

    async def test_the_address_names_the_cloud_shown(self):
        """from the load on, the address carries the count and seed shown, in the one history entry"""
        page = self.page
        # (the address's query, the count shown, the seed or None for the
        # clock's, what else the address keeps)
        for query, count, seed, kept in [('', 100, None, {}), ('?count=50&seed=3', 50, 3, {}),
                                         ('?count=-1&seed=7', 100, 7, {}), ('?seed=9&from=chat', 100, 9,
                                                                            {'from': 'chat'})]:
            with self.subTest(query=query):
                await page.load(query)
                status = await page.status()
                address = await page.evaluate('Object.fromEntries(new URLSearchParams(location.search))')
                wanted = dict(kept, count=str(count), seed=str(status['seed']))
                if status['count'] != count or (seed is not None and status['seed'] != seed) or address != wanted:
                    raise AssertionError(f'the address says {address}, the page shows {status}')

    async def type_into(self, box, text):
        await self.page.evaluate(f"(() => {{ const box = document.getElementById('{box}'); box.focus(); "
                                 "box.select(); })()")
        await self.page.type_text(text)

    async def showing(self, count, seed, what):
        await self.page.wait_for(f"window.corvalen.status().count === {count} && "
                                 f"window.corvalen.status().seed === {seed} && "
                                 f"location.search === '?count={count}&seed={seed}'", what)

    async def test_typed_values_apply_on_enter(self):
        """a typed count or seed takes effect on Enter, on the silent cloud or the one playing"""
        page = self.page
        await page.load('?count=100&seed=1')
        entries = await page.evaluate('history.length')
        await self.type_into('count', '250')
        await page.press_enter()
        await self.showing(250, 1, 'Enter to show the typed count')
        if (await page.status())['sound'] != 'off':
            raise AssertionError('Enter started the sound')
        await page.click('start')
        await page.wait_for(SETTLED_PLAYING, 'the sound to start')
        await self.type_into('seed', '77')
        await page.press_enter()
        await self.showing(250, 77, 'Enter to change the cloud that plays')
        await page.wait_for(SETTLED_PLAYING + " && window.corvalen.status().message === 'Playing 250 particles, "
                            "seed 77.'", 'the new cloud to play')
        if await page.evaluate('history.length') != entries:
            raise AssertionError('the history grew with the changes')
        await page.click('stop')
        await page.wait_for(SETTLED_OFF, 'the sound to stop')

    async def test_typed_values_apply_when_the_box_is_left(self):
        """a typed seed takes effect when its box is left"""
        page = self.page
        if page.browser.name == 'Firefox':
            self.skipTest('headless Firefox never gives its window the focus: no box hears that it was left')
        await page.load('?count=100&seed=1')
        await self.type_into('seed', '78')
        await page.evaluate("document.getElementById('about').scrollIntoView()")
        await page.press('about')
        await self.showing(100, 78, 'leaving the box to show the typed seed')

    async def test_share_copies_the_link_without_a_share_sheet(self):
        """Share copies the link, and says so, where the browser has no share sheet"""
        page = self.page
        await page.allow_clipboard()
        # This machine's browsers have no share sheet; should one come,
        # the case still tests the copy.
        script = await page.browser.add_preload('delete Navigator.prototype.share;')
        try:
            await page.load('?count=80&seed=6')
            await page.press('share')
            await page.wait_for("window.corvalen.status().message.startsWith('Link copied')",
                                'the page to say the link was copied')
            copied, address = await page.evaluate('navigator.clipboard.readText().then((text) => [text, location.href])')
            if copied != address or '?count=80&seed=6' not in copied:
                raise AssertionError(f'copied {copied!r}, the page is at {address!r}')
        finally:
            await page.browser.remove_preload(script)

    async def test_share_opens_the_share_sheet(self):
        """Share hands the link to the system's share sheet where the browser has one"""
        page = self.page
        script = await page.browser.add_preload('''Object.defineProperty(Navigator.prototype, 'share', {
            configurable: true, value(data) { window.corvalenShared = data; return Promise.resolve(); } });''')
        try:
            await page.load('?count=90&seed=8')
            await page.press('share')
            await page.wait_for('window.corvalenShared !== undefined', 'the share sheet')
            shared, address = await page.evaluate('[window.corvalenShared, location.href]')
            if shared['url'] != address or '?count=90&seed=8' not in address or not shared.get('title'):
                raise AssertionError(f'shared {shared}, the page is at {address!r}')
        finally:
            await page.browser.remove_preload(script)

    async def test_controls_a_finger_can_hit_at_phone_width(self):
        """at 375 px every button and box is at least 44 px each way"""
        page = self.page
        await page.set_viewport(375, 740, 1)
        await page.load()
        sizes = await page.evaluate('''[...document.querySelectorAll('button, input')]
            .filter((element) => element.getClientRects().length > 0)
            .map((element) => { const box = element.getBoundingClientRect();
                                return [element.id, Math.round(box.width), Math.round(box.height)]; })''')
        small = [size for size in sizes if size[1] < 44 or size[2] < 44]
        if len(sizes) < 9 or small:
            raise AssertionError(f'too small to hit: {small} (of {sizes})')


# The cloud the site's preview picture shows (web/make-preview.mjs):
# count, seed, field steps.
PREVIEW_CLOUD = (1000, 1, 250)


class PreviewTest(BrowserCase):
    """What a pasted link shows, and what a phone's home screen takes."""

    async def image_size(self, address):
        return await self.page.evaluate(f'''new Promise((resolve) => {{ const image = new Image();
            image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
            image.onerror = () => resolve(null); image.src = {json.dumps(address)}; }})''')

    async def test_a_pasted_link_previews_with_the_windows_picture(self):
        """the preview's tags, its icons, and its picture: the window's, enlarged by whole pixels"""
        page = self.page
        await page.load()
        tags = await page.evaluate('''Object.fromEntries([...document.querySelectorAll('meta[property], meta[name]')]
            .map((meta) => [meta.getAttribute('property') || meta.name, meta.content]))''')
        for name in ('og:title', 'og:description', 'og:image', 'description', 'theme-color'):
            if not tags.get(name):
                raise AssertionError(f'no {name} in {tags}')
        if tags.get('og:type') != 'website' or tags.get('twitter:card') != 'summary_large_image':
            raise AssertionError(f'og:type and twitter:card: {tags}')
        icons = await page.evaluate('''Object.fromEntries([...document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"]')]
            .map((link) => [link.rel + ' ' + link.type, link.href]))''')
        for rel, least in [('icon image/svg+xml', 1), ('icon image/png', 192), ('apple-touch-icon ', 180)]:
            size = await self.image_size(icons.get(rel, 'none'))
            if size is None or min(size) < least:
                raise AssertionError(f'{rel}: {icons.get(rel)} is {size}')
        image = await page.evaluate(f'''new Promise((resolve) => {{ const image = new Image();
            image.onerror = () => resolve(null);
            image.onload = () => {{ const canvas = document.createElement('canvas');
                canvas.width = image.naturalWidth; canvas.height = image.naturalHeight;
                const context = canvas.getContext('2d'); context.drawImage(image, 0, 0);
                const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
                const rgb = new Uint8Array(data.length / 4 * 3);
                for (let i = 0, j = 0; i < data.length; i += 4, j += 3) rgb.set(data.subarray(i, i + 3), j);
                let text = '';
                for (let i = 0; i < rgb.length; i += 0x8000) text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
                resolve({{width: canvas.width, height: canvas.height, rgb: btoa(text)}}); }};
            image.src = new URL({json.dumps(tags['og:image'])}, location.href).href; }})''')
        if image is None or image['width'] < 1200 or image['height'] < 630:
            raise AssertionError(f'the preview picture does not load, or is too small: {image and image["width"]}')
        width, height, rgb = image['width'], image['height'], base64.b64decode(image['rgb'])
        count, seed, steps = PREVIEW_CLOUD
        window = (await asyncio.to_thread(subprocess.run, [os.path.join(Settings.native, 'tests', 'app', 'window_picture'),
                  str(count), str(seed), str(steps), str(SITE_SIZE[0]), str(SITE_SIZE[1])],
                  check=True, capture_output=True)).stdout
        scale = height // SITE_SIZE[1]
        left = (width - SITE_SIZE[0] * scale) // 2
        # Each pixel of the preview: the window's pixel it enlarges, or black around it.
        expected = bytearray(width * height * 3)
        for y in range(height):
            row = (y // scale) * SITE_SIZE[0]
            for x in range(left, left + SITE_SIZE[0] * scale):
                at = 3 * (row + (x - left) // scale)
                expected[3 * (y * width + x):3 * (y * width + x) + 3] = window[at:at + 3]
        differing = moving_pixels(rgb, bytes(expected))
        if scale < 2 or height != SITE_SIZE[1] * scale or differing or coloured_pixels(window) < 1000:
            raise AssertionError(f'{differing} of {width} x {height} pixels are not the window\'s enlarged {scale} times')

    async def test_the_manifest_names_the_app_and_its_icons(self):
        """the web app manifest: a name, where it starts, shown as an app, its icons as large as they say"""
        page = self.page
        await page.load()
        manifest, address = await page.evaluate('''fetch(document.querySelector('link[rel="manifest"]').href)
            .then((answer) => answer.json()).then((manifest) => [manifest, document.querySelector('link[rel="manifest"]').href])''')
        start = await page.evaluate(f'new URL({json.dumps(manifest.get("start_url", ""))}, {json.dumps(address)}).href')
        if not manifest.get('name') or manifest.get('display') != 'standalone' or start != page.url:
            raise AssertionError(f'the manifest: {manifest}, starting at {start}')
        largest = 0
        for icon in manifest.get('icons', []):
            size = await self.image_size(await page.evaluate(f'new URL({json.dumps(icon["src"])}, {json.dumps(address)}).href'))
            stated = [int(n) for n in icon['sizes'].split('x')] if icon['sizes'] != 'any' else None
            if size is None or (stated and size != stated):
                raise AssertionError(f'{icon} is {size}')
            largest = max(largest, min(size))
        if largest < 512:
            raise AssertionError(f'no icon of 512 px among {manifest.get("icons")}')


class OfflineTest(BrowserCase):
    """The site after a first visit, its server gone."""

    async def test_plays_offline_cross_origin_isolated(self):
        """after a first visit the site loads and plays with its server gone, its mix worker sharing memory"""
        page = self.page
        await page.load('?count=60&seed=2')
        # Under the worker's care once it has its copy of every file.
        await page.wait_for('navigator.serviceWorker.controller !== null', 'the service worker to take over')
        self.served.stop_server()
        await page.load('?count=70&seed=4')
        status = await page.status()
        isolated, headers = await page.evaluate('''fetch('corvalen.wasm').then((answer) => [crossOriginIsolated,
            [answer.status, answer.headers.get('cross-origin-opener-policy'), answer.headers.get('cross-origin-embedder-policy')]])''')
        if (status['count'], status['seed']) != (70, 4) or not isolated or headers != [200, 'same-origin', 'require-corp']:
            raise AssertionError(f'offline: isolated {isolated}, the module answered {headers}: {status}')
        await page.click('start')
        await page.wait_for(SETTLED_PLAYING, 'the sound to start offline')
        if (await page.status())['mixer'] != 'worker':
            raise AssertionError(f'offline the mix worker does not run: {await page.status()}')
        await page.click('stop')
        await page.wait_for(SETTLED_OFF, 'the sound to stop')


class ReducedMotionTest(BrowserCase):
    """A browser whose system asks for reduced motion."""
    reduced_motion = True

    async def frames_later(self, frames):
        """The page's state after `frames` more pictures were due on screen."""
        return await self.page.evaluate(f'''new Promise((resolve) => {{ let left = {frames};
            const next = () => (--left > 0 ? requestAnimationFrame(next) : resolve(window.corvalen.status()));
            requestAnimationFrame(next); }})''')

    async def test_a_still_until_the_visitor_starts(self):
        """a still picture of the cloud until the visitor starts the sound, then it moves"""
        page = self.page
        await page.load('?count=400&seed=5')
        await page.wait_for('window.corvalen.status().picturesDrawn > 0', 'the first picture')
        before = await page.status()
        _, _, still = await page.canvas()
        after = await self.frames_later(60)
        if coloured_pixels(still) < 1000 or (after['picturesDrawn'], after['fieldSteps']) != (
                before['picturesDrawn'], before['fieldSteps']):
            raise AssertionError(f'not a still of the cloud: {coloured_pixels(still)} coloured pixels, '
                                 f'{before} then {after}')
        x, y = await page.evaluate(TAP_AT)
        await page.browser.click_at(x, y)
        await page.wait_for(SETTLED_PLAYING, 'the tap to start the sound')
        drawn = (await page.status())['picturesDrawn']
        await page.wait_for(f'window.corvalen.status().picturesDrawn > {drawn + 10}', 'the cloud to move')
        await page.click('stop')
        await page.wait_for(SETTLED_OFF, 'the sound to stop')
        drawn = (await page.status())['picturesDrawn']
        await page.wait_for(f'window.corvalen.status().picturesDrawn > {drawn + 10}', 'the silent cloud to move')


class NoSoundTest(BrowserCase):
    """A browser with no sound output: the page says so in its own words,
    never claims to play, and the picture goes on."""

    @classmethod
    def environment(cls, folder):
        # No sound server at all: a private, empty PulseAudio runtime folder.
        silent = dict(os.environ, PULSE_RUNTIME_PATH=os.path.join(folder, 'no-pulse'),
                      PULSE_SERVER='unix:/nonexistent')
        os.makedirs(silent['PULSE_RUNTIME_PATH'])
        return silent

    async def asyncSetUp(self):
        await super().asyncSetUp()
        if self.page.browser.name == 'Chromium':
            # Headless Chromium plays into a device of its own whatever the
            # machine has: its contexts are kept from running instead.
            await self.page.browser.add_preload('''const Original = window.AudioContext;
                window.AudioContext = function (options) { const c = new Original(options); c.suspend();
                    c.resume = () => new Promise(() => {}); return c; };
                window.AudioContext.prototype = Original.prototype;''')

    async def test_says_no_sound(self):
        """without sound output the page says so and the picture goes on"""
        page = self.page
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


def main():
    parser = argparse.ArgumentParser(
        usage='%(prog)s --browser chromium|firefox [--shots FOLDER] SITE_FOLDER NATIVE_BUILD [UNITTEST_ARGUMENTS]',
        description=__doc__.split('\n\n')[0])
    parser.add_argument('--browser', choices=sorted(BROWSERS), required=True)
    parser.add_argument('--shots', help='where the page\'s screenshots go (kept)')
    parser.add_argument('site')
    parser.add_argument('native')
    parser.add_argument('unittest', nargs=argparse.REMAINDER,
                        help='unittest\'s own: -k PATTERN, names of cases (e.g. LiveTest.test_stop_stops), -h')
    arguments = parser.parse_args()
    Settings.kind = arguments.browser
    Settings.site = arguments.site
    Settings.native = os.path.abspath(arguments.native)
    Settings.folder = tempfile.mkdtemp(prefix='corvalen-web-test-')
    Settings.shots = arguments.shots or Settings.folder
    os.makedirs(Settings.shots, exist_ok=True)
    try:
        program = unittest.main(argv=[sys.argv[0]] + arguments.unittest, exit=False, verbosity=2)
    finally:
        shutil.rmtree(Settings.folder, ignore_errors=True)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
