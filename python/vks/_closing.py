"""What the objects that own a device handle share: close() when a with
block ends and when the object is collected."""


class Closing:
    def close(self) -> None:
        raise NotImplementedError

    def __exit__(self, *_) -> None:
        self.close()

    def __del__(self):
        # Collection may run at interpreter exit, when the library is gone.
        try:
            self.close()
        except Exception:
            pass
