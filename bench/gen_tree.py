#!/usr/bin/python3
"""Writes a seeded, reproducible tree of publication sources for benchmarks.

The tree holds exactly --size files: about 97% Markdown documents with front
matter (title, permalink, description, date, tags, categories, now and then
an author block), and about 3% other files: small binary images, documents
without front matter and hidden files. Two shapes of folders:

  blog  year/month/topic folders, about 42 files a folder (the default)
  docs  sections nested up to five deep, as a documentation site files its
        pages, about 14 files a folder, sections holding pages beside
        their subsections

The same size, seed and shape always give the same bytes, names and order.

The tree is built in a sibling folder and renamed into place at the end, so
an interrupted run never leaves a half-written tree under the final name.
"""

import argparse
import os
import random
import shutil
import sys

# Files per leaf folder, on average; keeps the shape of the tree alike across
# sizes so that time per document can be compared between them.
FILES_PER_LEAF = 50
# The documentation shape: files per folder of any depth, on average, and
# how deep sections nest below the root.
DOCS_FILES_PER_FOLDER = 14
DOCS_MAX_DEPTH = 5
TOPICS_PER_MONTH = 6
OTHER_SHARE = 0.03
MIN_DOCUMENT, MAX_DOCUMENT = 1024, 10240

TOPICS = [
    "frontend", "backend", "devops", "database", "algorithms", "tools",
    "随笔", "读书笔记", "architecture", "testing", "网络", "security",
]

ASCII_WORDS = (
    "cache index parser stream buffer thread kernel socket vector module "
    "compiler query schema router layout render widget config deploy "
    "cluster metric trace token lexer heap stack queue latency memory "
    "release build script patch commit branch merge review design pattern"
).split()

CHINESE_WORDS = (
    "缓存 索引 解析器 数据流 缓冲区 线程 内核 套接字 向量 模块 编译器 查询 "
    "模式 路由 布局 渲染 组件 配置 部署 集群 指标 追踪 词法 堆栈 队列 延迟 "
    "内存 发布 构建 脚本 补丁 提交 分支 合并 评审 设计 性能 优化 原理 实践"
).split()

TAG_WORDS = ASCII_WORDS + CHINESE_WORDS

TITLE_TEMPLATES_ASCII = [
    "Notes on {a} and {b}",
    "A closer look at the {a} {b}",
    "Why the {a} matters",
    "{A} in practice",
    "Tuning the {a} for lower latency",
    "How we rebuilt our {a}",
    "Understanding {a} internals",
    "The {a} cookbook, part {n}",
]

TITLE_TEMPLATES_CHINESE = [
    "{x}与{y}的实践总结",
    "深入理解{x}",
    "{x}入门指南",
    "从零实现一个{x}",
    "关于{x}和{y}的思考",
    "{x}性能优化笔记（{n}）",
    "一文读懂{x}原理",
    "{x}常见问题整理",
]

# Titles that hold characters XML must escape, some also needing YAML quotes.
TITLE_TEMPLATES_ESCAPED = [
    "Tom & Jerry: {a} edition",
    "Q&A about {a} and {b}",
    "Why {a} < {b} but > {c}",
    "The \"{a}\" keyword explained",
    "It's not the {a}, it's the {b}",
    "<template> vs <{a}> in {B}",
    "{x} & {y}：“引号”与'单引号'",
    "Rock 'n' roll with {a} & {b}",
    "#{n} {a} tips",
    "\"{A}\" considered harmful",
]

ASCII_SENTENCES = [
    "This post walks through the {a} step by step.",
    "We measure the {a} before and after the change.",
    "The {a} turned out to be the bottleneck, not the {b}.",
    "A small change to the {a} made the {b} twice as fast.",
    "Here is what we learned while moving the {a} to a new {b}.",
    "Most of the time goes into the {a}, so that is where we start.",
    "The examples use a tiny {a} that fits on one screen.",
]

CHINESE_SENTENCES = [
    "本文记录了{x}的基本用法和常见坑。",
    "我们对比了{x}和{y}在真实项目中的表现。",
    "通过调整{x}，{y}的耗时下降了一半。",
    "这篇笔记整理了学习{x}时的一些心得。",
    "文章最后给出了一个完整的{x}示例。",
    "如果你正在为{x}发愁，这篇文章或许能帮到你。",
]

CODE_SNIPPETS = [
    ("js", "const {a} = require('{b}');\n\nfunction run(input) {{\n"
           "  return {a}.parse(input, {{ strict: true }});\n}}\n"),
    ("python", "def {a}(items):\n    seen = set()\n    for item in items:\n"
               "        if item not in seen:\n            seen.add(item)\n"
               "            yield item\n"),
    ("bash", "#!/bin/sh\nset -eu\nfor f in ./*.md; do\n"
             "  echo \"--- $f ---\"\n  wc -c \"$f\"\ndone\n"),
    ("cpp", "#include <vector>\n\nint {a}(const std::vector<int>& v) {{\n"
            "  int sum = 0;\n  for (int x : v) sum += x;\n  return sum;\n}}\n"),
    ("yaml", "{a}:\n  enabled: true\n  retries: 3\n  hosts:\n"
             "    - alpha\n    - beta\n---\nsecond: document\n"),
    ("go", "func {a}(ch <-chan int) int {{\n\ttotal := 0\n"
           "\tfor v := range ch {{\n\t\ttotal += v\n\t}}\n\treturn total\n}}\n"),
]

# A minimal PNG signature and header chunk; the rest of an image is noise.
PNG_HEAD = (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x40"
            b"\x00\x00\x00\x40\x08\x06\x00\x00\x00\xaa\x69\x71\xde")


class Words:
    """Draws the filler words and sentences that make up the texts."""

    def __init__(self, rng):
        self.rng = rng

    def fill(self, template):
        r = self.rng
        a, b, c = (r.choice(ASCII_WORDS) for _ in range(3))
        x, y = (r.choice(CHINESE_WORDS) for _ in range(2))
        return template.format(a=a, b=b, c=c, A=a.capitalize(),
                               B=b.capitalize(), x=x, y=y,
                               n=r.randint(1, 12))

    def title(self):
        p = self.rng.random()
        if p < 0.45:
            return self.fill(self.rng.choice(TITLE_TEMPLATES_CHINESE))
        if p < 0.85:
            return self.fill(self.rng.choice(TITLE_TEMPLATES_ASCII))
        return self.fill(self.rng.choice(TITLE_TEMPLATES_ESCAPED))

    def sentence(self, chinese):
        pool = CHINESE_SENTENCES if chinese else ASCII_SENTENCES
        return self.fill(self.rng.choice(pool))

    def description(self):
        chinese = self.rng.random() < 0.5
        count = self.rng.randint(1, 3)
        sep = "" if chinese else " "
        return sep.join(self.sentence(chinese) for _ in range(count))


def needs_quotes(text):
    """Whether `text` cannot be written as a plain YAML scalar as it is."""
    if not text or text != text.strip():
        return True
    if text[0] in "-?:,[]{}#&*!|>'\"%@`":
        return True
    return ": " in text or " #" in text or text.endswith(":")


def yaml_scalar(rng, text):
    """Writes `text` the way people do: plain when it can be, else quoted."""
    p = rng.random()
    if p < 0.75 and not needs_quotes(text):
        return text
    if p < 0.9:
        return "'" + text.replace("'", "''") + "'"
    return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"") + "\""


def yaml_list(rng, key, values):
    if rng.random() < 0.15:
        return f"{key}: [{', '.join(values)}]\n"
    return f"{key}:\n" + "".join(f"  - {v}\n" for v in values)


class BodyPool:
    """Pre-built Markdown blocks; bodies are drawn from them for speed."""

    def __init__(self, rng, words):
        self.blocks = []
        for _ in range(600):
            self.blocks.append(self._block(rng, words).encode())

    @staticmethod
    def _block(rng, words):
        kind = rng.random()
        if kind < 0.50:
            chinese = rng.random() < 0.5
            sep = "" if chinese else " "
            return sep.join(words.sentence(chinese)
                            for _ in range(rng.randint(2, 8))) + "\n"
        if kind < 0.65:
            lang, code = rng.choice(CODE_SNIPPETS)
            return f"```{lang}\n{words.fill(code)}```\n"
        if kind < 0.75:
            return "---\n"
        if kind < 0.87:
            level = "#" * rng.randint(2, 4)
            return f"{level} {words.title()}\n"
        items = "".join(f"- {words.sentence(rng.random() < 0.5)}\n"
                        for _ in range(rng.randint(2, 5)))
        return items

    def body(self, rng, target, limit=1 << 30):
        """Blocks until `target` bytes are reached, never past `limit`."""
        parts = []
        size = 0
        while size < target:
            block = rng.choice(self.blocks)
            if size + len(block) + 1 > limit:
                break
            parts.append(block)
            size += len(block) + 1
        return b"\n".join(parts)


def leaf_folders(size):
    """Year/month/topic folders, newest month last, enough for `size`."""
    leaves_needed = max(1, -(-size // FILES_PER_LEAF))
    months = max(1, -(-leaves_needed // TOPICS_PER_MONTH))
    leaves = []
    year, month = 2024, 12
    for _ in range(months):
        # Each month files under a fixed, month-dependent choice of topics.
        start = (year * 12 + month) % len(TOPICS)
        for t in range(TOPICS_PER_MONTH):
            topic = TOPICS[(start + t * 5) % len(TOPICS)]
            leaves.append((year, month, topic))
        month -= 1
        if month == 0:
            year, month = year - 1, 12
    leaves.reverse()
    return leaves


def docs_folders(rng, size):
    """Section folders of a documentation tree, enough for `size` files at
    about DOCS_FILES_PER_FOLDER each: every new section is filed under a
    section drawn from those not yet at the deepest level, the root among
    them, so that early sections grow wide and later ones deep. Each folder
    is given as (path below the root, a year and month for its dates)."""
    count = max(1, -(-size // DOCS_FILES_PER_FOLDER))
    # (path, depth, children so far); the root is the first parent and
    # holds no files.
    parents = [("", 0, [0])]
    folders = []
    while len(folders) < count:
        path, depth, children = rng.choice(parents)
        children[0] += 1
        name = f"{children[0]:02d}.{rng.choice(ASCII_WORDS)}"
        if rng.random() < 0.3:
            name = f"{children[0]:02d}.{rng.choice(CHINESE_WORDS)}"
        child = os.path.join(path, name) if path else name
        folders.append((child, rng.randint(2015, 2024), rng.randint(1, 12)))
        if depth + 1 < DOCS_MAX_DEPTH:
            parents.append((child, depth + 1, [0]))
    return folders


def blog_folders(size):
    """The blog shape's leaf folders as docs_folders gives them."""
    return [(os.path.join(f"{year}", f"{month:02d}", topic), year, month)
            for year, month, topic in leaf_folders(size)]


def front_matter(rng, words, year, month):
    day = rng.randint(1, 28)
    date = (f"{year:04d}-{month:02d}-{day:02d} "
            f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:"
            f"{rng.randint(0, 59):02d}")
    lines = ["---\n",
             f"title: {yaml_scalar(rng, words.title())}\n"]
    if rng.random() < 0.9:
        lines.append(f"date: {date}\n")
    else:
        lines.append(f"date: '{date}'\n")
    lines.append(f"permalink: /pages/{rng.getrandbits(24):06x}/\n")
    lines.append(f"description: {yaml_scalar(rng, words.description())}\n")
    tags = rng.sample(TAG_WORDS, rng.randint(1, 4))
    lines.append(yaml_list(rng, "tags", tags))
    cats = rng.sample(TOPICS, rng.randint(1, 2))
    lines.append(yaml_list(rng, "categories", cats))
    p = rng.random()
    if p < 0.05:
        lines.append("author:\n  name: 编辑部\n  link: https://example.org/about/\n")
    elif p < 0.08:
        lines.append("sticky: 1\n")
    lines.append("---\n")
    return "".join(lines).encode()


def slug(rng, words, index):
    if rng.random() < 0.3:
        return f"{index:02d}.{rng.choice(CHINESE_WORDS)}{rng.choice(CHINESE_WORDS)}"
    return f"{index:02d}.{rng.choice(ASCII_WORDS)}-{rng.choice(ASCII_WORDS)}"


def other_file(rng, words, pool, index):
    """One of the files that are not ordinary documents: name and bytes."""
    p = rng.random()
    if p < 0.45:
        data = PNG_HEAD + rng.randbytes(rng.randint(200, 4000))
        return f"img-{index:04d}.png", data
    if p < 0.75:
        head = f"# {words.title()}\n\n".encode()
        return (f"{slug(rng, words, index)}-draft.md",
                head + pool.body(rng, rng.randint(300, 3000)))
    hidden = rng.random()
    if hidden < 0.3:
        return ".keep", b""
    if hidden < 0.6:
        return f".notes-{index}", f"{words.description()}\n".encode()
    return (f".draft-{index}.md",
            front_matter(rng, words, 2024, 1) + pool.body(rng, 800))


def generate(size, seed, out, shape):
    rng = random.Random(seed)
    words = Words(rng)
    pool = BodyPool(rng, words)
    if shape == "docs":
        leaves = docs_folders(rng, size)
    else:
        leaves = blog_folders(size)
    others = round(size * OTHER_SHARE)

    # Which leaf each file lands in, and which files are the odd ones.
    slots = [rng.randrange(len(leaves)) for _ in range(size)]
    odd = set(rng.sample(range(size), others))

    work = out + ".partial"
    shutil.rmtree(work, ignore_errors=True)
    made = set()
    per_leaf = [0] * len(leaves)
    for i in range(size):
        leaf = slots[i]
        below, year, month = leaves[leaf]
        folder = os.path.join(work, below)
        if leaf not in made:
            os.makedirs(folder, exist_ok=True)
            made.add(leaf)
        per_leaf[leaf] += 1
        index = per_leaf[leaf]
        if i in odd:
            name, data = other_file(rng, words, pool, index)
        else:
            head = front_matter(rng, words, year, month)
            target = rng.randint(MIN_DOCUMENT, MAX_DOCUMENT) - len(head)
            name = slug(rng, words, index) + ".md"
            data = head + b"\n" + pool.body(rng, target,
                                            MAX_DOCUMENT - len(head) - 1)
        path = os.path.join(folder, name)
        if os.path.exists(path):  # a repeated hidden name: keep the count
            path = os.path.join(folder, f"{name}-{i}")
        with open(path, "wb") as f:
            f.write(data)

    shutil.rmtree(out, ignore_errors=True)
    os.rename(work, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, required=True,
                        help="number of files in the tree")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--out", required=True, help="folder to create")
    parser.add_argument("--shape", choices=("blog", "docs"), default="blog",
                        help="how the files are filed in folders")
    args = parser.parse_args()
    if args.size < 1:
        sys.exit("gen_tree: --size must be at least 1")
    generate(args.size, args.seed, os.path.abspath(args.out), args.shape)


if __name__ == "__main__":
    main()
