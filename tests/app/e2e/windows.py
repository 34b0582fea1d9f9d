#!/usr/bin/env python3
"""Reads the program's picture of its shown windows (one line per window,
indented by depth; see app/ui/WindowDump.h) for the end-to-end tests.

windows.py center DUMP REGEX [NTH]        centre of the NTH line matching
windows.py within DUMP PARENT CHILD [NTH] centre of CHILD inside PARENT's subtree
windows.py row DUMP LIST ROW              centre of a visible row of a list
windows.py rows DUMP LIST                 row count of the list
windows.py value DUMP PARENT              first text value of PARENT or inside it
windows.py has DUMP REGEX                 exit 0 when a line matches
windows.py menu DUMP                      highlighted entry of the open popup menu
windows.py entries DUMP                   entries of the open popup menu, one a line
windows.py questions DUMP                 the open modal dialogs and message boxes
windows.py keyboard DUMP REGEX [CHILD [NTH]]  exit 0 when the line (or its NTH CHILD) has
                                          the keyboard: focused, in the active window
windows.py active DUMP TITLE_REGEX        exit 0 when the active window's title matches
windows.py typed DUMP TEXT                exit 0 when the control with the keyboard holds TEXT
windows.py seen DUMP                      one line: what holds the keyboard, what is asked
"""
import re
import sys


def lines(path):
    with open(path, encoding="utf-8") as f:
        return [(len(l) - len(l.lstrip(" ")), l.strip()) for l in f if l.strip()]


def centre(text):
    m = re.search(r"rect=(-?\d+),(-?\d+),(\d+),(\d+)", text)
    if not m:
        sys.exit("no rectangle in: " + text)
    x, y, w, h = map(int, m.groups())
    return f"{x + w // 2} {y + h // 2}"


def matching(all_lines, pattern):
    return [i for i, (_, t) in enumerate(all_lines) if re.search(pattern, t)]


def subtree(all_lines, index):
    depth = all_lines[index][0]
    out = []
    for d, t in all_lines[index + 1:]:
        if d <= depth:
            break
        out.append(t)
    return out


def flags(text):
    """The words of a line outside its quoted texts."""
    return re.sub(r'"(?:[^"\\]|\\.)*"', '""', text).split()


def top_of(all_lines, index):
    while index > 0 and all_lines[index][0] > 0:
        index -= 1
    return index


def with_keyboard(all_lines):
    """The index of the control that gets the keys, or None: the focused one
    inside the active window (where nothing is focused, the window)."""
    for i, (_, t) in enumerate(all_lines):
        if "focused" in flags(t) and "active" in flags(all_lines[top_of(all_lines, i)][1]):
            return i
    for i, (d, t) in enumerate(all_lines):
        if d == 0 and "active" in flags(t):
            return i
    return None


def title(text):
    m = re.search(r' title="((?:[^"\\]|\\.)*)"', text)
    return m.group(1) if m else ""


def short(text):
    """A line without its rectangle, so that a moved window reads the same."""
    return re.sub(r" rect=\S+", "", text)


def first(items, what):
    if not items:
        sys.exit("not shown: " + what)
    return items[0]


def main():
    command, path = sys.argv[1], sys.argv[2]
    all_lines = lines(path)
    if command == "center":
        nth = int(sys.argv[4]) if len(sys.argv) > 4 else 0
        found = matching(all_lines, sys.argv[3])
        if len(found) <= nth:
            sys.exit("not shown: " + sys.argv[3])
        print(centre(all_lines[found[nth]][1]))
    elif command == "within":
        nth = int(sys.argv[5]) if len(sys.argv) > 5 else 0
        parent = first(matching(all_lines, sys.argv[3]), sys.argv[3])
        children = [t for t in subtree(all_lines, parent) if re.search(sys.argv[4], t)]
        print(centre(first(children[nth:], sys.argv[4])))
    elif command in ("row", "rows"):
        parent = first(matching(all_lines, sys.argv[3]), sys.argv[3])
        below = subtree(all_lines, parent)
        if command == "rows":
            print(re.search(r"rows=(\d+)", first([t for t in below if t.startswith("rows=")], "rows")).group(1))
        else:
            print(centre(first([t for t in below if t.startswith("row %s " % sys.argv[4])], "row " + sys.argv[4])))
    elif command == "value":
        parent = first(matching(all_lines, sys.argv[3]), sys.argv[3])
        below = [all_lines[parent][1]] + subtree(all_lines, parent)
        values = [re.search(r' value="((?:[^"\\]|\\.)*)"', t) for t in below]
        print(first([v.group(1) for v in values if v], "value"))
    elif command in ("menu", "entries"):
        menu = first([t for _, t in all_lines if t.startswith("menu entries=")], "menu")
        if command == "menu":
            print(re.search(r' highlighted="((?:[^"\\]|\\.)*)"', menu).group(1))
        else:
            print("\n".join(re.search(r'entries="((?:[^"\\]|\\.)*)"', menu).group(1).split("|")))
    elif command == "questions":
        for i in matching(all_lines, r" modal$"):
            print(all_lines[i][1])
    elif command == "keyboard":
        index = first(matching(all_lines, sys.argv[3]), sys.argv[3])
        if len(sys.argv) > 4:
            nth = int(sys.argv[5]) if len(sys.argv) > 5 else 0
            below = range(index + 1, index + 1 + len(subtree(all_lines, index)))
            index = first([i for i in below if re.search(sys.argv[4], all_lines[i][1])][nth:], sys.argv[4])
        sys.exit(0 if with_keyboard(all_lines) == index else 1)
    elif command == "active":
        tops = [t for d, t in all_lines if d == 0 and "active" in flags(t)]
        sys.exit(0 if tops and re.search(sys.argv[3], title(tops[0])) else 1)
    elif command == "typed":
        index = with_keyboard(all_lines)
        sys.exit(0 if index is not None and f' value="{sys.argv[3]}"' in all_lines[index][1] else 1)
    elif command == "seen":
        index = with_keyboard(all_lines)
        keys = "nothing of the program"
        if index is not None:
            keys = f'"{title(all_lines[top_of(all_lines, index)][1])}"'
            if all_lines[index][0] > 0:
                keys += " > " + short(all_lines[index][1])
        asked = [short(all_lines[i][1]) for i in matching(all_lines, r" modal$")]
        menus = [t for _, t in all_lines if t.startswith("menu entries=")]
        print("keyboard: " + keys + "".join("; asks: " + a for a in asked) + "".join("; " + m for m in menus))
    elif command == "has":
        sys.exit(0 if matching(all_lines, sys.argv[3]) else 1)
    else:
        sys.exit("unknown command " + command)


main()
