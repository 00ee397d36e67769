# The examples of the API reference are run as written: every `pycon` block of docs/api.md, in
# the order of the file, as one doctest session in a fresh interpreter (the installer example
# sets sys._MEIPASS and imports the installer), in a scratch folder, with the stand-in host.
import doctest
import json
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
DOC = ROOT / "docs" / "api.md"
BLOCK = re.compile(r"^```pycon\n(.*?)^```$", re.M | re.S)

RUNNER = textwrap.dedent("""
    import doctest, json, sys
    text = sys.stdin.read()
    test = doctest.DocTestParser().get_doctest(text, {"__name__": "api_md"}, "docs/api.md",
                                               "docs/api.md", 0)
    runner = doctest.DocTestRunner(verbose=False)
    runner.run(test)
    print(json.dumps({"attempted": runner.tries, "failed": runner.failures}))
""")


def test_every_example_of_the_api_reference_holds(tmp_path):
    blocks = BLOCK.findall(DOC.read_text())
    examples = [doctest.DocTestParser().get_examples(block) for block in blocks]
    assert len(blocks) >= 8 and all(examples), "every pycon block holds examples"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(ROOT / "host"),
                                                       os.environ.get("PYTHONPATH", "")]))
    proc = subprocess.run([sys.executable, "-c", RUNNER], input="\n".join(blocks), text=True,
                          capture_output=True, cwd=tmp_path, env=env, timeout=300)
    assert proc.returncode == 0, proc.stderr
    *report, last = proc.stdout.splitlines()
    counts = json.loads(last)
    assert counts == {"attempted": sum(map(len, examples)), "failed": 0}, "\n".join(report)
