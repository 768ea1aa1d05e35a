"""What a control request can fail with: the request itself was bad (nothing
was tried), or the scanner or the state of the live view refused it."""


class BadRequest(ValueError):
    """The request is malformed or a value is out of range; nothing changed."""


class Refused(RuntimeError):
    """The request was sound but could not be carried out (the scanner's own
    error, no scanner connected, a recording in the way); nothing changed."""
