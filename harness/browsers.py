"""Headless browsers driven from Python, for the web edition's tests and
benchmarks: Chromium over the DevTools protocol, Firefox ESR over WebDriver
BiDi, each a process of its own with a fresh profile, and the page of the
built site served from 127.0.0.1 (web/serve.py), asked through expressions
whose values come back as JSON, so that both protocols give the same Python
values. The processes start and stop outside any event loop; a connection
to the page belongs to one loop, so a test case with a loop of its own
connects and disconnects (SiteInBrowser). Needs Debian's python3-websockets.
"""
import asyncio
import base64
import contextlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets

TIMEOUT = 60


def read_if_there(name):
    try:
        with open(name) as file:
            return file.read()
    except OSError:
        return ''


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def stop_process(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Browser:
    """What both drivers share: a fresh profile, the downloads' folder, the
    protocol's numbered calls over a web socket, and the console errors
    noted."""

    def __init__(self, downloads):
        self.profile = tempfile.mkdtemp(prefix=f'corvalen-{self.name.lower()}-')
        self.downloads = downloads
        self.next_id = 0
        self.waiting = {}
        self.errors = []
        # What was noted, by time and text: a new connection hears the
        # browser's earlier messages again.
        self.noted = set()
        self.socket = None

    async def call(self, method, **params):
        self.next_id += 1
        future = asyncio.get_running_loop().create_future()
        self.waiting[self.next_id] = future
        await self.socket.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        answer = await asyncio.wait_for(future, TIMEOUT * 5)
        failure = self.failure(answer)
        if failure:
            raise RuntimeError(f'{method}: {failure}')
        return answer['result']

    def note_error(self, timestamp, text):
        if (timestamp, text) not in self.noted:
            self.noted.add((timestamp, text))
            self.errors.append(text)

    async def disconnect(self):
        """Ends the connection (the browser and its page go on)."""
        if self.socket is not None:
            with contextlib.suppress(Exception):
                await self.socket.close()
            self.reader.cancel()
            with contextlib.suppress(BaseException):
                await self.reader
        self.socket = None

    def stop(self):
        stop_process(self.process)
        shutil.rmtree(self.profile, ignore_errors=True)

    async def close(self):
        await self.disconnect()
        self.stop()


class Chromium(Browser):
    """A headless Chromium of its own, fresh profile, one page over the
    DevTools protocol; notes every console error."""

    name = 'Chromium'

    def __init__(self, downloads, environment, reduced_motion=False):
        super().__init__(downloads)
        self.process = subprocess.Popen(
            ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             '--autoplay-policy=no-user-gesture-required', '--remote-debugging-port=0',
             '--window-size=800,600', f'--user-data-dir={self.profile}']
            + (['--force-prefers-reduced-motion'] if reduced_motion else []) + ['about:blank'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
        # Its port, once the file's first line is whole.
        port_file = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.monotonic() + TIMEOUT
        while '\n' not in (text := read_if_there(port_file)):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError('chromium did not start')
            time.sleep(0.1)
        self.port = int(text.split()[0])

    async def open(self):
        with urllib.request.urlopen(f'http://127.0.0.1:{self.port}/json/list') as answer:
            targets = json.load(answer)
        url = next(t['webSocketDebuggerUrl'] for t in targets if t['type'] == 'page')
        self.socket = await websockets.connect(url, max_size=None)
        self.reader = asyncio.ensure_future(self.read())
        for domain in ('Runtime.enable', 'Log.enable', 'Page.enable'):
            await self.call(domain)
        await self.call('Page.setDownloadBehavior', behavior='allow', downloadPath=self.downloads)

    async def read(self):
        async for text in self.socket:
            message = json.loads(text)
            if 'id' in message:
                self.waiting.pop(message['id']).set_result(message)
            elif message.get('method') == 'Runtime.exceptionThrown':
                details = message['params']['exceptionDetails']
                self.note_error(message['params']['timestamp'],
                                details.get('exception', {}).get('description', details.get('text')))
            elif message.get('method') == 'Runtime.consoleAPICalled' and message['params']['type'] == 'error':
                self.note_error(message['params']['timestamp'],
                                ' '.join(str(a.get('value', a.get('description'))) for a in message['params']['args']))
            elif message.get('method') == 'Log.entryAdded' and message['params']['entry']['level'] == 'error':
                entry = message['params']['entry']
                self.note_error(entry['timestamp'], entry['text'])

    @staticmethod
    def failure(answer):
        return answer.get('error')

    async def evaluate_json(self, expression):
        result = await self.call('Runtime.evaluate', expression=expression, awaitPromise=True, returnByValue=True)
        if 'exceptionDetails' in result:
            raise RuntimeError(result['exceptionDetails'].get('exception', {}).get('description', 'exception'))
        return result['result'].get('value')

    async def navigate(self, url):
        await self.call('Page.navigate', url=url)

    async def add_preload(self, source):
        return (await self.call('Page.addScriptToEvaluateOnNewDocument', source=source))['identifier']

    async def remove_preload(self, identifier):
        await self.call('Page.removeScriptToEvaluateOnNewDocument', identifier=identifier)

    async def set_viewport(self, width, height, ratio):
        await self.call('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=ratio,
                        mobile=False)

    async def screenshot(self):
        return base64.b64decode((await self.call('Page.captureScreenshot', format='png'))['data'])

    async def click_at(self, x, y):
        for kind in ('mousePressed', 'mouseReleased'):
            await self.call('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)

    async def press_space(self):
        for kind in ('keyDown', 'keyUp'):
            await self.call('Input.dispatchKeyEvent', type=kind, key=' ', code='Space', windowsVirtualKeyCode=32,
                            nativeVirtualKeyCode=32, text=' ' if kind == 'keyDown' else '')

    async def press_enter(self):
        for kind in ('keyDown', 'keyUp'):
            await self.call('Input.dispatchKeyEvent', type=kind, key='Enter', code='Enter', windowsVirtualKeyCode=13,
                            nativeVirtualKeyCode=13, text='\r' if kind == 'keyDown' else '')

    async def type_text(self, text):
        await self.call('Input.insertText', text=text)

    async def allow_clipboard(self, origin):
        await self.call('Browser.grantPermissions', origin=origin,
                        permissions=['clipboardReadWrite', 'clipboardSanitizedWrite'])


class Firefox(Browser):
    """A headless Firefox ESR of its own, fresh profile, its first tab over
    WebDriver BiDi; notes every console error."""

    name = 'Firefox'

    def __init__(self, downloads, environment, reduced_motion=False):
        super().__init__(downloads)
        prefs = {
            'media.autoplay.default': 0,  # sound without a click, as a test has none
            'browser.download.dir': downloads,
            'browser.download.folderList': 2,
            'browser.download.useDownloadDir': True,
            'browser.download.always_ask_before_handling_new_types': False,
            'browser.helperApps.neverAsk.saveToDisk': 'audio/wav',
            'browser.shell.checkDefaultBrowser': False,
            'datareporting.policy.dataSubmissionEnabled': False,
            'toolkit.telemetry.reportingpolicy.firstRun': False,
            'app.update.disabledForTesting': True,
            'dom.events.testing.asyncClipboard': True,  # the clipboard read back without a prompt
            'ui.prefersReducedMotion': 1 if reduced_motion else 0,
        }
        with open(os.path.join(self.profile, 'user.js'), 'w') as file:
            for key, value in prefs.items():
                file.write(f'user_pref({json.dumps(key)}, {json.dumps(value)});\n')
        self.port = free_port()
        self.process = subprocess.Popen(
            ['firefox-esr', '--headless', '--no-remote', '--profile', self.profile,
             f'--remote-debugging-port={self.port}', '--width=800', '--height=600', 'about:blank'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)

    async def open(self):
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                self.socket = await websockets.connect(f'ws://127.0.0.1:{self.port}/session', max_size=None)
                break
            except (OSError, websockets.exceptions.InvalidStatusCode, websockets.exceptions.InvalidMessage):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError('firefox did not start')
                await asyncio.sleep(0.2)
        self.reader = asyncio.ensure_future(self.read())
        await self.call('session.new', capabilities={})
        tree = await self.call('browsingContext.getTree')
        self.context = tree['contexts'][0]['context']
        await self.call('session.subscribe', events=['log.entryAdded'])

    async def read(self):
        async for text in self.socket:
            message = json.loads(text)
            if 'id' in message and message['id'] in self.waiting:
                self.waiting.pop(message['id']).set_result(message)
            elif message.get('method') == 'log.entryAdded' and message['params'].get('level') == 'error':
                self.note_error(message['params'].get('timestamp'), message['params'].get('text'))

    @staticmethod
    def failure(answer):
        return f'{answer.get("error")}: {answer.get("message")}' if answer.get('type') == 'error' else None

    async def evaluate_json(self, expression):
        result = await self.call('script.evaluate', expression=expression, awaitPromise=True,
                                 target={'context': self.context}, resultOwnership='none')
        if result['type'] == 'exception':
            details = result['exceptionDetails']
            raise RuntimeError(details.get('text') or str(details.get('exception')))
        value = result['result']
        return value.get('value') if value['type'] == 'string' else None

    async def navigate(self, url):
        await self.call('browsingContext.navigate', context=self.context, url=url, wait='complete')

    async def add_preload(self, source):
        answer = await self.call('script.addPreloadScript', functionDeclaration=f'() => {{ {source} }}')
        return answer['script']

    async def remove_preload(self, identifier):
        await self.call('script.removePreloadScript', script=identifier)

    async def set_viewport(self, width, height, ratio):
        await self.call('browsingContext.setViewport', context=self.context,
                        viewport={'width': width, 'height': height}, devicePixelRatio=ratio)

    async def screenshot(self):
        answer = await self.call('browsingContext.captureScreenshot', context=self.context, origin='viewport')
        return base64.b64decode(answer['data'])

    async def click_at(self, x, y):
        await self.call('input.performActions', context=self.context, actions=[
            {'type': 'pointer', 'id': 'mouse', 'actions': [
                {'type': 'pointerMove', 'x': round(x), 'y': round(y)},
                {'type': 'pointerDown', 'button': 0}, {'type': 'pointerUp', 'button': 0}]}])

    async def press_space(self):
        await self.press_keys(' ')

    async def press_enter(self):
        await self.press_keys('\ue007')

    async def type_text(self, text):
        await self.press_keys(*text)

    async def press_keys(self, *keys):
        actions = [{'type': kind, 'value': key} for key in keys for kind in ('keyDown', 'keyUp')]
        await self.call('input.performActions', context=self.context,
                        actions=[{'type': 'key', 'id': 'keyboard', 'actions': actions}])

    async def allow_clipboard(self, origin):
        pass  # the profile allows it

    async def disconnect(self):
        if self.socket is not None:
            with contextlib.suppress(Exception):
                await self.call('session.end')
        await super().disconnect()


BROWSERS = {'chromium': Chromium, 'firefox': Firefox}


class Page:
    """What the tests ask of either browser: expressions whose values come
    back as JSON, so that both protocols give the same Python values."""

    def __init__(self, browser, url):
        self.browser = browser
        self.url = url

    async def evaluate(self, expression):
        text = await self.browser.evaluate_json(
            f'Promise.resolve().then(() => ({expression})).then((v) => JSON.stringify(v === undefined ? null : v))')
        return None if text is None else json.loads(text)

    async def wait_for(self, expression, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while not await self.evaluate(expression):
            if time.monotonic() > deadline:
                raise AssertionError(f'timed out waiting for {what}: {await self.status()}')
            await asyncio.sleep(0.1)

    async def load(self, query=''):
        await self.browser.navigate(self.url + query)
        await self.wait_for("document.readyState === 'complete' && 'corvalen' in window && "
                            "window.corvalen.status().seed !== null", 'the page to load')

    async def status(self):
        return await self.evaluate('window.corvalen.status()')

    async def click(self, button):
        await self.evaluate(f"document.getElementById('{button}').click()")

    async def press(self, button):
        """A real click in the middle of the button, as the user's mouse
        makes it (which full screen needs)."""
        x, y = await self.evaluate(f'''(() => {{ const box = document.getElementById('{button}').getBoundingClientRect();
            return [box.left + box.width / 2, box.top + box.height / 2]; }})()''')
        await self.browser.click_at(x, y)

    async def press_space(self):
        """A real key press, as the user's keyboard makes it."""
        await self.browser.press_space()

    async def press_enter(self):
        await self.browser.press_enter()

    async def type_text(self, text):
        """Text typed where the focus is, as the user's keyboard types it."""
        await self.browser.type_text(text)

    async def allow_clipboard(self):
        """Lets the page write the clipboard and the test read it back."""
        await self.browser.allow_clipboard(self.url.rstrip('/'))

    async def watch_contexts(self):
        """From now on, window.corvalenContexts counts the page's audio
        contexts: all made, open (not yet closed) and the most open at
        once; and notes when the last click or key press came."""
        await self.evaluate('''(() => {
            const watch = window.corvalenContexts = { all: [], open: 0, most: 0, lastInput: 0 };
            const Original = AudioContext;
            window.AudioContext = function (options) {
                const context = new Original(options);
                watch.all.push(context);
                watch.most = Math.max(watch.most, ++watch.open);
                const close = context.close.bind(context);
                let closed = false;
                context.close = () => close().finally(() => { if (!closed) { closed = true; watch.open -= 1; } });
                return context;
            };
            window.AudioContext.prototype = Original.prototype;
            const noted = () => { watch.lastInput = performance.now(); };
            document.addEventListener('keydown', noted, true);
            for (const id of ['start', 'stop'])
                document.getElementById(id).addEventListener('click', noted, true);
        })()''')

    async def set_viewport(self, width, height, ratio=1):
        """The page's viewport in CSS pixels, and device pixels to each."""
        await self.browser.set_viewport(width, height, ratio)

    async def screenshot(self):
        """What the viewport shows, as PNG bytes."""
        return await self.browser.screenshot()

    async def canvas(self):
        """The canvas's pixels as RGB bytes, and its size."""
        answer = await self.evaluate('''(() => {
            const canvas = document.getElementById('field');
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const rgb = new Uint8Array(data.length / 4 * 3);
            for (let i = 0, j = 0; i < data.length; i += 4, j += 3) {
                rgb[j] = data[i]; rgb[j + 1] = data[i + 1]; rgb[j + 2] = data[i + 2];
            }
            let text = '';
            for (let i = 0; i < rgb.length; i += 0x8000)
                text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
            return {width: canvas.width, height: canvas.height, rgb: btoa(text)};
        })()''')
        return answer['width'], answer['height'], base64.b64decode(answer['rgb'])


class SiteInBrowser:
    """The site served from 127.0.0.1 and a fresh headless browser, started
    here and stopped by stop(); between the two, connect() gives the page
    to the running event loop and disconnect() ends that, as often as
    wanted."""

    def __init__(self, kind, site, downloads, environment=None, reduced_motion=False):
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(__file__), '..', 'web', 'serve.py'), site, '0'],
            stdout=subprocess.PIPE, text=True)
        self.browser = None
        try:
            self.url = self.server.stdout.readline().strip()
            self.browser = BROWSERS[kind](downloads, environment if environment is not None else dict(os.environ),
                                          reduced_motion)
        except BaseException:
            self.stop()
            raise

    async def connect(self):
        await self.browser.open()
        return Page(self.browser, self.url)

    async def disconnect(self):
        await self.browser.disconnect()

    def stop_server(self):
        """The site's server gone, as when the visitor is offline."""
        stop_process(self.server)

    def stop(self):
        if self.browser:
            self.browser.stop()
        stop_process(self.server)


@contextlib.asynccontextmanager
async def browser_with_page(kind, site, downloads, environment=None):
    """The site served from 127.0.0.1 and a fresh headless browser on it."""
    served = SiteInBrowser(kind, site, downloads, environment)
    try:
        yield await served.connect()
    finally:
        await served.disconnect()
        served.stop()


@contextlib.asynccontextmanager
async def served_page(site, kind='chromium', environment=None):
    """For the benchmarks: the site (a build folder or its site/) in a fresh
    headless browser, its downloads in a folder of their own; yields the
    page (its browser's process is page.browser.process, its downloads
    page.browser.downloads)."""
    if os.path.exists(os.path.join(site, 'site', 'index.html')):
        site = os.path.join(site, 'site')
    downloads = tempfile.mkdtemp(prefix='corvalen-bench-')
    try:
        async with browser_with_page(kind, site, downloads, environment) as page:
            yield page
    finally:
        shutil.rmtree(downloads, ignore_errors=True)


def process_tree(root):
    """The process `root` and all its descendants, as {pid: /proc/pid/stat's
    fields after the command}."""
    stats = {}
    for name in os.listdir('/proc'):
        text = read_if_there(f'/proc/{name}/stat') if name.isdigit() else ''
        if ')' in text:  # not a process that ended meanwhile
            stats[int(name)] = text.rsplit(')', 1)[1].split()
    parents = {pid: int(fields[1]) for pid, fields in stats.items()}
    tree = {}
    for pid, fields in stats.items():
        ancestor = pid
        while ancestor not in (root, 0, 1) and ancestor in parents:
            ancestor = parents[ancestor]
        if ancestor == root:
            tree[pid] = fields
    return tree
