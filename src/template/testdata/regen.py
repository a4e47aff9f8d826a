#!/usr/bin/env python3
"""Writes the expected outputs of the golden tests with the reference programs.

    regen.py TMPL TABW

TMPL renders a template file ("cfg") with optional JSON data; TABW is the
reference tab writer. For each NAME.tmpl (here, or for the help pages
the tool's own under src/cli/help/templates and src/cli/templates) and each
data file NAME.json or
NAME.VARIANT.json (or none), the output goes to NAME[.VARIANT].golden, or the
error to .err. Outputs of templates named help_* pass through the tab writer
with the help page settings. Templates the reference cannot render (they call
the tool's own functions) get no expected output. For each NAME.cases.json,
the outcome of every case goes to NAME.expected.json.

The engine-only files (ENGINE_ONLY) test the language's built-ins alone; their
expected outputs came from the language without the function library (whose
"slice" replaces the built-in) and are not rewritten here.
"""
import glob, json, os, subprocess, sys, tempfile

tmpl, tabw = sys.argv[1], sys.argv[2]
ENGINE_ONLY = {"builtins", "exec_errors"}
os.chdir(os.path.dirname(os.path.abspath(__file__)))

def render(text_path, data_path):
    args = [tmpl, text_path] + ([data_path] if data_path else [])
    p = subprocess.run(args, capture_output=True)
    return p.returncode, p.stdout, p.stderr.decode().rstrip("\n")

HELP_DIRS = ["../../cli/help/templates", "../../cli/templates"]
for path in sorted(glob.glob("*.tmpl") + [p for d in HELP_DIRS for p in glob.glob(d + "/help_*.tmpl")],
                   key=os.path.basename):
    base = os.path.basename(path)[:-len(".tmpl")]
    if base in ENGINE_ONLY:
        continue
    datas = sorted(f for f in glob.glob(base + ".json") + glob.glob(base + ".*.json") if not f.endswith(".cases.json"))
    for data in datas or [None]:
        label = data[:-len(".json")] if data else base
        rc, out, err = render(path, data)
        if rc == 1 and "not defined" in err and "function" in err:
            continue
        for old in (label + ".golden", label + ".err"):
            if os.path.exists(old):
                os.remove(old)
        if rc == 0:
            if base.startswith("help_"):
                out = subprocess.run([tabw, "4", "0", "4", "space", "0"], input=out, capture_output=True, check=True).stdout
            open(label + ".golden", "wb").write(out)
        else:
            open(label + ".err", "w").write(err + "\n")

for path in sorted(glob.glob("*.cases.json")):
    if path[:-len(".cases.json")] in ENGINE_ONLY:
        continue
    spec = json.load(open(path))
    expected = {}
    with tempfile.TemporaryDirectory() as tmp:
        data_path = None
        if "data" in spec:
            data_path = os.path.join(tmp, "data.json")
            json.dump(spec["data"], open(data_path, "w"))
        for label, text in spec["cases"]:
            text_path = os.path.join(tmp, "case.tmpl")
            open(text_path, "w").write(text)
            rc, out, err = render(text_path, data_path)
            expected[label] = {"output": out.decode()} if rc == 0 else {"error": err}
    json.dump(expected, open(path[:-len(".cases.json")] + ".expected.json", "w"), indent=1, ensure_ascii=False)
