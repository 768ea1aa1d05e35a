"""vks-live as a process for the tests: started on a free loopback port
against the simulator the test made active, with the URL it prints taken
apart; plain HTTP requests with any headers."""

import http.client
import json
import re
import signal
import subprocess
import time
import urllib.parse

from conftest import read_output, tool

START_DEADLINE_S = 20
STOP_DEADLINE_S = 20
WAIT_DEADLINE_S = 30


class Live:
    def __init__(self, *options, record_dir):
        self.record_dir = str(record_dir)
        self.process = subprocess.Popen(tool("vks-live") + ["--record-dir", self.record_dir, *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self._first_line()
        match = re.search(r"open (http://127\.0\.0\.1:(\d+)/\?token=([A-Za-z0-9_-]+))$", line)
        if not match:
            self.stop()
            raise AssertionError("vks-live printed %r; stderr: %s" % (line, self.stderr))
        self.url, self.port, self.token = match.group(1), int(match.group(2)), match.group(3)
        self.origin = "http://127.0.0.1:%d" % self.port
        self.stderr = ""

    def _first_line(self):
        output = read_output(self.process.stdout, lambda text: b"\n" in text, START_DEADLINE_S)
        return output.decode(errors="replace").strip()

    def request(self, method, path, body=None, headers=None, token=True, origin=True, host=None):
        """(status, decoded JSON or text) of one request; token and origin
        True send this run's, a string sends that, None leaves it out."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT_DEADLINE_S)
        sent = {"Host": host or "127.0.0.1:%d" % self.port}
        if token is not None:
            sent["X-VKS-Token"] = self.token if token is True else token
        if origin is not None:
            sent["Origin"] = self.origin if origin is True else origin
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for name, value in sent.items():
            connection.putheader(name, value)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data)
        response = connection.getresponse()
        text = response.read().decode(errors="replace")
        connection.close()
        try:
            return response.status, json.loads(text)
        except ValueError:
            return response.status, text

    def status(self):
        code, answer = self.request("GET", "/api/status", origin=None)
        assert code == 200, answer
        return answer

    def post(self, path, body):
        return self.request("POST", path, body)

    def wait_for(self, predicate, what):
        """The status once predicate(status) holds."""
        deadline = time.monotonic() + WAIT_DEADLINE_S
        while time.monotonic() < deadline:
            status = self.status()
            if predicate(status):
                return status
            time.sleep(0.1)
        raise AssertionError("vks-live never showed %s; last status %r" % (what, status))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            _, err = self.process.communicate(timeout=STOP_DEADLINE_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
        self.stderr = err.decode(errors="replace")
        return self.process.returncode


def query(url, **values):
    parts = urllib.parse.urlsplit(url)
    return urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(values)))
