"""vks-live: a scanner's profiles, live in the browser.

One acquisition thread owns the scanner (or plays a recording back) and
builds a binary frame for the page at a fixed rate; an aiohttp server on the
loopback address serves the page, pushes frames and status to every open
page over a websocket and takes the page's control requests, which the
acquisition thread carries out one after the other."""

from .command import main  # noqa: F401
