#!/usr/bin/env python3
"""Says whether a feed pelmora-rss wrote is worth publishing.

    check-feed.py FEED LOG

LOG holds what the program printed while writing FEED. Prints one reason a
line, naming the item, and ends with status 1 when the program printed any
message, an item has no pubDate, two items share a link or a link is the
site's base address alone, the feed is not well-formed XML (xmllint) or a
feed reader finds it malformed (feedparser), or it holds no item at all;
status 0 and nothing printed otherwise.
"""
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import feedparser

CHANNEL_PATH = "/pelmora/"


def named(position, item):
    title = item.findtext("title") or ""
    return f"item {position} ({repr(title) if title else 'no title'}, {item.findtext('link') or 'no link'})"


def item_reasons(root):
    channel_link = root.findtext("channel/link") or ""
    base = channel_link.removesuffix(CHANNEL_PATH)
    items = root.findall("channel/item")
    if not items:
        yield "the feed holds no item"
    first_with_link = {}
    for position, item in enumerate(items, 1):
        link = item.findtext("link") or ""
        if item.find("pubDate") is None:
            yield f"{named(position, item)} has no pubDate"
        if link in (base, base + "/"):
            yield f"{named(position, item)} links to the base address alone"
        elif link in first_with_link:
            earlier = first_with_link[link]
            yield f"{named(position, item)} has the link of {named(earlier, items[earlier - 1])}"
        else:
            first_with_link[link] = position


def reasons(feed, log):
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            yield f"the program reported: {line}"
    lint = subprocess.run(["xmllint", "--noout", feed], capture_output=True, text=True,
                          errors="replace")
    if lint.returncode != 0:
        first = (lint.stderr.strip().splitlines() or [f"status {lint.returncode}"])[0]
        yield f"the feed is not well-formed XML: {first}"
        return
    parsed = feedparser.parse(feed)
    if parsed.bozo:
        yield f"a feed reader finds the feed malformed: {parsed.get('bozo_exception', '')}"
    yield from item_reasons(ElementTree.parse(feed).getroot())


def main(args):
    if len(args) != 2:
        sys.exit("usage: check-feed.py FEED LOG")
    found = 0
    for reason in reasons(*args):
        print(f"publish-feed: --strict: {reason}")
        found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
