"""The web page's folder served over HTTP on 127.0.0.1, in a thread: for
`scripts/web --serve`, the page's tests and its benchmark alike, so that
what the tests see is what a user is served."""

import functools
import http.server
import threading


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    # The types the page needs whatever the system's MIME table holds: a
    # browser compiles WebAssembly as it streams in only when it is served
    # as application/wasm.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class SiteServer:
    """`folder` served on 127.0.0.1 at `port` (0: a free one) until the
    `with` block ends. Binding fails with OSError at once, not later."""

    def __init__(self, folder, port=0):
        handler = functools.partial(_QuietHandler, directory=folder)
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        self.url = "http://127.0.0.1:%d/" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
