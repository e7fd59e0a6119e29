"""The end of a batch: how many files were done, skipped and failed (with
the reasons), pages and megapixels per second."""


class BatchSummary:
    def __init__(self):
        self.done = []
        self.skipped = []
        self.failed = []  # (input, reason)
        self.warnings = []  # (input, text)
        self.pages = 0
        self.pixels = 0
        self.partials_removed = 0

    def add(self, result):
        status = result["status"]
        if status == "failed":
            self.failed.append((result["input"], result["reason"]))
            return
        (self.done if status == "done" else self.skipped).append(result["input"])
        self.warnings += [(result["input"], text) for text in result.get("warnings", [])]
        if status == "done":
            self.pages += result["pages"]
            self.pixels += result["pixels"]

    def add_failure(self, path, reason):
        self.failed.append((path, reason))

    def text(self, seconds):
        rate = self.pixels / 1e6 / seconds if seconds > 0 else 0.0
        lines = ["%d done, %d skipped, %d failed; %d pages, %.1f megapixels in %.1f s: %.1f Mpx/s, %.0f pages/min"
                 % (len(self.done), len(self.skipped), len(self.failed), self.pages, self.pixels / 1e6, seconds,
                    rate, self.pages * 60.0 / seconds if seconds > 0 else 0.0)]
        if self.partials_removed:
            lines.append("removed %d temporary file(s) of workers that died mid-file" % self.partials_removed)
        lines += ["warning: %s: %s" % item for item in self.warnings]
        lines += ["failed: %s: %s" % item for item in sorted(self.failed)]
        return "\n".join(lines)
