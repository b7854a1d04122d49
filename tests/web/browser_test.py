"""The web edition in a real browser: headless Chromium, driven over the
DevTools protocol, against build-web/ served from 127.0.0.1.

usage: browser_test.py SITE_FOLDER CORVALEN_RENDER [SCREENSHOT_FOLDER]

Checks that render() gives corvalen-render's samples byte for byte, that the
SIMD128 and scalar mixes agree, and that the page plays, draws moving dots
and stops, with no console error. Ends with 'N passed, N failed'.
"""
import asyncio
import base64
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets

# (count, seed, seconds): one voice, a small and a larger cloud, a length
# that is not a whole number of audio blocks or field steps, the largest
# count (the module's memory grows to hold it) for two field steps.
RENDER_CASES = [(1, 1, 1.0), (100, 7, 1.5), (1000, 4294967295, 0.75), (37, 0, 0.3171), (1000000, 2, 0.02)]
SIMD_CASES = [(1, 3, 0.5), (33, 5, 1.0), (2000, 11, 0.5)]
TIMEOUT = 60


class Chromium:
    """A headless Chromium of its own, with a fresh profile."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix='corvalen-chromium-')
        self.process = subprocess.Popen(
            ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--autoplay-policy=no-user-gesture-required', '--remote-debugging-port=0',
             '--window-size=800,600', f'--user-data-dir={self.profile}', 'about:blank'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(port_file) or os.path.getsize(port_file) == 0:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError('chromium did not start')
            time.sleep(0.1)
        time.sleep(0.2)
        self.port = int(open(port_file).read().split()[0])

    def page_socket(self):
        with urllib.request.urlopen(f'http://127.0.0.1:{self.port}/json/list') as answer:
            targets = json.load(answer)
        return next(t['webSocketDebuggerUrl'] for t in targets if t['type'] == 'page')

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One page over the DevTools protocol; notes every console error."""

    def __init__(self, socket):
        self.socket = socket
        self.next_id = 0
        self.waiting = {}
        self.errors = []
        self.reader = asyncio.ensure_future(self.read())

    async def read(self):
        async for text in self.socket:
            message = json.loads(text)
            if 'id' in message:
                self.waiting.pop(message['id']).set_result(message)
            elif message.get('method') == 'Runtime.exceptionThrown':
                details = message['params']['exceptionDetails']
                self.errors.append(details.get('exception', {}).get('description', details.get('text')))
            elif message.get('method') == 'Runtime.consoleAPICalled' and message['params']['type'] == 'error':
                self.errors.append(' '.join(str(a.get('value', a.get('description'))) for a in message['params']['args']))
            elif message.get('method') == 'Log.entryAdded' and message['params']['entry']['level'] == 'error':
                self.errors.append(message['params']['entry']['text'])

    async def call(self, method, **params):
        self.next_id += 1
        future = asyncio.get_running_loop().create_future()
        self.waiting[self.next_id] = future
        await self.socket.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        answer = await asyncio.wait_for(future, TIMEOUT * 5)
        if 'error' in answer:
            raise RuntimeError(f'{method}: {answer["error"]}')
        return answer['result']

    async def evaluate(self, expression):
        result = await self.call('Runtime.evaluate', expression=expression, awaitPromise=True, returnByValue=True)
        if 'exceptionDetails' in result:
            raise RuntimeError(result['exceptionDetails'].get('exception', {}).get('description', 'exception'))
        return result['result'].get('value')

    async def wait_for(self, expression, what):
        deadline = time.monotonic() + TIMEOUT
        while not await self.evaluate(expression):
            if time.monotonic() > deadline:
                raise AssertionError(f'timed out waiting for {what}')
            await asyncio.sleep(0.1)


@contextlib.asynccontextmanager
async def served_page(site):
    """The site folder served from 127.0.0.1 and a fresh headless Chromium
    with one page on the DevTools protocol: yields the site's address, the
    page and the browser, and stops both servers afterwards."""
    server = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), '..', '..', 'web', 'serve.py'),
                               site, '0'], stdout=subprocess.PIPE, text=True)
    chromium = None
    try:
        url = server.stdout.readline().strip()
        chromium = Chromium()
        async with websockets.connect(chromium.page_socket(), max_size=None) as socket:
            page = Page(socket)
            await page.call('Runtime.enable')
            yield url, page, chromium
    finally:
        if chromium:
            chromium.close()
        server.terminate()
        server.wait()


def native_render(program, count, seed, seconds, folder):
    out = os.path.join(folder, f'native-{count}-{seed}-{seconds}.wav')
    subprocess.run([program, '--count', str(count), '--seed', str(seed), '--seconds', repr(seconds), '--out', out],
                   check=True, stderr=subprocess.DEVNULL)
    with open(out, 'rb') as file:
        return file.read()


def data_chunk(wav):
    at = wav.index(b'data')
    return wav[at + 8:]


class Run:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    async def case(self, name, check):
        started = time.monotonic()
        try:
            await check()
        except Exception as error:  # every failure is reported, and the rest still run
            self.failed += 1
            print(f'FAIL {name}: {error}', flush=True)
            return
        self.passed += 1
        print(f'ok   {name} ({time.monotonic() - started:.1f} s)', flush=True)


async def render_bytes(page, count, seed, seconds, simd=None):
    options = f'count: {count}, seed: {seed}, seconds: {seconds}' + ('' if simd is None else f', simd: {str(simd).lower()}')
    encoded = await page.evaluate(f'''window.corvalen.render({{{options}}}).then((samples) => {{
        const bytes = window.corvalen.wavBytes(samples);
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(text);
    }})''')
    return base64.b64decode(encoded)


async def tests(page, url, program, folder, shots):
    run = Run()
    await page.call('Page.navigate', url=url)
    await page.wait_for("document.readyState === 'complete' && 'corvalen' in window", 'the page to load')

    for count, seed, seconds in RENDER_CASES:
        async def same_as_native(count=count, seed=seed, seconds=seconds):
            native = native_render(program, count, seed, seconds, folder)
            web = await render_bytes(page, count, seed, seconds)
            if data_chunk(web) != data_chunk(native):
                raise AssertionError(f'samples differ ({len(data_chunk(web))} and {len(data_chunk(native))} bytes)')
            if web != native:
                raise AssertionError('the samples agree but the WAV headers differ')
        await run.case(f'render(count {count}, seed {seed}, {seconds} s) is corvalen-render\'s file', same_as_native)

    async def simd_in_browser():
        if not await page.evaluate('window.corvalen.simdSupported()'):
            raise AssertionError('this Chromium does not run SIMD128')
    await run.case('the browser runs the SIMD128 module', simd_in_browser)
    for count, seed, seconds in SIMD_CASES:
        async def simd_is_scalar(count=count, seed=seed, seconds=seconds):
            simd = await render_bytes(page, count, seed, seconds, True)
            scalar = await render_bytes(page, count, seed, seconds, False)
            if simd != scalar:
                raise AssertionError('the SIMD128 and scalar mixes differ')
        await run.case(f'SIMD128 and scalar mixes agree (count {count}, seed {seed})', simd_is_scalar)

    async def plays_and_draws():
        await page.call('Page.navigate', url=url + '?count=300&seed=5')
        await page.wait_for("document.readyState === 'complete' && 'corvalen' in window", 'the page to load')
        await page.evaluate("document.getElementById('start').click()")
        await page.wait_for('window.corvalen.status().playing && window.corvalen.status().fieldFrames > 20',
                            'the sound to play and the field to move')
        pictures = []
        for _ in range(2):
            await asyncio.sleep(0.5)
            pictures.append(await page.evaluate('''(() => {
                const canvas = document.getElementById('field');
                const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
                let black = 0, coloured = 0;
                for (let i = 0; i < data.length; i += 4) {
                    if (data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0) ++black; else ++coloured;
                }
                return {width: canvas.width, height: canvas.height, black, coloured,
                        frame: window.corvalen.status().fieldFrames};
            })()'''))
        box = await page.evaluate('''(() => { const r = document.getElementById('field').getBoundingClientRect();
            return {x: r.x, y: r.y, width: r.width, height: r.height, scale: 1}; })()''')
        shots_taken = []
        for i in range(2):
            shot = await page.call('Page.captureScreenshot', format='png', clip=box)
            shots_taken.append(base64.b64decode(shot['data']))
            with open(os.path.join(shots, f'field-{i + 1}.png'), 'wb') as file:
                file.write(shots_taken[-1])
            await asyncio.sleep(0.3)
        for picture in pictures:
            if (picture['width'], picture['height']) != (348, 225):
                raise AssertionError(f'the canvas is {picture["width"]} x {picture["height"]}, not 348 x 225')
            if not (picture['coloured'] > 300 and picture['black'] > picture['coloured']):
                raise AssertionError(f'not a black field with coloured dots: {picture}')
        if pictures[0]['frame'] == pictures[1]['frame']:
            raise AssertionError('the field did not move')
        if shots_taken[0] == shots_taken[1]:
            raise AssertionError('two screenshots half a second apart are the same')
        status = await page.evaluate('window.corvalen.status()')
        if status['contextState'] != 'running':
            raise AssertionError(f'the audio context is {status["contextState"]}')
    await run.case('after Start the canvas shows coloured dots on black that move', plays_and_draws)

    async def stop_stops():
        await page.evaluate("document.getElementById('stop').click()")
        await page.wait_for('!window.corvalen.status().playing', 'the sound to stop')
        before = await page.evaluate('window.corvalen.status()')
        await asyncio.sleep(0.5)
        after = await page.evaluate('window.corvalen.status()')
        if before['fieldFrames'] != after['fieldFrames']:
            raise AssertionError('the field still moves after Stop')
        if after['message'] != 'Stopped.':
            raise AssertionError(f'the page says {after["message"]!r}')
    await run.case('Stop stops the sound and the field', stop_stops)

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
            if (await page.evaluate('window.corvalen.status()'))['playing']:
                raise AssertionError(f'playing with {field} {value!r}')
    await run.case('a count or seed out of range is refused with a message', refuses_bad_settings)

    async def picture_without_audio_worklet():
        script = await page.call('Page.addScriptToEvaluateOnNewDocument', source='delete window.AudioWorkletNode;')
        try:
            await page.call('Page.navigate', url=url + '?count=200&seed=3')
            await page.wait_for("document.readyState === 'complete' && 'corvalen' in window", 'the page to load')
            await page.wait_for("document.getElementById('message').textContent.includes('no AudioWorklet')",
                                'the page to say that it cannot play')
            await page.evaluate("document.getElementById('start').click()")
            await page.wait_for('window.corvalen.status().fieldFrames > 20', 'the picture to move')
            first = await page.evaluate('window.corvalen.status()')
            await asyncio.sleep(0.3)
            second = await page.evaluate('window.corvalen.status()')
            if second['fieldFrames'] <= first['fieldFrames'] or first['contextState'] != 'none':
                raise AssertionError(f'not a silent moving picture: {first} then {second}')
            await page.evaluate("document.getElementById('stop').click()")
            await page.wait_for('!window.corvalen.status().playing', 'the picture to stop')
        finally:
            await page.call('Page.removeScriptToEvaluateOnNewDocument', identifier=script['identifier'])
            await page.call('Page.navigate', url=url)
            await page.wait_for("document.readyState === 'complete' && 'corvalen' in window", 'the page to load')
    await run.case('without AudioWorklet the page says so and the picture still moves', picture_without_audio_worklet)

    async def download_is_the_render():
        downloads = os.path.join(folder, 'downloads')
        os.makedirs(downloads)
        await page.call('Page.setDownloadBehavior', behavior='allow', downloadPath=downloads)
        await page.evaluate('''(() => { document.getElementById('count').value = '50';
            document.getElementById('seed').value = '9'; document.getElementById('download').click(); })()''')
        name = os.path.join(downloads, 'corvalen-50-9.wav')
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(name) or os.path.getsize(name) < 10 * 44100 * 8:
            if time.monotonic() > deadline:
                raise AssertionError(f'no {os.path.basename(name)} downloaded: {os.listdir(downloads)}')
            await asyncio.sleep(0.2)
        await asyncio.sleep(0.5)
        with open(name, 'rb') as file:
            if file.read() != native_render(program, 50, 9, 10.0, folder):
                raise AssertionError('the downloaded WAV is not the file corvalen-render writes')
    await run.case('"Download WAV" saves the file corvalen-render writes', download_is_the_render)

    async def no_console_errors():
        if page.errors:
            distinct = sorted(set(page.errors))
            raise AssertionError(f'{len(page.errors)} errors: ' + '; '.join(distinct[:3]))
    await run.case('no console errors', no_console_errors)
    return run


async def main():
    site, program = sys.argv[1], os.path.abspath(sys.argv[2])
    folder = tempfile.mkdtemp(prefix='corvalen-web-test-')
    shots = sys.argv[3] if len(sys.argv) > 3 else folder
    os.makedirs(shots, exist_ok=True)
    try:
        async with served_page(site) as (url, page, _):
            await page.call('Log.enable')
            await page.call('Page.enable')
            run = await tests(page, url, program, folder, shots)
    finally:
        shutil.rmtree(folder if shots != folder else '', ignore_errors=True)
    print(f'web: {run.passed} passed, {run.failed} failed')
    return 0 if run.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(asyncio.run(main()))
