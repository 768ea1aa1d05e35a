"""The web server: the page, its websocket, and the control requests.

Every request must name this server in its Host header (a page of another
site that a name resolves to here gets nothing). The page, the websocket and
the control calls need the run's token; the websocket and the control calls
also need the Origin of this server's own page, so that another page open in
the same browser can neither watch nor drive the scanner. Control calls are
JSON posts; the data go out as binary frames (see frames.py), the status as
JSON text messages."""

import asyncio
import hmac
import json
import os

from aiohttp import WSMsgType, web

from . import checks
from .errors import BadRequest, Refused

STATIC_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")
STATIC_FILES = {"live.js": "application/javascript", "live.css": "text/css"}
MAX_BODY = 4096
CONTROL_DEADLINE_S = 30
TOKEN_HEADER = "X-VKS-Token"
SECURITY_HEADERS = {
    "Cache-Control": "no-store",
    "Referrer-Policy": "no-referrer",
    "X-Content-Type-Options": "nosniff",
    "X-Frame-Options": "DENY",
    "Content-Security-Policy": "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                               "img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
}


def _error(status, text):
    return web.json_response({"error": text}, status=status, headers=SECURITY_HEADERS)


class Client:
    """One open page: only the newest frame and status wait for it, so a
    slow browser gets fewer frames instead of a growing queue."""

    def __init__(self, socket):
        self.socket = socket
        self.frame = None
        self.status = None
        self.wake = asyncio.Event()

    def offer(self, frame=None, status=None):
        if frame is not None:
            self.frame = frame
        if status is not None:
            self.status = status
        self.wake.set()

    async def send(self):
        while not self.socket.closed:
            await self.wake.wait()
            self.wake.clear()
            status, self.status = self.status, None
            frame, self.frame = self.frame, None
            if status is not None:
                await self.socket.send_str(status)
            if frame is not None:
                await self.socket.send_bytes(frame)


class LiveServer:
    def __init__(self, acquisition, token, hosts, record_dir):
        """hosts: the Host header values this server answers to."""
        self.acquisition = acquisition
        self.token = token
        self.hosts = set(hosts)
        self.record_dir = record_dir
        self.clients = set()
        self.loop = None
        self.app = web.Application(middlewares=[self._guard], client_max_size=MAX_BODY)
        self.app.add_routes([
            web.get("/", self._page),
            web.get("/static/{name}", self._static),
            web.get("/ws", self._websocket),
            web.get("/api/status", self._status),
            web.post("/api/settings", self._settings),
            web.post("/api/recording", self._recording),
        ])

    # ---- called on the acquisition thread ----
    def publish_frame(self, frame):
        if self.loop is not None:
            self.loop.call_soon_threadsafe(self._offer, frame, None)

    def publish_status(self, status):
        if self.loop is not None:
            self.loop.call_soon_threadsafe(self._offer, None, json.dumps(status))

    def _offer(self, frame, status):
        for client in self.clients:
            client.offer(frame, status)

    # ---- safety ----
    def _token_given(self, request):
        given = request.query.get("token") or request.headers.get(TOKEN_HEADER) or ""
        return hmac.compare_digest(given.encode("utf-8", "replace"), self.token.encode())

    @web.middleware
    async def _guard(self, request, handler):
        host = request.headers.get("Host", "")
        if host not in self.hosts:
            return _error(403, "this server does not answer to Host %r" % host[:100])
        if not request.path.startswith("/static/"):
            if not self._token_given(request):
                return _error(403, "the token of this run is missing or wrong: open the URL vks-live printed")
            origin = request.headers.get("Origin")
            needs_origin = request.method != "GET" or request.path == "/ws"
            if (needs_origin or origin is not None) and origin != "http://" + host:
                return _error(403, "requests from another page (Origin %r) are refused" % (origin or "")[:100])
        try:
            response = await handler(request)
        except web.HTTPException as error:
            return _error(error.status, error.reason)
        if not isinstance(response, web.WebSocketResponse):
            response.headers.update(SECURITY_HEADERS)
        return response

    # ---- handlers ----
    async def _page(self, request):
        return web.FileResponse(os.path.join(STATIC_DIR, "index.html"),
                                headers={"Content-Type": "text/html; charset=utf-8"})

    async def _static(self, request):
        name = request.match_info["name"]
        if name not in STATIC_FILES:
            return _error(404, "no such file")
        return web.FileResponse(os.path.join(STATIC_DIR, name), headers={"Content-Type": STATIC_FILES[name]})

    async def _status(self, request):
        return web.json_response(self.acquisition.status())

    async def _websocket(self, request):
        socket = web.WebSocketResponse(heartbeat=10, max_msg_size=MAX_BODY)
        await socket.prepare(request)
        client = Client(socket)
        self.clients.add(client)
        client.offer(status=json.dumps(self.acquisition.status()))
        sender = asyncio.ensure_future(client.send())
        try:
            async for message in socket:
                # The page sends nothing but pings; anything else closes it.
                if message.type != WSMsgType.TEXT or message.data != "ping":
                    break
        finally:
            self.clients.discard(client)
            sender.cancel()
            await socket.close()
        return socket

    async def _body(self, request):
        if request.content_type != "application/json":
            raise BadRequest("a control request is JSON (Content-Type application/json)")
        try:
            return json.loads(await request.text())
        except ValueError as error:
            raise BadRequest("the request is not valid JSON: %s" % error) from error

    async def _control(self, request, prepare):
        """Checks the request with prepare(body) -> (operation, arguments)
        and runs it on the acquisition thread."""
        try:
            operation, arguments = prepare(await self._body(request))
            future = self.acquisition.submit(operation, *arguments)
            result = await asyncio.wait_for(asyncio.wrap_future(future), CONTROL_DEADLINE_S)
        except BadRequest as error:
            return _error(400, str(error))
        except Refused as error:
            return _error(409, str(error))
        except asyncio.TimeoutError:
            return _error(504, "the scanner did not answer in time")
        return web.json_response(result)

    async def _settings(self, request):
        return await self._control(request, lambda body: ("settings", (checks.settings(body),)))

    def _prepare_recording(self, body):
        if not isinstance(body, dict) or body.get("action") not in ("start", "stop"):
            raise BadRequest('a recording request is {"action": "start", "name": ...} or {"action": "stop"}')
        if body["action"] == "stop":
            if set(body) != {"action"}:
                raise BadRequest("a stop request has no other field")
            return "record_stop", ()
        if set(body) != {"action", "name"}:
            raise BadRequest("a start request has the fields action and name only")
        path, file_type = checks.recording_path(self.record_dir, body["name"])
        return "record_start", (path, file_type, body["name"])

    async def _recording(self, request):
        return await self._control(request, self._prepare_recording)
