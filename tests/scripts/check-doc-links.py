#!/usr/bin/env python3
"""Checks the links between the documentation pages and the repository paths they name.

    check-doc-links.py [ROOT]

ROOT is the source tree (default: the one this script lies in). The pages are README.md and
every Markdown file under docs/. For each page it checks:
- every relative link and image (`[text](target)`, `![](target)`): the file exists, and a
  `#anchor` is a heading of the target page (GitHub's rule: lower case, punctuation dropped,
  blanks to '-', a repeated heading gets -1, -2, ...);
- every repository path in code (inline or a fenced block): a word that starts with one of the
  tree's top-level folders and a '/' (`tools/roundtrip.sh`, `src/**/*_win.cpp`), or with './'
  (`./test.sh`), names a file or folder of the tree.
The tree's files are those git knows (committed or added, not ignored), so a path that exists
only in a build or on this machine fails as it would in a fresh clone. Prints every broken link
and path with its page and line; exits 1 when there is any.
"""
import fnmatch
import os
import re
import subprocess
import sys
import unicodedata

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))


def tree_files():
    """The tree's files, relative to ROOT, with '/' separators."""
    try:
        out = subprocess.run(['git', '-C', ROOT, 'ls-files', '-z', '--cached', '--others',
                              '--exclude-standard'], check=True, capture_output=True).stdout
        files = {f for f in out.decode('utf-8').split('\0') if f}
        # A file deleted in the work tree but not yet in the index is gone all the same.
        return {f for f in files if os.path.lexists(os.path.join(ROOT, f))}
    except (OSError, subprocess.CalledProcessError):
        files = set()
        for folder, dirs, names in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith('.') and
                       not (folder == ROOT and d in ('build', 'demo-out'))]
            for name in names:
                files.add(os.path.relpath(os.path.join(folder, name), ROOT).replace(os.sep, '/'))
        return files


FILES = tree_files()
FOLDERS = {'/'.join(f.split('/')[:i]) for f in FILES for i in range(1, f.count('/') + 1)}
TOP_FOLDERS = {f.split('/')[0] for f in FILES if '/' in f and not f.startswith('.')}


def exists(path):
    """Whether a path relative to ROOT names a file or folder of the tree (globs allowed)."""
    path = os.path.normpath(path).replace(os.sep, '/')
    if path == '.':
        return True
    if any(c in path for c in '*?['):
        return any(fnmatch.fnmatch(f, path) for f in FILES)
    return path in FILES or path in FOLDERS


def pages():
    found = ['README.md'] if 'README.md' in FILES else []
    found += sorted(f for f in FILES if f.startswith('docs/') and f.endswith('.md'))
    return found


FENCE = re.compile(r'^\s*(```|~~~)')
HEADING = re.compile(r'^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$')
LINK = re.compile(r'!?\[((?:[^\]\[]|\[[^\]]*\])*)\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)')
CODE_SPAN = re.compile(r'(`+)(.+?)\1')


def read_lines(page):
    with open(os.path.join(ROOT, page), encoding='utf-8') as f:
        return f.read().split('\n')


def slug(heading):
    """The anchor GitHub gives a heading's text."""
    text = CODE_SPAN.sub(lambda m: m.group(2), heading)
    text = LINK.sub(lambda m: m.group(1), text)
    text = re.sub(r'<[^>]+>', '', text)
    text = text.strip().lower()
    kept = []
    for c in text:
        if c in '-_' or c == ' ':
            kept.append('-' if c == ' ' else c)
        elif unicodedata.category(c)[0] in 'LNM':
            kept.append(c)
    return ''.join(kept)


_anchors = {}


def anchors(page):
    if page not in _anchors:
        seen = {}
        result = set()
        fenced = False
        for line in read_lines(page):
            if FENCE.match(line):
                fenced = not fenced
                continue
            m = None if fenced else HEADING.match(line)
            if m:
                base = slug(m.group(2))
                n = seen.get(base, 0)
                seen[base] = n + 1
                result.add(base if n == 0 else '%s-%d' % (base, n))
        _anchors[page] = result
    return _anchors[page]


def path_words(code):
    """The words of a piece of code that name a repository path."""
    for word in re.split(r'[\s"\'=(),;`|<>]+', code):
        word = word.rstrip('.:')
        if word.startswith('$PWD/'):
            word = word[len('$PWD/'):]
        if '…' in word or '..' in word.split('/'):
            continue
        if word.startswith('./') and len(word) > 2:
            yield word[2:]
        elif '/' in word and word.split('/')[0] in TOP_FOLDERS:
            yield word


def check(page):
    problems = []
    folder = os.path.dirname(page)
    fenced = False
    for number, line in enumerate(read_lines(page), 1):
        where = '%s:%d' % (page, number)
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            codes, prose = [line], ''
        else:
            codes = [m.group(2) for m in CODE_SPAN.finditer(line)]
            prose = CODE_SPAN.sub('', line)
        for code in codes:
            for word in path_words(code):
                if not exists(word):
                    problems.append('%s: no such file or folder in the tree: %s' % (where, word))
        for m in LINK.finditer(prose):
            target = m.group(2)
            if not target or re.match(r'^[a-z][a-z0-9+.-]*:', target, re.I):
                continue  # an address on the web, mailto: ...
            path, _, anchor = target.partition('#')
            if path.startswith('/'):
                problems.append('%s: a link from the root of a site, not relative: %s' % (where, target))
                continue
            goal = os.path.normpath(os.path.join(folder, path)) if path else page
            goal = goal.replace(os.sep, '/')
            if goal.startswith('../') or not exists(goal):
                problems.append('%s: link to a missing file: %s' % (where, target))
                continue
            if anchor:
                if not goal.endswith('.md') or goal not in FILES:
                    problems.append('%s: an anchor into what is not a page: %s' % (where, target))
                elif anchor not in anchors(goal):
                    problems.append('%s: no heading "#%s" in %s' % (where, anchor, goal))
    return problems


def main():
    checked = pages()
    if not checked:
        print('no pages found under %s' % ROOT)
        return 1
    problems = [p for page in checked for p in check(page)]
    for p in problems:
        print(p)
    print('%d pages checked, %d broken links or paths' % (len(checked), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
