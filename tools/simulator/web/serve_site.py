"""Serves the web page's folder on 127.0.0.1 until Ctrl-C, printing the
address to open once the port is bound.

    serve_site.py SITE_DIR PORT

A port that is not a number from 1 to 65535, or one that cannot be bound
(taken by another server, say), is one line on standard error and exit
status 2 or 1.
"""

import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from generator_files import excerpt  # noqa: E402
from site_server import SiteServer  # noqa: E402

PROGRAM = "scripts/web"


def main(argv):
    if len(argv) != 3:
        print("usage: serve_site.py SITE_DIR PORT", file=sys.stderr)
        return 2
    site, port = argv[1], argv[2]
    if not (port.isascii() and port.isdigit() and not port.startswith("0") and int(port) <= 65535):
        print("%s: PORT is a port number from 1 to 65535, not '%s'" % (PROGRAM, excerpt(port)), file=sys.stderr)
        return 2
    try:
        server = SiteServer(site, int(port))
    except OSError as error:
        print("%s: cannot serve on 127.0.0.1:%s: %s" % (PROGRAM, port, error.strerror or error), file=sys.stderr)
        return 1
    with server:
        print("Open %s (Ctrl-C stops the server)" % server.url, flush=True)
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
