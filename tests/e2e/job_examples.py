#!/usr/bin/env python3
"""Checks the pipeline jobs of publishing/: each parses as YAML and is fixed
to what it needs (a Debian 12 image, the submodule fetched, the build tree
cached, the packages of the build and of the checks installed, the
publication's settings given), and both publish with the same call of the
tested script, publishing/publish-feed.sh, with --strict.

    job_examples.py <source dir>
"""
import os
import shlex
import sys

try:
    import yaml
except ImportError:
    sys.exit("FAIL: python3-yaml is not installed (tools/deps installs it)")

SETTINGS = {"PELMORA_BASE_URL", "PELMORA_CHANNEL_TITLE", "PELMORA_CHANNEL_DESCRIPTION",
            "PELMORA_AUTHOR_NAME", "PELMORA_AUTHOR_EMAIL", "FEED_TZ"}
# What the build step and the checks of --strict run.
PACKAGES = {"cmake", "ninja-build", "g++", "pkg-config", "libyaml-dev", "python3",
            "python3-feedparser", "libxml2-utils"}
IMAGE = "debian:bookworm"

faults = []


def check(condition, message):
    if not condition:
        faults.append(message)
    return condition


def load(path):
    with open(path, encoding="utf-8") as f:
        document = yaml.safe_load(f)
    if not isinstance(document, dict):
        sys.exit(f"FAIL: {path} is not a YAML mapping")
    return document


def installed(commands):
    """The packages the apt-get install commands among `commands` name."""
    packages = set()
    for command in commands:
        for part in command.split("&&"):
            words = shlex.split(part)
            if words[:2] == ["apt-get", "install"]:
                packages.update(w for w in words[2:] if not w.startswith("-"))
    return packages


def publish_call(name, commands, variables):
    """The one command of `commands` that runs the script, checked."""
    calls = [c for c in commands if "publishing/publish-feed.sh" in c]
    if not check(len(calls) == 1, f"{name}: {len(calls)} commands run publish-feed.sh, not one"):
        return None
    words = shlex.split(calls[0])
    source = variables.get("PELMORA_SOURCE", "")
    check(words[0] == f"{source}/publishing/publish-feed.sh",
          f"{name}: runs {words[0]}, not publishing/publish-feed.sh of PELMORA_SOURCE ({source})")
    check("--strict" in words[1:-2], f"{name}: publishes without --strict before the operands: {calls[0]}")
    return words


def gitlab(path):
    jobs = load(path)
    check(list(jobs) == ["publish-feed"], f"{path}: jobs {list(jobs)}")
    job = jobs.get("publish-feed") or {}
    variables = job.get("variables") or {}
    check(job.get("image") == IMAGE, f"{path}: image {job.get('image')!r}, not {IMAGE}")
    check(variables.get("GIT_SUBMODULE_STRATEGY") in ("recursive", "normal"),
          f"{path}: the submodule is not fetched (GIT_SUBMODULE_STRATEGY)")
    check(SETTINGS <= set(variables), f"{path}: lacks {sorted(SETTINGS - set(variables))}")
    check(variables.get("PELMORA_BUILD_DIR") in (job.get("cache") or {}).get("paths", []),
          f"{path}: the build tree {variables.get('PELMORA_BUILD_DIR')} is not cached")
    script = job.get("script") or []
    check(PACKAGES <= installed(script), f"{path}: does not install {sorted(PACKAGES - installed(script))}")
    call = publish_call(path, script, variables)
    check(script and call and shlex.split(script[-1]) == call, f"{path}: publishing is not the last step")
    return call


def github(path):
    workflow = load(path)
    # YAML 1.1 reads the key "on" as true.
    check("on" in workflow or True in workflow, f"{path}: no trigger (on:)")
    jobs = workflow.get("jobs") or {}
    check(list(jobs) == ["publish-feed"], f"{path}: jobs {list(jobs)}")
    job = jobs.get("publish-feed") or {}
    variables = job.get("env") or {}
    steps = job.get("steps") or []
    check(job.get("container") == IMAGE, f"{path}: container {job.get('container')!r}, not {IMAGE}")
    check(SETTINGS <= set(variables), f"{path}: lacks {sorted(SETTINGS - set(variables))}")
    uses = [(s.get("uses", "").split("@")[0], s.get("with") or {}) for s in steps]
    checkouts = [w for u, w in uses if u == "actions/checkout"]
    check(len(checkouts) == 1 and checkouts[0].get("submodules") in ("recursive", True),
          f"{path}: the checkout does not fetch the submodule")
    check(any(u == "actions/cache" and w.get("path") == variables.get("PELMORA_BUILD_DIR") for u, w in uses),
          f"{path}: the build tree {variables.get('PELMORA_BUILD_DIR')} is not cached")
    runs = [s["run"] for s in steps if "run" in s]
    # git is installed before the checkout, which otherwise downloads the
    # files without the submodule.
    first_run = next((i for i, s in enumerate(steps) if "run" in s), len(steps))
    first_checkout = next((i for i, s in enumerate(steps) if s.get("uses", "").startswith("actions/checkout@")),
                          -1)
    check(first_run < first_checkout and "git" in installed(runs[:1]),
          f"{path}: git is not installed before the checkout")
    check(PACKAGES <= installed(runs), f"{path}: does not install {sorted(PACKAGES - installed(runs))}")
    return publish_call(path, runs, variables)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: job_examples.py <source dir>")
    publishing = os.path.join(sys.argv[1], "publishing")
    calls = [gitlab(os.path.join(publishing, "feed-job.yml")),
             github(os.path.join(publishing, "github-workflow.yml"))]
    check(calls[0] == calls[1], f"the jobs publish with different calls: {calls}")
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if faults:
        return 1
    print("both job examples parse and publish with the tested script, --strict")
    return 0


if __name__ == "__main__":
    sys.exit(main())
