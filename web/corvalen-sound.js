// The page's live sound: one run of it (Sound: an AudioContext, the
// worklet and the mixing mode's threads, the pictures they send) and the
// state machine that starts and stops runs as the page asks (SoundSwitch).
// Where the sound is mixed is the mixing mode's (corvalen-mixing.js).

import { pictureBytes as pictureBytesFor, pictureStep } from './corvalen-picture.js';
import { pageModule } from './corvalen-rules.js';
import { loadModule } from './corvalen-wasm.js';
import { kMixingModes } from './corvalen-mixing.js';

// How long the sound may take to start before the page gives up on it and
// says so (twice this with the worklet's first block), and how long a
// playing sound may go unheard before the page takes it for lost: longer,
// so that a busy machine's hiccup is not taken for a lost device.
const kSoundWaitMs = 1000;
const kSoundLostMs = 3000;
// How often a playing sound is looked at, and a starting one until its
// sound flows.
const kChecksPerSecond = 10;
const kFlowLookMs = 20;
const kGoesOnSilent = ' The picture goes on without sound.';

export const kNoWorklet = 'This browser has no AudioWorklet: Corvalen cannot play its sound here, only show the picture.';

export function hasAudioWorklet() {
    return typeof AudioWorkletNode === 'function' && typeof AudioContext === 'function';
}

// The browser cannot play the sound; the picture goes on without it.
export class CannotPlay extends Error {}

// A start called off by a later request.
class CalledOff extends Error {}

// A function that waits for a promise unless `signal` calls the wait off
// first (then it rejects with CalledOff): a start gives up at its next step
// when a later request replaces it.
function waiterFor(signal) {
    return (promise) => new Promise((resolve, reject) => {
        const off = () => reject(new CalledOff('called off'));
        if (signal.aborted)
            off();
        signal.addEventListener('abort', off);
        Promise.resolve(promise).then(resolve, reject).then(() => signal.removeEventListener('abort', off));
    });
}

function delay(milliseconds, value) {
    return new Promise((resolve) => setTimeout(() => resolve(value), milliseconds));
}

// One run of the sound. `state` is 'off', 'starting' or 'playing';
// 'playing' only while the worklet is heard from, so that the page never
// says it plays while nothing does. `events.lost(text)` hears a run that
// stopped by itself, `events.cannotMix()` a mix that falls behind.
// `events.quietBefore()` is what must be over before an audio context
// opens: Firefox ESR's page thread can stop answering for good when an
// audio context opens while WebCodecs is still telling the page what it
// can encode, so a start waits for the page's check of the video kinds.
class Sound {
    constructor(events) {
        this.events = events;
        this.context = null;
        this.node = null;
        this.mode = null; // the mixing mode of this run
        this.state = 'off';
        this.worklet = { fieldSteps: 0, load: 0 }; // the worklet's last word
        this.heardAt = 0;
        this.pictures = []; // from the mixer, oldest first, not yet shown
        this.shown = null; // the picture on the canvas
        this.watch = null;
        this.shortBlocks = []; // the worklet's short blocks at each check
        this.failure = null; // resolves to why a starting run failed
        this.fail = null;
        this.closed = Promise.resolve(); // the last run's context closed
        this.stepsPerSecond = 0;
    }

    // Starts a run of `count` particles from `seed` on the chosen mix, once
    // the last run's context is closed; rejects with CannotPlay (said on
    // the page), or with CalledOff once `signal` is aborted. Whatever it
    // made, stop() ends.
    async start({ count, seed, simd }, signal) {
        const until = waiterFor(signal);
        const { wasm, defined } = await until(pageModule());
        if (!hasAudioWorklet())
            throw new CannotPlay(kNoWorklet);
        await until(this.closed);
        await until(this.events.quietBefore());
        this.state = 'starting';
        this.failure = new Promise((resolve) => { this.fail = resolve; });
        const context = this.openContext(defined.sampleRate);
        this.stepsPerSecond = defined.sampleRate / defined.framesPerFieldStep;
        const Mode = kMixingModes.find((mode) => mode.available());
        this.mode = new Mode(this, defined);
        // Looked at while it starts too: a count that cannot be mixed is
        // said as soon as the mix shows it.
        this.shortBlocks = [];
        this.watch = setInterval(() => this.check(), 1000 / kChecksPerSecond);
        const module = await until(loadModule(simd));
        const pictureBytes = pictureBytesFor(wasm, count);
        let processorOptions;
        try {
            [processorOptions] = await until(Promise.all([
                this.mode.prepare({ module, count, seed, simd, pictureBytes, waitSteps: this.waitSteps() }, until),
                this.loadWorklet(context),
            ]));
        } catch (error) {
            throw error instanceof CalledOff || error instanceof CannotPlay ? error :
                new CannotPlay(error.message + kGoesOnSilent);
        }
        const heard = this.connectNode(processorOptions, pictureBytes);
        await this.awaitTheSound(heard, until);
        this.state = 'playing';
        this.heardAt = performance.now();
    }

    // The run's context, at the programs' sample rate.
    openContext(sampleRate) {
        const refused = 'This browser refused to play at ' + sampleRate + ' Hz';
        const cannotSound = ', so Corvalen cannot sound as it should here: the picture goes on without sound.';
        try {
            this.context = new AudioContext({ sampleRate, latencyHint: 'playback' });
        } catch (error) {
            throw new CannotPlay(refused + cannotSound);
        }
        if (this.context.sampleRate !== sampleRate)
            throw new CannotPlay(refused + ' (it offers ' + this.context.sampleRate + ' Hz)' + cannotSound);
        return this.context;
    }

    // The worklet's node, lent its picture buffers and connected; returns
    // the promise of its first word: a picture or a sign of life once the
    // sound runs (true), or the reason it cannot (a string).
    connectNode(processorOptions, pictureBytes) {
        const node = new AudioWorkletNode(this.context, 'corvalen', {
            numberOfInputs: 0,
            numberOfOutputs: 1,
            outputChannelCount: [2],
            processorOptions,
        });
        this.node = node;
        this.mode.attach(node);
        node.onprocessorerror = () => this.lost('The sound stopped: its worklet failed.');
        const heard = new Promise((resolve) => {
            node.port.onmessage = (event) => {
                if (event.data.type === 'error')
                    resolve(event.data.message);
                else if (this.fromWorklet(event.data))
                    resolve(true);
            };
        });
        for (let i = 0; i < this.mode.picturesToLend(); ++i)
            this.lend(new ArrayBuffer(pictureBytes));
        node.connect(this.context.destination);
        this.context.resume().catch(() => {});
        return heard;
    }

    // Waits for the worklet's first word, then for the sound to flow (the
    // mix far enough ahead) or to show that it cannot be mixed in time.
    async awaitTheSound(heard, until) {
        let word = await until(Promise.race([heard, this.failure, delay(2 * kSoundWaitMs, false)]));
        // A context that runs while its worklet is not heard from yet is a
        // busy machine's: it gets as long as a playing sound may go unheard.
        if (word === false && this.context.state === 'running')
            word = await until(Promise.race([heard, this.failure, delay(kSoundLostMs, false)]));
        if (typeof word === 'string')
            throw new CannotPlay(word + kGoesOnSilent);
        this.node.port.onmessage = (event) => {
            if (event.data.type === 'error')
                this.lost(event.data.message);
            else
                this.fromWorklet(event.data);
        };
        const state = this.context.state;
        if (!word || state !== 'running') {
            throw new CannotPlay('No sound: the browser did not start the sound output (state "' + state +
                                 '"). Is there a sound device, and may this page play sound?' + kGoesOnSilent);
        }
        while (!this.mode.flows() && !this.fallsBehind()) {
            const failure = await until(Promise.race([this.failure, delay(kFlowLookMs, null)]));
            if (failure !== null)
                throw new CannotPlay(failure + kGoesOnSilent);
        }
    }

    // The worklet, a module that imports what it uses: a browser may take
    // a while to start the worklet's thread.
    async loadWorklet(context) {
        try {
            await context.audioWorklet.addModule(new URL('corvalen-worklet.js', import.meta.url));
        } catch (error) {
            throw new CannotPlay('The sound could not start: the browser did not load its audio worklet.' +
                                 kGoesOnSilent);
        }
    }

    // The sound stopped by itself (or failed while starting), for the
    // reason `text`.
    lost(text) {
        if (this.state === 'starting')
            this.fail(text);
        else if (this.state === 'playing')
            this.events.lost(text + kGoesOnSilent);
    }

    // A message of the worklet; true when it shows that the sound runs.
    fromWorklet(message) {
        if (message.type === 'picture')
            this.pictures.push(message.buffer);
        if (message.type !== 'picture' && message.type !== 'alive')
            return false;
        this.worklet = { fieldSteps: message.fieldStep, load: message.load };
        if (!this.context || this.context.state !== 'running')
            return false;
        this.heardAt = performance.now();
        return true;
    }

    // A message of the mixing mode's own threads: pictures and failures.
    fromMixer(message) {
        if (message.type === 'picture')
            this.pictures.push(message.buffer);
        else if (message.type === 'error')
            this.lost(message.message);
    }

    // A context that stops running, or a worklet no longer heard from, for
    // more than kSoundLostMs: the sound is gone, and the page says so. A mix
    // that falls behind the sound is said too, from the start.
    check() {
        if (this.state === 'playing' && performance.now() - this.heardAt > kSoundLostMs)
            this.lost('The sound stopped: the browser no longer plays it (state "' + this.context.state + '").');
        this.shortBlocks.push(this.mode.underruns());
        if (this.shortBlocks.length > kChecksPerSecond + 1)
            this.shortBlocks.shift();
        if (this.fallsBehind())
            this.events.cannotMix();
    }

    // Whether the mix falls behind the sound.
    fallsBehind() {
        return this.mode.breaksUp(this.shortBlocks, this.worklet);
    }

    lend(buffer) {
        if (this.mode)
            this.mode.lend(buffer);
    }

    // The seconds from the audio thread's taking a field step to its sound
    // reaching the ear, as the browser reports them: the output's latency
    // and the context's own (for Bluetooth headphones, a good part of a
    // second). 0 where it reports none.
    outputDelay() {
        if (!this.context || this.state === 'off')
            return 0;
        return [this.context.outputLatency, this.context.baseLatency]
            .filter((seconds) => Number.isFinite(seconds) && seconds > 0)
            .reduce((sum, seconds) => sum + seconds, 0);
    }

    // The field steps a picture waits after the audio thread's step, so
    // that it shows what is heard. Followed as the browser's figure
    // changes; the pictures lent to the mixer are counted for the wait at
    // the start.
    waitSteps() {
        return Math.round(this.outputDelay() * this.stepsPerSecond);
    }

    // The picture to show: the newest whose sound is heard now; the ones it
    // replaces go back to the mixer.
    current() {
        let due = 0;
        const heard = this.heardSteps() - this.waitSteps();
        while (due < this.pictures.length && pictureStep(this.pictures[due]) <= heard)
            ++due;
        if (due > 0) {
            const replaced = this.pictures.splice(0, due);
            if (this.shown)
                this.lend(this.shown);
            this.shown = replaced.pop();
            for (const buffer of replaced)
                this.lend(buffer);
        }
        return this.shown;
    }

    // How far the sound got, how much of real time its mixing takes (per
    // mille) and the blocks the worklet found short, while a run is on.
    heardSteps() {
        return this.mode ? this.mode.heardSteps(this.worklet) : 0;
    }

    mixLoad() {
        return this.mode ? this.mode.mixLoad(this.worklet) : 0;
    }

    underruns() {
        return this.mode ? this.mode.underruns() : 0;
    }

    mixer() {
        return this.mode ? this.mode.constructor.kName : 'none';
    }

    // Ends whatever the run made at once: nothing plays once it returns. Its
    // context closes meanwhile (a browser may take a second over one that
    // is still starting), and the next run waits for that.
    stop() {
        clearInterval(this.watch);
        this.watch = null;
        this.state = 'off';
        this.worklet = { fieldSteps: 0, load: 0 };
        this.pictures = [];
        this.shown = null;
        if (this.mode)
            this.mode.stop();
        this.mode = null;
        const context = this.context;
        if (this.node) {
            this.node.port.onmessage = null;
            this.node.onprocessorerror = null;
            this.node.port.postMessage({ type: 'stop' });
            this.node.disconnect();
            this.node = null;
        }
        this.context = null;
        if (context && context.state !== 'closed')
            this.closed = context.close().catch(() => {});
    }
}

// The page's sound as one state machine: what was last asked for
// (`wanted`: null for silence, or a run, {count, seed, simd}, each Start a
// run of its own) against what is (`actual`: 'off', 'starting' or
// 'playing', and `playing`, the run that plays). A request changes the
// wanted state at once and calls off a start it replaces at the start's
// next step; one driver moves the actual state towards the wanted one, one
// transition at a time. A stop is immediate; a start first waits for the
// last context to be closed. So any sequence of requests ends in the state
// of the last one, with at most one audio context at any time.
//
// The listener hears changed() at every change of the actual state;
// failed(error) when a start fails and lost(text) when the run playing
// stopped by itself, each just before the change to 'off' (the run is then
// no longer wanted); and cannotMix() while the run wanted, playing or on
// its way, cannot be mixed in real time. `quietBefore()` gives what every
// start waits for before it opens its audio context (see Sound).
export class SoundSwitch {
    constructor(listener, quietBefore = () => null) {
        this.listener = listener;
        this.sound = new Sound({ lost: (text) => this.lost(text), cannotMix: () => this.cannotMix(), quietBefore });
        this.wanted = null;
        this.actual = 'off';
        this.playing = null;
        this.starting = null; // {run, controller} of the start under way
        this.driving = null; // the driver, while it runs
    }

    // Asks for `run` (null: silence); resolves once the actual state is the
    // wanted one, or a later request took over.
    want(run) {
        this.wanted = run;
        if (this.starting !== null && this.starting.run !== run)
            this.starting.controller.abort();
        if (this.driving === null)
            this.driving = this.drive();
        return this.driving;
    }

    settled() {
        return this.wanted === null ? this.actual === 'off' : this.actual === 'playing' && this.playing === this.wanted;
    }

    // Whether a transition is under way.
    busy() {
        return this.driving !== null;
    }

    async drive() {
        await null; // so that `driving` is set before it can end
        try {
            while (!this.settled()) {
                if (this.actual === 'off')
                    await this.startRun(this.wanted);
                else
                    this.stopRun();
            }
        } finally {
            this.driving = null;
        }
    }

    setActual(actual) {
        this.actual = actual;
        this.listener.changed();
    }

    async startRun(run) {
        const controller = new AbortController();
        this.starting = { run, controller };
        this.setActual('starting');
        try {
            await this.sound.start(run, controller.signal);
            this.starting = null;
            this.playing = run;
            this.setActual('playing');
        } catch (error) {
            this.starting = null;
            this.sound.stop();
            if (!(error instanceof CalledOff) && this.wanted === run) {
                this.wanted = null;
                this.listener.failed(error);
            }
            this.setActual('off');
        }
    }

    stopRun() {
        this.sound.stop();
        this.playing = null;
        this.setActual('off');
    }

    lost(text) {
        if (this.actual !== 'playing' || this.wanted !== this.playing)
            return; // a later request decides
        this.wanted = null;
        this.listener.lost(text);
        this.want(null);
    }

    // Said of the run wanted, playing or on its way.
    cannotMix() {
        const run = this.actual === 'playing' ? this.playing : this.starting && this.starting.run;
        if (run && run === this.wanted)
            this.listener.cannotMix();
    }
}
