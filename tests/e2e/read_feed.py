"""Reads a feed with feedparser and prints what a feed reader would see.

Output, one line each: "bozo <0|1> <exception>", "entries <n>", then per
entry "<title>\t<link>\t<published as UTC YYYY-MM-DD HH:MM:SS or ->".
"""
import sys
import time

import feedparser


def main(path):
    parsed = feedparser.parse(path)
    exception = parsed.get("bozo_exception", "")
    print(f"bozo {int(bool(parsed.bozo))} {exception}".rstrip())
    print(f"channel {parsed.feed.get('title', '')}\t{parsed.feed.get('link', '')}")
    print(f"entries {len(parsed.entries)}")
    for entry in parsed.entries:
        published = entry.get("published_parsed")
        when = time.strftime("%Y-%m-%d %H:%M:%S", published) if published else "-"
        print(f"{entry.get('title', '')}\t{entry.get('link', '')}\t{when}")


if __name__ == "__main__":
    main(sys.argv[1])
