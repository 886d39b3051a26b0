#!/usr/bin/env python3
"""Prints the cases of a Python unittest module, one `Class.method` a line, in the file's order.

Read from the source, never imported (a test module may check ports or start things when it loads).
A case is a method whose name starts with "test", written in the class's own body: a subclass runs
its base's cases too, but those are registered once, under the base that writes them. With class
names after the file, only those classes count.
"""
import ast
import sys


def cases(path, classes):
    with open(path, encoding="utf-8") as source:
        tree = ast.parse(source.read(), path)
    for node in tree.body:
        if not isinstance(node, ast.ClassDef) or (classes and node.name not in classes):
            continue
        for item in node.body:
            if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)) and item.name.startswith("test"):
                yield f"{node.name}.{item.name}"


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: unittest_cases.py MODULE.py [CLASS...]")
    found = list(cases(sys.argv[1], set(sys.argv[2:])))
    if not found:
        sys.exit(f"unittest_cases.py: no test case in {sys.argv[1]} {' '.join(sys.argv[2:])}".rstrip())
    print("\n".join(found))


if __name__ == "__main__":
    main()
