"""Runs one of the module's Python 2.7 test files in the 32-bit or 64-bit
Windows Python under Wine of that width (scripts/wine.sh win32 or win64),
against the platform's own WinHTTP:

    python3 run_windows.py win32|win64 PREFIX PYTHON_DIR BACKEND_DIR MODULE_DIR PYDEPS_DIR
        TEST.py [ARGS...]

The Windows Python has no sockets, so this process serves the proxy
configuration scripts the tests ask for, on 127.0.0.1, and tells the test where
through WINPROXY_SCRIPT_SERVER. One script is slow: it is answered only once
the test drops a file named `release` into WINPROXY_SIGNAL_DIR (the test
learns that the download is under way from a file `requested` there), or
after a long wait, and the answer says which of the two it was.
The exit code is the test's."""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

SCRIPT_TYPE = "application/x-ns-proxy-autoconfig"
SLOW_WAIT_SECONDS = 60


def pac(answer_expression):
    return "function FindProxyForURL(url, host) { return %s; }\n" % answer_expression


SCRIPTS = {
    "/proxy.pac": pac('"PROXY script-proxy.example:3128"'),
    "/direct.pac": pac('"DIRECT"'),
    "/list.pac": pac('"PROXY first.example:8080; PROXY second.example:8081; DIRECT"'),
    "/by-host.pac": pac('host == "intranet.example" ? "DIRECT" : "PROXY outside.example:80"'),
}


def windows_path(path):
    """The path as the Windows program sees it, through Wine's Z: drive."""
    return "Z:" + os.path.abspath(path)


class ScriptHandler(http.server.BaseHTTPRequestHandler):
    signal_dir = None

    def do_GET(self):
        if self.path == "/slow.pac":
            body = pac('"PROXY %s.example:1"' % self.slow_answer())
        elif self.path in SCRIPTS:
            body = SCRIPTS[self.path]
        else:
            self.send_error(404)
            return
        data = body.encode("ascii")
        self.send_response(200)
        self.send_header("Content-Type", SCRIPT_TYPE)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def slow_answer(self):
        open(os.path.join(self.signal_dir, "requested"), "w").close()
        release = os.path.join(self.signal_dir, "release")
        deadline = time.monotonic() + SLOW_WAIT_SECONDS
        while time.monotonic() < deadline:
            if os.path.exists(release):
                return "released"
            time.sleep(0.01)
        return "timedout"

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) < 8 or sys.argv[1] not in ("win32", "win64"):
        sys.exit(__doc__)
    arch, prefix, python_dir, backend_dir, module_dir, pydeps_dir, test_file = sys.argv[1:8]
    wine = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                        "wine.sh")
    with tempfile.TemporaryDirectory(prefix="winproxy-windows-") as signal_dir:
        ScriptHandler.signal_dir = signal_dir
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ScriptHandler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        environment = dict(os.environ)
        for name in ["http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                     "NO_PROXY", "all_proxy", "ALL_PROXY"]:
            environment.pop(name, None)
        environment.update({
            "WINPROXY_MODULE_DIR": windows_path(module_dir),
            "WINPROXY_BACKEND_DIR": windows_path(backend_dir),
            "WINPROXY_PYDEPS_DIR": windows_path(pydeps_dir),
            "WINPROXY_SCRIPT_SERVER": "http://127.0.0.1:%d" % server.server_address[1],
            "WINPROXY_SIGNAL_DIR": windows_path(signal_dir),
            "PYTHONDONTWRITEBYTECODE": "1",
        })
        command = [wine, arch, "run", prefix, os.path.join(os.path.abspath(python_dir), "python.exe"),
                   windows_path(test_file)] + sys.argv[8:]
        status = subprocess.call(command, env=environment)
        server.shutdown()
    sys.exit(status)


if __name__ == "__main__":
    main()
