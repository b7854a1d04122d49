"""Serves a folder (the built web edition) on 127.0.0.1 with the right type
for .wasm and .js, so that browsers compile the modules as they stream in,
and cross-origin isolated, so that the page's mix worker and its audio
worklet may share memory (without it the worklet mixes by itself).

usage: serve.py FOLDER PORT  (PORT 0: any free port, printed on the first line)
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        '.wasm': 'application/wasm',
        '.js': 'text/javascript',
        '.css': 'text/css',
        '.html': 'text/html',
    }

    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port),
                                             functools.partial(Handler, directory=folder))
    print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
