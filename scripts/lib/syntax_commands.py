"""The compile commands of a CMake tree as checks that make no object.

python3 syntax_commands.py TREE writes TREE/gcc-warnings.commands (one shell
command a line: each compile with -fsyntax-only, without its object and
dependency file) and TREE/gcc-warnings.made (what the build must make first,
relative to TREE: the precompiled headers and the made sources a batch
includes).
"""
import json
import os
import re
import shlex
import sys

tree = os.path.abspath(sys.argv[1])
commands, made = [], set()
for entry in json.load(open(os.path.join(tree, "compile_commands.json"))):
    words = shlex.split(entry["command"])
    if "c++-header" in words:
        output = os.path.join(entry["directory"], words[words.index("-o") + 1])
        made.add(os.path.relpath(output, tree))
        continue
    source = entry["file"]
    if not os.path.exists(source):
        # Made by the build: embedded resources, no code of ours.
        made.add(os.path.relpath(source, tree))
    else:
        for included in re.findall(r'^#include "(/[^"]+)"', open(source).read(), re.M):
            if not os.path.exists(included):
                made.add(os.path.relpath(included, tree))
    check, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT"):
            skip = True
        elif word not in ("-c", "-MD"):
            check.append(word)
    # No garbage collection: a unit's heap stays within a couple of GB, and
    # collecting was a sixteenth of the time.
    check[1:1] = ["-fsyntax-only", "--param", "ggc-min-heapsize=4194304"]
    commands.append("cd %s && %s" % (shlex.quote(entry["directory"]), shlex.join(check)))
with open(os.path.join(tree, "gcc-warnings.commands"), "w") as out:
    out.write("\n".join(commands) + "\n")
with open(os.path.join(tree, "gcc-warnings.made"), "w") as out:
    out.write("\n".join(sorted(made)) + "\n")
