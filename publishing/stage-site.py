#!/usr/bin/env python3
"""Stages the posts a site generator publishes as documents pelmora-rss reads.

    stage-site.py [--limit N] GENERATOR SITE STAGE

GENERATOR is hugo, jekyll or eleventy; SITE the site's root. The generator
itself builds the site, into a directory of its own, with one more page: a
listing of the posts it publishes (title, absolute URL, date, description,
summary) and of the site's settings. What is published, where it lives and
when it is dated is therefore the generator's answer, never this script's.

STAGE must not exist. It receives posts/, one document per post, named so
that the program's sorted walk gives the newest post first, and settings,
the five PELMORA_* build settings as NAME=VALUE records, each ended by a
NUL byte. A PELMORA_* variable of the environment overrides the site's
value; the site is built for the base address that results.

Dates are written as the wall time of FEED_TZ, the zone the program reads
them in. Exit status 0 when staged, 1 when the generator or the site fails,
2 for a wrong call.
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import zoneinfo

SETTINGS = ("BASE_URL", "CHANNEL_TITLE", "CHANNEL_DESCRIPTION", "AUTHOR_NAME", "AUTHOR_EMAIL")
LISTING = "pelmora-stage.json"
# What a URL holds unencoded besides letters, digits and "-._~".
URL_SAFE = ":/?#[]@!$&'()*+,;=%"
HERE = os.path.dirname(os.path.abspath(__file__))


class Failure(Exception):
    """A reason the site cannot be staged, printed as the script's message."""


def run_generator(command, cwd, env=None):
    done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        raise Failure(f"{command[0]} failed ({done.returncode}):\n{done.stdout}{done.stderr}")


def copy_site(site, into, skipped):
    """Copies the site so the listing's template can sit beside its sources
    without touching them; the generator's output and the version store stay
    behind, node_modules is linked."""
    def ignore(directory, names):
        if os.path.realpath(directory) != site:
            return []
        return [n for n in names if n in skipped or n == "node_modules"]
    shutil.copytree(site, into, symlinks=True, ignore=ignore)
    if os.path.isdir(os.path.join(site, "node_modules")):
        os.symlink(os.path.join(site, "node_modules"), os.path.join(into, "node_modules"))


def list_hugo(site, work, base):
    copy = os.path.join(work, "site")
    copy_site(site, copy, {".git", "public"})
    layouts = os.path.join(copy, "layouts")
    os.makedirs(layouts, exist_ok=True)
    shutil.copy(os.path.join(HERE, "listing", "hugo.json"),
                os.path.join(layouts, "index.pelmorastage.json"))
    overlay = os.path.join(work, "pelmora-stage.toml")
    with open(overlay, "w", encoding="utf-8") as f:
        f.write('[outputFormats.pelmorastage]\nmediaType = "application/json"\n'
                'baseName = "pelmora-stage"\nisPlainText = true\nnotAlternative = true\n'
                '[outputs]\nhome = ["pelmorastage"]\n')
    configs = [name for name in ("hugo.toml", "hugo.yaml", "hugo.yml", "hugo.json", "config.toml",
                                 "config.yaml", "config.yml", "config.json")
               if os.path.isfile(os.path.join(copy, name))][:1]
    out = os.path.join(work, "out")
    command = ["hugo", "--quiet", "--source", copy, "--destination", out,
               "--config", ",".join(configs + [overlay])]
    if base is not None:
        command += ["--baseURL", base + "/"]
    run_generator(command, copy)
    return os.path.join(out, LISTING)


def list_jekyll(site, work, base):
    copy = os.path.join(work, "site")
    copy_site(site, copy, {".git", "_site", ".jekyll-cache", ".sass-cache"})
    shutil.copy(os.path.join(HERE, "listing", "jekyll.json"), os.path.join(copy, LISTING))
    configs = [name for name in ("_config.yml", "_config.yaml", "_config.toml")
               if os.path.isfile(os.path.join(copy, name))][:1]
    if base is not None:
        scheme, _, rest = base.partition("://")
        host, slash, path = rest.partition("/")
        overlay = os.path.join(work, "pelmora-stage.yml")
        with open(overlay, "w", encoding="utf-8") as f:
            json.dump({"url": f"{scheme}://{host}", "baseurl": slash + path}, f)
        configs.append(overlay)
    command = ["jekyll", "build", "--quiet", "--source", copy, "--destination",
               os.path.join(work, "out")]
    if configs:
        command += ["--config", ",".join(configs)]
    run_generator(command, copy)
    return os.path.join(work, "out", LISTING)


def list_eleventy(site, work, base):
    configs = [name for name in ("eleventy.config.js", "eleventy.config.mjs", "eleventy.config.cjs",
                                 ".eleventy.js") if os.path.isfile(os.path.join(site, name))][:1]
    program = os.path.join(site, "node_modules", ".bin", "eleventy")
    if not os.access(program, os.X_OK):
        program = shutil.which("eleventy")
        if program is None:
            raise Failure("no Eleventy: install it in the site (npm install @11ty/eleventy)")
    env = dict(os.environ)
    env["PELMORA_SITE_CONFIG"] = os.path.join(site, configs[0]) if configs else ""
    env["PELMORA_STAGE_BASE"] = base if base is not None else ""
    out = os.path.join(work, "out")
    run_generator([program, "--quiet", "--config=" + os.path.join(HERE, "listing", "eleventy.mjs"),
                   "--output=" + out], site, env)
    return os.path.join(out, LISTING)


LISTERS = {"hugo": list_hugo, "jekyll": list_jekyll, "eleventy": list_eleventy}


def yaml_text(text):
    """A double-quoted YAML scalar that reads back as exactly this text: every
    character outside printable ASCII and the plain planes is escaped, and a
    dash that follows a dash too, so "---" never ends the front matter."""
    out, previous = ['"'], ""
    for ch in text:
        code = ord(ch)
        if ch in '"\\':
            written = "\\" + ch
        elif ch == "-" and previous == "-":
            written = "\\x2d"
        elif (0x20 <= code <= 0x7E or 0xA0 <= code <= 0xD7FF and code not in (0x2028, 0x2029)
              or 0xE000 <= code <= 0xFFFD and code != 0xFEFF or code >= 0x10000):
            written = ch
        else:
            written = f"\\u{code:04x}"
        out.append(written)
        previous = written[-1]
    return "".join(out) + '"'


def write_document(path, fields):
    """A document of front matter alone, each field a quoted text."""
    lines = [f"{key}: {yaml_text(value)}" for key, value in fields.items()]
    with open(path, "w", encoding="utf-8") as f:
        f.write("---\n" + "\n".join(lines) + "\n---\n")


def wall_time(stamp, zone):
    """The generator's date and offset as the wall time of the feed's zone,
    in the layout the program reads; fractions of a second are dropped, as
    the feed shows none."""
    when = datetime.datetime.fromisoformat(stamp)
    if when.tzinfo is None:
        raise Failure(f"the date {stamp!r} carries no offset")
    local = when.astimezone(zone)
    return f"{local:%Y-%m-%d} {local.hour}:{local:%M:%S}"


def site_settings(listing, base_override):
    author = listing.get("author")
    name, email = (author, None) if isinstance(author, str) else (None, None)
    if isinstance(author, dict):
        name, email = author.get("name"), author.get("email")
    found = {
        "BASE_URL": listing.get("base"),
        "CHANNEL_TITLE": listing.get("title"),
        "CHANNEL_DESCRIPTION": listing.get("description"),
        "AUTHOR_NAME": name or "",
        "AUTHOR_EMAIL": email or listing.get("email"),
    }
    settings = {}
    for key in SETTINGS:
        value = os.environ.get("PELMORA_" + key, found[key])
        if not isinstance(value, str) or (key != "AUTHOR_NAME" and not value):
            raise Failure(f"the site's configuration gives no {key.lower()}: set PELMORA_{key}")
        settings[key] = value
    settings["BASE_URL"] = (base_override or settings["BASE_URL"]).rstrip("/")
    return settings


def stage(generator, site, stage_dir, limit, zone):
    base = os.environ.get("PELMORA_BASE_URL")
    base = base.rstrip("/") if base else None
    with tempfile.TemporaryDirectory(prefix="pelmora-stage-") as work:
        with open(LISTERS[generator](site, work, base), encoding="utf-8") as f:
            listing = json.load(f)
    settings = site_settings(listing, base)
    # The generators percent-encode the base address as they do the rest of
    # the URL; the program writes its own base as it was built.
    prefixes = {settings["BASE_URL"]} | {urllib.parse.quote(settings["BASE_URL"], safe=safe)
                                         for safe in (URL_SAFE, URL_SAFE.replace("'", ""))}
    posts = []
    for position, post in enumerate(listing["posts"]):
        url, title = post.get("url") or "", post.get("title") or ""
        prefix = next((p for p in prefixes if url.startswith(p + "/")), None)
        if prefix is None:
            raise Failure(f"the post {title!r} lives at {url!r}, not below {settings['BASE_URL']}/")
        instant = datetime.datetime.fromisoformat(post["date"])
        posts.append((instant, position, {
            "title": title,
            "permalink": url[len(prefix):],
            "description": post.get("description") or post.get("summary") or "",
            "date": wall_time(post["date"], zone),
        }))
    # Newest first; posts of the same instant keep the generator's order.
    posts.sort(key=lambda p: (-p[0].timestamp(), p[1]))
    if limit is not None:
        posts = posts[:limit]
    os.makedirs(os.path.join(stage_dir, "posts"))
    width = len(str(len(posts)))
    for number, (_, _, fields) in enumerate(posts, 1):
        write_document(os.path.join(stage_dir, "posts", f"{number:0{width}d}.md"), fields)
    with open(os.path.join(stage_dir, "settings"), "w", encoding="utf-8") as f:
        f.write("".join(f"PELMORA_{key}={settings[key]}\0" for key in SETTINGS))
    return len(posts)


def main(args):
    usage = "usage: stage-site.py [--limit N] hugo|jekyll|eleventy SITE STAGE"
    limit = None
    if args[:1] == ["--limit"]:
        if len(args) < 2 or not args[1].isdigit():
            sys.exit(usage)
        limit, args = int(args[1]), args[2:]
    if len(args) != 3 or args[0] not in LISTERS:
        sys.exit(usage)
    generator, site, stage_dir = args
    try:
        zone = zoneinfo.ZoneInfo(os.environ.get("FEED_TZ", ""))
    except (ValueError, zoneinfo.ZoneInfoNotFoundError):
        sys.exit(f"stage-site: FEED_TZ={os.environ.get('FEED_TZ', '')!r} is not a known zone")
    try:
        count = stage(generator, os.path.realpath(site), stage_dir, limit, zone)
    except (Failure, OSError, KeyError, ValueError, json.JSONDecodeError) as failure:
        print(f"stage-site: {failure}", file=sys.stderr)
        return 1
    print(f"stage-site: {count} posts of the {generator} site staged")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
