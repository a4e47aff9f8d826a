"""Reads a configuration back from the forms the tool prints it in.

Arguments: the input file (YAML), the JSON sent, the YAML printout, the TOML
printout, then the keys of embedded records that YAML prints as sections of
their own. Prints "ok", or what differs.

Durations are compared as nanoseconds (JSON carries numbers, YAML and TOML
duration texts), nulls are dropped (TOML has none), and so are empty
mappings (JSON writes empty records held by value, YAML and TOML leave them
out).
"""
import json
import re
import sys

import toml
import yaml

UNITS = {"ns": 1, "us": 10**3, "µs": 10**3, "ms": 10**6, "s": 10**9, "m": 60 * 10**9,
         "h": 3600 * 10**9}
DURATION = re.compile(r"^(?:[0-9]+(?:\.[0-9]+)?(?:ns|us|µs|ms|s|m|h))+$")
PIECE = re.compile(r"([0-9]+(?:\.[0-9]+)?)(ns|us|µs|ms|s|m|h)")


def norm(x, embedded=()):
    if isinstance(x, dict):
        out = {}
        for k, v in x.items():
            v = norm(v, embedded)
            if k in embedded and isinstance(v, dict):
                out.update(v)
            elif v is not None and v != {}:
                out[k] = v
        return out
    if isinstance(x, list):
        return [norm(v, embedded) for v in x]
    if isinstance(x, str) and DURATION.match(x):
        return int(sum(float(n) * UNITS[u] for n, u in PIECE.findall(x)))
    return x


def subset(small, big, path="."):
    """What of `small` is missing from or different in `big`."""
    if isinstance(small, dict):
        if not isinstance(big, dict):
            return f"{path}: {big!r} is not a mapping"
        for k, v in small.items():
            if k not in big:
                return f"{path}{k}: missing"
            miss = subset(v, big[k], f"{path}{k}.")
            if miss:
                return miss
        return ""
    if isinstance(small, list):
        if not isinstance(big, list) or len(small) != len(big):
            return f"{path}: {small!r} != {big!r}"
        for i, (a, b) in enumerate(zip(small, big)):
            miss = subset(a, b, f"{path}[{i}].")
            if miss:
                return miss
        return ""
    return "" if small == big else f"{path}: {small!r} != {big!r}"


def main():
    given, sent, printed_yaml, printed_toml = (open(p, encoding="utf-8").read() for p in sys.argv[1:5])
    embedded = tuple(sys.argv[5:])
    given = norm(yaml.safe_load(given))
    sent = norm(json.loads(sent))
    as_yaml = norm(yaml.safe_load(printed_yaml), embedded)
    as_toml = norm(toml.loads(printed_toml))
    for name, doc in (("yaml", as_yaml), ("toml", as_toml)):
        if doc != sent:
            print(name, "differs from json:", json.dumps(doc, sort_keys=True), "!=",
                  json.dumps(sent, sort_keys=True))
            return
    miss = subset(given, sent)
    print("input not sent as written: " + miss if miss else "ok")


main()
