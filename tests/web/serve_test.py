"""`scripts/web --serve`'s server as a user meets it: it prints the address
once the port is bound, serves the site with the types a browser needs,
refuses a bad or taken port in one line and stops quietly on Ctrl-C.

    serve_test.py SITE_DIR
"""

import os
import signal
import socket
import subprocess
import sys
import unittest
import urllib.request

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "simulator", "web",
                      "serve_site.py")
SITE = None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def serve(port):
    return subprocess.Popen([sys.executable, SERVER, SITE, str(port)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            encoding="utf-8")


class ServeTest(unittest.TestCase):
    def test_serves_the_site_refuses_a_taken_port_and_stops_on_ctrl_c(self):
        port = free_port()
        server = serve(port)
        try:
            self.assertEqual(server.stdout.readline(), "Open http://127.0.0.1:%d/ (Ctrl-C stops the server)\n" % port)
            for name, kind in [("", "text/html"), ("page.js", "text/javascript"),
                               ("playlimit-sim.wasm", "application/wasm")]:
                with urllib.request.urlopen("http://127.0.0.1:%d/%s" % (port, name), timeout=10) as answer:
                    self.assertEqual(answer.headers.get_content_type(), kind, name)
                    with open(os.path.join(SITE, name or "index.html"), "rb") as file:
                        self.assertEqual(answer.read(), file.read(), name)

            second = subprocess.run([sys.executable, SERVER, SITE, str(port)], capture_output=True, encoding="utf-8",
                                    timeout=30)
            self.assertEqual(second.returncode, 1)
            self.assertEqual(second.stdout, "")
            self.assertRegex(second.stderr, r"^scripts/web: cannot serve on 127\.0\.0\.1:%d: [^\n]+\n$" % port)
        finally:
            server.send_signal(signal.SIGINT)
            _, errors = server.communicate(timeout=30)
        self.assertEqual(server.returncode, 0)
        self.assertEqual(errors, "")

    def test_a_port_that_is_not_one_is_refused_in_one_line(self):
        for port in ["", "abc", "0", "080", "65536", "8000\n\x1b[31m", "-1"]:
            with self.subTest(port=port):
                run = subprocess.run([sys.executable, SERVER, SITE, port], capture_output=True, encoding="utf-8",
                                     timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn("PORT is a port number from 1 to 65535", run.stderr)
                self.assertNotIn("\x1b", run.stderr)


if __name__ == "__main__":
    SITE = sys.argv.pop(1)
    unittest.main()
