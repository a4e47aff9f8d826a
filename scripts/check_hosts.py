#!/usr/bin/python3
"""Checks that test traffic stays on the machine.

Every host named in a test fixture under src/ (test sources, test helpers,
files under testdata/) must be a literal loopback address (127.0.0.0/8, ::1)
or a Unix socket: a host name, even a made-up one, is looked up by DNS, and
any other address sends packets off the machine. Prints each offending
FILE:LINE: HOST and fails when there is one.

    scripts/check_hosts.py [SRC_DIR]
"""
import ipaddress
import os
import re
import sys

URL = re.compile(r"\b(?:https?|tcp|wss?|grpcs?)://([^/\s\"'\\,)`;<>|]*)")
HOSTS_FLAG = re.compile(r"(?:--[a-z]+\.hosts[= ]|\bhosts: *)\"?([^\s\"',\]\\]+(?:, *[^\s\"',\]\\]+)*)")


def is_fixture(path):
    name = os.path.basename(path)
    parts = path.split(os.sep)
    return ("testdata" in parts or "testing" in parts or name.endswith("_test.cc")
            or name.startswith("fake_") or name.startswith("test_"))


def host_of(authority):
    authority = authority.rsplit("@", 1)[-1]
    if authority.startswith("["):
        return authority[1:authority.find("]")] if "]" in authority else None
    return authority.split(":", 1)[0]


def allowed(host):
    if host is None or host == "":
        return True
    # Not a literal: a template, a pattern or a format of the test itself.
    if re.search(r"[$%{}()*`+?^\[\]]", host):
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    bad = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if not is_fixture(os.path.relpath(path, root)):
                continue
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = f.read().split("\n")
            except OSError as e:
                bad.append(f"{path}: {e}")
                continue
            for number, line in enumerate(lines, 1):
                hosts = [host_of(m) for m in URL.findall(line)]
                for value in HOSTS_FLAG.findall(line):
                    hosts.extend(host_of(h.strip()) for h in value.split(","))
                for host in hosts:
                    if not allowed(host):
                        bad.append(f"{os.path.relpath(path, root)}:{number}: {host}")
    for entry in bad:
        print(entry)
    if bad:
        print(f"{len(bad)} host(s) in test fixtures that are neither loopback addresses nor sockets")
        return 1
    print("every host in the test fixtures is a loopback address or a socket")
    return 0


if __name__ == "__main__":
    sys.exit(main())
