"""The publishing recipe run on sites made by their generators, and its check.

    site_publishing_test.py CASE SOURCE PROGRAM [WORK]

CASE is one of:
  hugo, jekyll, eleventy  a site made with the generator's own commands,
                          published with --strict --from: the generator's own
                          feed's posts, newest first, with its links and dates,
                          and every item read by feed readers
  strict                  --strict on trees that must not be published (the
                          posts of a site as they are among them): status 1,
                          one reason each, the previous feed byte for byte
  staged-text             texts written by the staging read back by the
                          program exactly
WORK is where Eleventy is installed (from tests/e2e/eleventy's lockfile).
Ends with 77 when a generator is missing outside CI.
"""
import importlib.util
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
import xml.etree.ElementTree as ElementTree

import feedparser

SOURCE, PROGRAM = sys.argv[2], sys.argv[3]
ZONE, OFFSET = "Asia/Shanghai", "+0800"
SKIP = 77
URL_SAFE = ":/?#[]@!$&()*+,;=%"


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def run(command, cwd=None, env=None, status=0):
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    check(status is None or done.returncode == status,
          f"{command[:3]} ended with {done.returncode}, not {status}:\n{done.stdout}{done.stderr}")
    return done


def encode(link):
    return urllib.parse.quote(urllib.parse.unquote(link), safe=URL_SAFE)


def need(tool):
    """The generator, or the end of the test outside CI when it is missing."""
    path = shutil.which(tool)
    if path is None:
        if os.environ.get("CI") == "true":
            raise Failed(f"{tool} is missing, and CI must run this test (tools/deps --ci installs it)")
        print(f"skipped: {tool} is not installed (tools/deps --ci installs it)")
        sys.exit(SKIP)
    return path


def built_in_base(tmp):
    """The base address the program under test was built for."""
    os.makedirs(f"{tmp}/empty/tree")
    run([PROGRAM, "-root", "tree"], cwd=f"{tmp}/empty")
    link = ElementTree.parse(f"{tmp}/empty/pelmora.xml").getroot().findtext("channel/link")
    return link.removesuffix("/pelmora/")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def publish(tmp, args, status=0):
    env = dict(os.environ, FEED_TZ=ZONE, TZ="UTC", PELMORA_RSS=PROGRAM, FEED_LOG=f"{tmp}/job.log")
    return run(["bash", f"{SOURCE}/publishing/publish-feed.sh", *args], cwd=tmp, env=env,
               status=status)


def seen_by_feedparser(path, well_formed=True):
    parsed = feedparser.parse(path)
    check(not (well_formed and parsed.bozo),
          f"feedparser finds {path} malformed: {parsed.get('bozo_exception')}")
    return [(e.get("title", ""), e.link, time.strftime("%Y-%m-%d %H:%M:%S", e.published_parsed))
            for e in parsed.entries]


def seen_by_newsboat(tmp, feed):
    write(f"{tmp}/newsboat/urls", f"file://{feed}\n")
    run(["newsboat", "-u", f"{tmp}/newsboat/urls", "-c", f"{tmp}/newsboat/cache.db", "-C",
         "/dev/null", "-x", "reload"], env=dict(os.environ, HOME=f"{tmp}/newsboat"))
    with sqlite3.connect(f"{tmp}/newsboat/cache.db") as db:
        return sorted(url for (url,) in db.execute("SELECT url FROM rss_item"))


def compare_with_generator(tmp, site, generator, own_feed, titles):
    """Publishes the site with --strict and holds the feed against the
    generator's own: the same posts in the same order, links and instants
    equal, pubDates in the feed's zone, each item read by both readers."""
    need("newsboat")
    output = f"{tmp}/output"
    write(f"{output}/pelmora.xml", "previous feed\n")
    done = publish(tmp, ["--strict", "--from", generator, site, output])
    check("publish-feed: the feed was written" in done.stdout, f"no word of the feed:\n{done.stdout}")
    feed = f"{output}/pelmora.xml"
    ours = seen_by_feedparser(feed)
    # A generator's own feed may not be well-formed (an ampersand of the base
    # address left raw): only what a reader makes of it counts here.
    theirs = seen_by_feedparser(own_feed, well_formed=False)
    # The program writes its base address as it was built, the generators
    # percent-encode it: the links are held against each other encoded.
    def encoded(entries):
        return [(encode(link), when) for _, link, when in entries]
    check(encoded(ours) == encoded(theirs),
          f"the feed's posts differ from {generator}'s own feed:\n{ours}\n{theirs}")
    check([title for title, _, _ in ours] == titles, f"titles {[t for t, _, _ in ours]}, not {titles}")
    dates = [d.text for d in ElementTree.parse(feed).getroot().iter("pubDate")]
    check(all(d.endswith(" " + OFFSET) for d in dates), f"pubDates outside {ZONE}: {dates}")
    links = sorted(encode(link) for _, link, _ in ours)
    check(sorted(map(encode, seen_by_newsboat(tmp, feed))) == links, f"newsboat shows other items than {links}")
    for name in ("pelmora.xml",):
        check(not os.path.exists(f"{site}/{name}"), "the step wrote into the site's sources")


# The titles every site holds: quotes and a colon, and a non-ASCII name.
QUOTED = 'Zoë says: "it\'s done" # not a comment'
FRENCH = "Café au lait"


def hugo_case(tmp):
    need("hugo")
    base = built_in_base(tmp)
    site = f"{tmp}/site"
    run(["hugo", "new", "site", site])
    with open(f"{site}/config.toml", "a", encoding="utf-8") as f:
        f.write("timeZone = 'Europe/Berlin'\n[params]\ndescription = 'Notes from the garden'\n"
                "[params.author]\nname = 'Zoë Gardener'\nemail = 'zoe@example.org'\n")
    config = open(f"{site}/config.toml", encoding="utf-8").read()
    write(f"{site}/config.toml", config.replace("'http://example.org/'", json.dumps(base + "/")))
    dated = {
        "posts/spring.md": ("Spring", "2026-03-29T01:30:00+01:00"),
        "posts/quoted.md": (QUOTED, "2026-11-28T20:15:00+01:00"),
        "posts/café-au-lait.md": (FRENCH, "2026-11-29T01:15:00+09:00"),
        "posts/bundle/index.md": ("Bundle", "2026-10-01"),
        "posts/draft.md": ("Draft", "2026-11-30T10:00:00+01:00"),
        "posts/future.md": ("Future", "2099-01-01T00:00:00Z"),
        "posts/_index.md": ("Posts", "2026-01-01T00:00:00Z"),
    }
    for path, (title, date) in dated.items():
        run(["hugo", "new", path], cwd=site)
        page = f"{site}/content/{path}"
        lines = open(page, encoding="utf-8").read().splitlines()
        escaped = title.replace("\\", "\\\\").replace('"', '\\"')
        lines = [f'title: "{escaped}"' if line.startswith("title:") else
                 f"date: {date}" if line.startswith("date:") else
                 line.replace("draft: true", "draft: false") if path != "posts/draft.md" else line
                 for line in lines]
        write(page, "\n".join(lines) + "\nSome text.\n")
    with open(f"{site}/content/posts/bundle/photo.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
    run(["hugo", "--source", site])
    compare_with_generator(tmp, site, "hugo", f"{site}/public/index.xml",
                           [QUOTED, FRENCH, "Bundle", "Spring"])


def jekyll_case(tmp):
    need("jekyll")
    base = built_in_base(tmp)
    site = f"{tmp}/site"
    run(["jekyll", "new", "--skip-bundle", site])
    config = open(f"{site}/_config.yml", encoding="utf-8").read()
    config = config.replace('\nurl: ""', f'\nurl: "{base}"').replace("email: your-email@example.com",
                                                                  "email: zoe@example.org")
    write(f"{site}/_config.yml", config + "timezone: Europe/Berlin\nauthor: Zoë Gardener\n")
    posts = {
        "_posts/2026-03-29-spring.md": ("Spring", "2026-03-29 01:30:00 +0100"),
        "_posts/2026-11-28-quoted.md": (QUOTED, "2026-11-28 20:15:00 +0100"),
        "_posts/2026-11-29-café-au-lait.md": (FRENCH, "2026-11-29 01:15:00 +0900"),
        "_posts/2026-10-01-bundle.md": ("Bundle", "2026-10-01"),
        "_posts/2099-01-01-future.md": ("Future", "2099-01-01 00:00:00 +0000"),
        "_drafts/a-draft.md": ("Draft", "2026-11-30 10:00:00 +0100"),
        "posts/index.md": ("Posts", "2026-01-01 00:00:00 +0000"),
    }
    for path, (title, date) in posts.items():
        escaped = title.replace("\\", "\\\\").replace('"', '\\"')
        write(f"{site}/{path}", f'---\nlayout: post\ntitle: "{escaped}"\ndate: {date}\n---\nSome text.\n')
    with open(f"{site}/_posts/photo.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
    # The post jekyll new wrote is dated the moment it was made, which Jekyll
    # reads differently in the first seconds after; a fixed date keeps the
    # comparison to one answer.
    welcome = [f"{site}/_posts/{t}" for t in os.listdir(f"{site}/_posts") if "welcome" in t]
    check(len(welcome) == 1, f"jekyll new made no welcome post: {os.listdir(site + '/_posts')}")
    lines = open(welcome[0], encoding="utf-8").read().splitlines()
    write(welcome[0], "\n".join("date: 2026-12-24 18:00:00 +0000" if line.startswith("date:")
                                 else line for line in lines) + "\n")
    run(["jekyll", "build", "--source", site, "--destination", f"{site}/_site"], cwd=site)
    compare_with_generator(tmp, site, "jekyll", f"{site}/_site/feed.xml",
                           ["Welcome to Jekyll!", QUOTED, FRENCH, "Bundle", "Spring"])


ELEVENTY_CONFIG = """\
import { feedPlugin } from "@11ty/eleventy-plugin-rss";

export const config = { pathPrefix: PREFIX };

export default function (eleventyConfig) {
  eleventyConfig.addPreprocessor("drafts", "*", (data) => {
    if (data.draft && process.env.ELEVENTY_RUN_MODE === "build") return false;
  });
  eleventyConfig.addPassthroughCopy("posts/**/*.png");
  eleventyConfig.addPlugin(feedPlugin, {
    type: "rss",
    outputPath: "/feed.xml",
    collection: { name: "posts", limit: 0 },
    metadata: { language: "en", title: "Garden notes", subtitle: "Notes from the garden",
                base: ORIGIN, author: { name: "Zoë Gardener", email: "zoe@example.org" } },
  });
}
"""


def eleventy_case(tmp):
    need("npm")
    work = sys.argv[4]
    lock = f"{SOURCE}/tests/e2e/eleventy/package-lock.json"
    installed = f"{work}/package-lock.json"
    if not (os.path.exists(f"{work}/node_modules/.bin/eleventy") and os.path.exists(installed)
            and open(installed, "rb").read() == open(lock, "rb").read()):
        os.makedirs(work, exist_ok=True)
        shutil.copy(f"{SOURCE}/tests/e2e/eleventy/package.json", work)
        shutil.copy(lock, work)
        # Run in the folder rather than given it as --prefix, which would
        # also move the global configuration (the machine's registry and
        # certificates) below it.
        run(["npm", "ci", "--no-audit", "--no-fund"], cwd=work)
    base = built_in_base(tmp)
    site = f"{tmp}/site"
    os.makedirs(site)
    os.symlink(f"{work}/node_modules", f"{site}/node_modules")
    write(f"{site}/package.json", '{"private": true, "type": "module"}\n')
    # A base address with a path is the site's path prefix, the plugin's
    # base the origin.
    parts = urllib.parse.urlsplit(base)
    origin = f"{parts.scheme}://{parts.netloc}/"
    write(f"{site}/eleventy.config.js", ELEVENTY_CONFIG.replace("PREFIX", json.dumps(parts.path + "/"))
          .replace("ORIGIN", json.dumps(origin)))
    metadata = {"title": "Garden notes", "description": "Notes from the garden", "url": base + "/",
                "base": origin, "author": {"name": "Zoë Gardener", "email": "zoe@example.org"}}
    write(f"{site}/_data/metadata.json", json.dumps(metadata, ensure_ascii=False) + "\n")
    write(f"{site}/posts/posts.json", '{"tags": "posts"}\n')
    posts = {
        "posts/spring.md": ("Spring", "2026-03-29T01:30:00+01:00"),
        "posts/quoted.md": (QUOTED, "2026-11-28T20:15:00+01:00"),
        "posts/café-au-lait.md": (FRENCH, "2026-11-29T01:15:00+09:00"),
        "posts/bundle/index.md": ("Bundle", "2026-10-01"),
        "posts/future.md": ("Future", "2099-01-01T00:00:00Z"),
        "posts/draft.md": ("Draft\ndraft: true", "2026-11-30T10:00:00+01:00"),
        "posts/index.md": ("Posts\neleventyExcludeFromCollections: true", "2026-01-01"),
    }
    for path, (title, date) in posts.items():
        first, _, more = title.partition("\n")
        escaped = first.replace("\\", "\\\\").replace('"', '\\"')
        write(f"{site}/{path}", f'---\ntitle: "{escaped}"\n{more}\ndate: {date}\n---\nSome text.\n')
    with open(f"{site}/posts/bundle/photo.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
    run([f"{site}/node_modules/.bin/eleventy", "--quiet"], cwd=site)
    compare_with_generator(tmp, site, "eleventy", f"{site}/_site/feed.xml",
                           ["Future", QUOTED, FRENCH, "Bundle", "Spring"])


def strict_case(tmp):
    """Each tree holds one fault (the posts of a Hugo site as they are hold
    them all); the step fails with the reasons and leaves the feed alone."""
    good = "---\ntitle: {title}\npermalink: {link}\ndescription: d\ndate: 2026-11-28 20:15:00\n---\n"
    trees = {
        "a message": ({"a.md": good.format(title="2023", link="/a/")},
                      ["the program reported: meta decode to struct failed"]),
        "shared links": ({"a.md": good.format(title="A", link="/same/"),
                          "b.md": good.format(title="B", link="/same/")},
                         ["item 2 ('B', BASE/same/) has the link of item 1 ('A', BASE/same/)"]),
        "the base address alone": ({"a.md": good.format(title="A", link="''")},
                                   ["item 1 ('A', BASE) links to the base address alone"]),
        "no item": ({}, ["the feed holds no item"]),
        "a Hugo site's posts as they are": (
            {"posts/_index.md": "---\ntitle: Posts\ndate: 2026-11-28T20:15:00+01:00\n---\n",
             "posts/first.md": "---\ntitle: First\ndate: 2026-11-28T20:15:00+01:00\ndraft: true\n---\n",
             "posts/bundle/index.md": "---\ntitle: Bundle\ndate: 2026-10-01T08:00:00+02:00\n---\n",
             "posts/bundle/photo.png": "\x89PNG\r\n"},
            ["the program reported: time generate failed: ",
             "item 1 ('Posts', BASE) has no pubDate",
             "item 1 ('Posts', BASE) links to the base address alone",
             "item 3 (no title, BASE) has no pubDate",
             "item 4 ('First', BASE) links to the base address alone"]),
    }
    base = built_in_base(tmp)
    previous = b"<?xml version='1.0'?><rss>the feed being served</rss>\n"
    for name, (files, expected) in trees.items():
        case = tempfile.mkdtemp(dir=tmp)
        os.makedirs(f"{case}/tree")
        for path, text in files.items():
            write(f"{case}/tree/{path}", text)
        with open(f"{case}/pelmora.xml", "wb") as f:
            f.write(previous)
        done = publish(tmp, ["--strict", f"{case}/tree", case], status=1)
        reasons = [line.removeprefix("publish-feed: --strict: ") for line in done.stderr.splitlines()]
        for reason in expected:
            reason = reason.replace("BASE", base)
            check(any(line.startswith(reason) for line in reasons),
                  f"{name}: no reason {reason!r} in:\n{done.stderr}")
        with open(f"{case}/pelmora.xml", "rb") as f:
            check(f.read() == previous, f"{name}: the served feed was changed")
    # A tree that is fine is published.
    case = tempfile.mkdtemp(dir=tmp)
    write(f"{case}/tree/a.md", good.format(title="A", link="/a/"))
    publish(tmp, ["--strict", f"{case}/tree", case])
    check(len(seen_by_feedparser(f"{case}/pelmora.xml")) == 1, "the checked feed was not published")
    # What the program never writes, the check still refuses.
    cut = open(f"{case}/pelmora.xml", encoding="utf-8").read()[:-20]
    write(f"{case}/cut.xml", cut)
    write(f"{case}/empty.log", "")
    done = run([sys.executable, f"{SOURCE}/publishing/check-feed.py", f"{case}/cut.xml",
                f"{case}/empty.log"], status=1)
    check("the feed is not well-formed XML" in done.stdout, f"a cut feed passed:\n{done.stdout}")


def staged_text_case(tmp):
    """Texts that YAML reads otherwise when written plainly, staged and read
    back by the program: the feed holds each exactly."""
    spec = importlib.util.spec_from_file_location("stage", f"{SOURCE}/publishing/stage-site.py")
    stage = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(stage)
    texts = ['say "hi"', "a: b", "---", "a---b", "----", "- - -", "ends -", "# not a comment",
             "  leading spaces", "trailing  ", "tab\there", "two\nlines", "cr\r\nlf",
             "Zoë ½ 中文 🙂", "yes", "null", "~", "1e3", "0x1F", "2023", "", "back\\slash",
             "'single'", "[a, b]", "{a: b}", "&anchor", "*alias", "!tag", "%percent", "@at", "`tick`",
             "line\u2028separator", "next\u0085line", "bom\ufeffinside", "|", ">", "?", "a #b"]
    base = built_in_base(tmp)
    os.makedirs(f"{tmp}/tree")
    for number, text in enumerate(texts):
        fields = {"title": text, "permalink": f"/{number}/{text}", "description": text,
                  "date": "2026-11-28 9:05:00"}
        stage.write_document(f"{tmp}/tree/{number:02d}.md", fields)
    done = run([PROGRAM, "-root", "tree"], cwd=tmp, env=dict(os.environ, TZ=ZONE))
    check(done.stdout == "", f"the program reported:\n{done.stdout}")
    items = ElementTree.parse(f"{tmp}/pelmora.xml").getroot().findall("channel/item")
    read = [(i.findtext("title"), i.findtext("link"), i.findtext("description")) for i in items]
    wanted = [(t, f"{base}/{n}/{t}", t) for n, t in enumerate(texts)]
    for got, want in zip(read, wanted):
        check(got == want, f"staged {want!r}, read back {got!r}")
    check(len(read) == len(wanted), f"{len(read)} items for {len(wanted)} documents")


CASES = {"hugo": hugo_case, "jekyll": jekyll_case, "eleventy": eleventy_case,
         "strict": strict_case, "staged-text": staged_text_case}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        try:
            CASES[sys.argv[1]](tmp)
        except Failed as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
    print(f"{sys.argv[1]}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
