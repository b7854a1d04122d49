// How often a worker that makes a file (a render, a video) tells the page
// how far it got.

const kProgressMs = 200;

export class Progress {
    constructor() {
        this.reported = Date.now();
    }

    // Whether it is time to report again; if so, the time starts anew.
    due() {
        const now = Date.now();
        if (now - this.reported < kProgressMs)
            return false;
        this.reported = now;
        return true;
    }
}
