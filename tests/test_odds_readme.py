# The worked example of the exact odds in the README, run as written.
import doctest
from pathlib import Path

README = Path(__file__).resolve().parents[1] / "README.md"


def test_worked_example_holds():
    text = README.read_text(encoding="utf-8")
    section = text[text.index("## Exact odds"):text.index("## Layout")]
    # A code fence ends an example's expected output, as a blank line does.
    section = "\n".join("" if line.startswith("```") else line for line in section.splitlines())
    test = doctest.DocTestParser().get_doctest(section, {}, "README exact odds", str(README), 0)
    assert test.examples, "the section holds its worked example"
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.failures == 0
