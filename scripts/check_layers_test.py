#!/usr/bin/python3
"""Tests of check_layers.py on a tiny tree: folders base, util, net, app (bottom up)."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

CMAKE = "set(CVX_FOLDERS\n  base\n  util\n  net\n  app\n)\n"

# util links base privately (handed on for the linker only); net links util
# publicly and base privately; app links net.
GRAPH = """\
cvx_base base links=cvx_warnings interface=$<LINK_ONLY:cvx_warnings>
cvx_util util links=cvx_base;cvx_warnings interface=$<LINK_ONLY:cvx_base>;$<LINK_ONLY:cvx_warnings>
cvx_net net links=cvx_util;cvx_base interface=cvx_util;$<LINK_ONLY:cvx_base>
cvx_app app links=cvx_net interface=cvx_net
"""


class CheckLayersTest(unittest.TestCase):
    def run_tree(self, files, graph=GRAPH):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            (src / "CMakeLists.txt").parent.mkdir(parents=True)
            (src / "CMakeLists.txt").write_text(CMAKE)
            for name, text in files.items():
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text)
            layers = pathlib.Path(tmp) / "layers.txt"
            layers.write_text(graph)
            return check_layers.check(src, check_layers.read_graph(layers))

    def test_cases(self):
        cases = [
            ("own folder and what is linked", {"util/u.cc": '#include "util/u.h"\n#include "base/b.h"\n'}, []),
            ("what a linked library hands on", {"app/a.cc": '#include "util/u.h"\n'}, []),
            ("a folder above", {"util/u.cc": '#include "net/n.h"\n'},
             ["util/u.cc: includes net/n.h (net is above util)"]),
            ("a sub-folder belongs to its listed parent", {"util/x/u.cc": '#include "base/b.h"\n'}, []),
            ("a private dependency of what is linked", {"app/a.cc": '#include "base/b.h"\n'},
             ["app/a.cc: includes base/b.h (app does not link base)"]),
            ("a test sits on top", {"base/b_test.cc": '#include "app/a.h"\n'}, []),
            ("a source in no listed folder", {"other/o.cc": ""}, ["other/o.cc: in no folder of CVX_FOLDERS"]),
        ]
        for label, files, want in cases:
            with self.subTest(label):
                self.assertEqual(self.run_tree(files), want)

    def test_unlinked_lower_folder(self):
        graph = GRAPH.replace("cvx_net net links=cvx_util;cvx_base interface=cvx_util;",
                              "cvx_net net links=cvx_base interface=")
        self.assertEqual(self.run_tree({"net/n.cc": '#include "util/u.h"\n'}, graph),
                         ["net/n.cc: includes util/u.h (net does not link util)"])

    def test_link_to_a_folder_above(self):
        graph = GRAPH + "cvx_base_extra base links=cvx_app interface=\n"
        self.assertEqual(self.run_tree({}, graph),
                         ["cvx_base_extra (base): links cvx_app (app is above base)"])

    def test_library_names_follow_the_folder(self):
        graph = GRAPH + "cvx_net_fake net links=cvx_net interface=cvx_net\ncvx_helpers net links= interface=\n"
        self.assertEqual(self.run_tree({}, graph),
                         ["cvx_helpers (net): not named cvx_net or cvx_net_<word>"])


if __name__ == "__main__":
    unittest.main()
