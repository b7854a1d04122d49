// Files made piece by piece, for the page's saves (corvalen-api.js) and the
// video worker: the browser keeps a large Blob made from a stream in a file
// of its own rather than in memory, and no piece need be larger than the
// engine allows an array to be. Used on the page and in workers.

// A file as a Blob of type `type`, made from its pieces as they come (an
// async iterable of byte arrays). Pieces that fail end the stream quietly
// (a stream's error would be logged on the console) and the failure is
// thrown here.
export async function blobOfPieces(pieces, type) {
    const iterator = pieces[Symbol.asyncIterator]();
    let failure = null;
    const stream = new ReadableStream({
        async pull(controller) {
            try {
                const { value, done } = await iterator.next();
                if (done)
                    controller.close();
                else
                    controller.enqueue(value);
            } catch (error) {
                failure = error;
                controller.close();
            }
        },
        cancel() {
            return iterator.return();
        },
    });
    const blob = await new Response(stream, { headers: { 'Content-Type': type } }).blob();
    if (failure !== null)
        throw failure;
    return blob;
}

// A file written as a muxer writes one: `writable` takes writes of bytes at
// positions ({data, position}), nearly all at the file's end as it grows,
// a few back over bytes already written once sizes and indexes are known.
// The growing file goes into a Blob made from pieces as they come (a writer
// waits while the Blob has not taken the last yet); the writes back are kept
// aside, small, and laid over it at the end, so that the file is never
// whole in memory.
export class FileOfWrites {
    constructor(type) {
        this.type = type;
        this.end = 0;
        this.over = []; // writes back, in the order they came
        const pipe = new TransformStream();
        this.appender = pipe.writable.getWriter();
        this.growing = blobOfPieces(pipe.readable, type);
        this.writable = new WritableStream({ write: ({ data, position }) => this.write(data, position) });
    }

    async write(data, position) {
        if (position < this.end) {
            const inside = Math.min(data.length, this.end - position);
            this.over.push({ position, data: data.slice(0, inside) });
            data = data.subarray(inside);
            position += inside;
        }
        if (data.length === 0)
            return;
        if (position > this.end)
            await this.append(new Uint8Array(position - this.end));
        await this.append(data.slice());
    }

    async append(bytes) {
        await this.appender.write(bytes);
        this.end += bytes.length;
    }

    // The whole file, once the muxer is done with it.
    async blob() {
        await this.appender.close();
        return FileOfWrites.laidOver(await this.growing, this.over, this.type);
    }

    // Ends the file unfinished: nothing is kept.
    discard() {
        this.appender.close().catch(() => {});
        this.growing.catch(() => {});
    }

    // `blob` with the writes `over` laid over it, each over those before
    // it: slices of the Blob and the writes' bytes, one Blob again, the
    // browser copying nothing.
    static laidOver(blob, over, type) {
        let pieces = []; // disjoint, in no order
        for (const write of over) {
            const start = write.position;
            const end = start + write.data.length;
            const kept = [];
            for (const piece of pieces) {
                const pieceEnd = piece.position + piece.data.length;
                if (pieceEnd <= start || piece.position >= end) {
                    kept.push(piece);
                    continue;
                }
                if (piece.position < start)
                    kept.push({ position: piece.position, data: piece.data.subarray(0, start - piece.position) });
                if (pieceEnd > end)
                    kept.push({ position: end, data: piece.data.subarray(end - piece.position) });
            }
            kept.push(write);
            pieces = kept;
        }
        pieces.sort((a, b) => a.position - b.position);
        const parts = [];
        let at = 0;
        for (const piece of pieces) {
            parts.push(blob.slice(at, piece.position), piece.data);
            at = piece.position + piece.data.length;
        }
        parts.push(blob.slice(at));
        return new Blob(parts, { type });
    }
}
