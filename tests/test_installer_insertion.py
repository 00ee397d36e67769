# add_code_after_line: where the text goes, what is printed, which failures are reported, and
# that a failed write leaves the file as it was. Each case imports the installer in a fresh
# interpreter from a copy in a folder without host files, then calls the function once.
import contextlib
import os
import re

import pytest

from installer_support import console_of, refusing_writes, result_of, snapshot

NL = os.linesep.encode()

CALL = """
import contextlib, io, json, os
with contextlib.redirect_stdout(io.StringIO()):
    import Add_strategy_Amber_Ladder as m       # its own edits find no host files here
spec = json.loads(sys.argv[1])
#BEFORE
result = m.add_code_after_line(spec["path"], spec["code"], spec["target"])
print("RESULT", json.dumps(repr(result)))
"""


def platform_lines(text):
    """The bytes a text comes back as: every line break the platform's line separator."""
    return text.replace(b"\n", NL)


def edit(page, code, target, *, content=None, before="", path=None, check=True):
    """Writes `content` (unless None), then calls the function on the page (or `path`)."""
    if content is not None:
        page.file.write_bytes(content)
    spec = {"path": str(path or page.file), "code": code, "target": target}
    return page.run(CALL.replace("#BEFORE", before), spec, check=check)


@pytest.mark.parametrize("content, code, target, expected", [
    pytest.param(b"A\nxBy\nC\n", "\nNEW\n", "B", b"A\nxBy\nNEW\nC\n", id="after-anchor-line"),
    pytest.param(b"A\nxBy\nC", "\nNEW\n", "C", b"A\nxBy\nC\nNEW\n", id="anchor-last-without-break"),
    pytest.param(b"B1\nB2\nB3\n", "\nNEW\n", "B", b"B1\nNEW\nB2\nB3\n", id="first-of-several"),
    pytest.param(b"A\nB\n", "\nNEW\n", "", b"A\nNEW\nB\n", id="empty-anchor-first-line"),
    pytest.param(b"A\nB\n", "NEW\n", "A", b"ANEW\nB\n", id="no-leading-break"),
    pytest.param(b"A\nB\n", "\nNEW", "A", b"A\nNEWB\n", id="no-trailing-break"),
    pytest.param(b"A\r\nxBy\r\nC\r\n", "\nNEW\n", "B", b"A\nxBy\nNEW\nC\n", id="crlf-file"),
    pytest.param(b"A\rB\rC", "\nNEW\n", "B", b"A\nB\nNEW\nC", id="cr-file"),
    pytest.param("Å\nß\n".encode(), "\nÄ\n", "ß", "Å\nß\nÄ\n".encode(), id="non-ascii"),
])
def test_text_follows_the_first_anchor_line(page, content, code, target, expected):
    proc = edit(page, code, target, content=content)
    assert page.file.read_bytes() == platform_lines(expected)
    assert console_of(proc) == []
    assert result_of(proc) == "None"
    assert page.others() == []


@pytest.mark.parametrize("first, second, expected", [
    ("\nNEW\n", "\nNEW\n", b"A\nNEW\nNEW\nB\n"),
    ("\nONE\n", "\nTWO\n", b"A\nTWO\nONE\nB\n"),
])
def test_each_call_inserts_another_copy_in_front(page, first, second, expected):
    before = f'm.add_code_after_line(spec["path"], {first!r}, spec["target"])'
    proc = edit(page, second, "A", content=b"A\nB\n", before=before)
    assert page.file.read_bytes() == platform_lines(expected)
    assert console_of(proc) == []


@pytest.mark.parametrize("content, target", [
    pytest.param(b"A\nxBy\n", "b", id="other-case"),
    pytest.param(b"A\nxBy\n", " B", id="leading-blank"),
    pytest.param(b"A\nxBy", "xBy ", id="trailing-blank"),
    pytest.param(b"", "B", id="empty-file"),
    pytest.param(b"", 5, id="empty-file-non-string-anchor"),
])
def test_missing_anchor_is_reported_and_file_left_alone(page, content, target):
    page.file.write_bytes(content)
    before = snapshot(page.file)
    proc = edit(page, "\nNEW\n", target)
    assert console_of(proc) == [f"Target line '{target}' not found in file. Code not added."]
    assert result_of(proc) == "None"
    assert snapshot(page.file) == before


@pytest.mark.parametrize("content, code, target, message", [
    pytest.param(b"A\nB\n", "\nNEW\n", 5, "'in <string>' requires string as left operand, not int",
                 id="non-string-anchor"),
    pytest.param(b"A\n\xff\n", "\nNEW\n", "A",
                 "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte",
                 id="undecodable"),
    # The pieces before the text are written when the text turns out not to be a string.
    pytest.param(b"A\nB\n", 5, "B", "write() argument must be str, not int", id="non-string-text"),
    pytest.param(b"A\nB\n", ["\nNEW\n"], "A", "write() argument must be str, not list",
                 id="text-in-a-list"),
])
def test_error_is_reported_and_file_left_byte_for_byte(page, content, code, target, message):
    page.file.write_bytes(content)
    before = snapshot(page.file)
    proc = edit(page, code, target)
    assert console_of(proc) == ["An error occurred: " + message]
    assert result_of(proc) == "None"
    assert snapshot(page.file) == before
    assert page.others() == []


def test_missing_file_is_reported_and_not_created(page):
    proc = edit(page, "\nNEW\n", "A")
    assert console_of(proc) == [
        f"An error occurred: [Errno 2] No such file or directory: '{page.file}'"]
    assert result_of(proc) == "None"
    assert os.listdir(page.work) == []


# A write that fails after the temporary file was created: the file too large for the
# process's file size limit. The file keeps every byte, and no temporary file stays.
TOO_LARGE = """
import resource, signal
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
"""


def test_failed_write_leaves_file_and_no_temporary(page):
    page.file.write_bytes(b"".join(b"line %05d\n" % i for i in range(2000)))
    original = snapshot(page.file)
    proc = edit(page, "\nNEW\n", "line 00010", before=TOO_LARGE)
    assert console_of(proc) == ["An error occurred: [Errno 27] File too large"]
    assert snapshot(page.file) == original
    assert page.others() == []


def test_unwritable_file_is_reported_and_left_alone(page):
    page.file.write_bytes(b"A\nB\n")
    original = snapshot(page.file)
    with refusing_writes(page.file):
        proc = edit(page, "\nNEW\n", "A")
    [line] = console_of(proc)
    # Opening the file itself fails, as it would for writing.
    name = re.escape(str(page.file))
    assert re.fullmatch(rf"An error occurred: \[Errno (1|13)\] [^:]+: '{name}'", line), line
    assert snapshot(page.file) == original
    assert page.others() == []


# Where the system refuses a step of the replacement, the file is written in place, as
# open(path, "w") writes it: the same file (inode) with the new text, nothing printed.
REFUSE = """
def refuse(*args):
    raise PermissionError(1, "Operation not permitted", args[0])
os.{} = refuse
"""


@pytest.mark.parametrize("before, arrange", [
    pytest.param("", "folder", id="folder-takes-no-new-file"),
    pytest.param(REFUSE.format("chmod"), None, id="mode-change-refused"),
    pytest.param(REFUSE.format("replace"), None, id="replacement-refused"),
    pytest.param("", "hard-link", id="second-hard-link"),
])
def test_refused_replacement_writes_in_place(page, before, arrange):
    page.file.write_bytes(b"A\nB\n")
    page.file.chmod(0o640)
    inode = page.file.stat().st_ino
    others = []
    if arrange == "hard-link":
        os.link(page.file, page.work / "other.txt")
        others = ["other.txt"]
    with refusing_writes(page.work) if arrange == "folder" else contextlib.nullcontext():
        proc = edit(page, "\nNEW\n", "A", before=before)
    assert console_of(proc) == []
    assert result_of(proc) == "None"
    assert page.file.read_bytes() == platform_lines(b"A\nNEW\nB\n")
    st = page.file.stat()
    assert (st.st_ino, st.st_mode & 0o7777) == (inode, 0o640)
    assert page.others() == others
    if others:
        assert (page.work / "other.txt").read_bytes() == page.file.read_bytes()


@pytest.mark.skipif(os.name != "posix" or os.geteuid() != 0,
                    reason="only root gives a file another owner")
@pytest.mark.parametrize("before", [
    pytest.param("", id="replaced"),
    pytest.param(REFUSE.format("chown"), id="owner-refused-written-in-place"),
])
def test_owner_and_group_are_kept(page, before):
    page.file.write_bytes(b"A\nB\n")
    os.chown(page.file, 12345, 23456)
    inode = page.file.stat().st_ino
    proc = edit(page, "\nNEW\n", "A", before=before)
    assert console_of(proc) == []
    assert page.file.read_bytes() == platform_lines(b"A\nNEW\nB\n")
    st = page.file.stat()
    assert (st.st_uid, st.st_gid) == (12345, 23456)
    # Replaced by a new file, unless the owner could not be given to one.
    assert (st.st_ino == inode) == bool(before)
    assert page.others() == []


@pytest.mark.parametrize("path_form", [
    pytest.param('pathlib.Path(spec["path"])', id="path-object"),
    pytest.param('os.fsencode(spec["path"])', id="bytes"),
    pytest.param('os.path.basename(spec["path"])', id="relative"),
])
def test_any_path_that_open_accepts(page, path_form):
    before = f'import pathlib\nspec["path"] = {path_form}'
    proc = edit(page, "\nNEW\n", "A", content=b"A\nB\n", before=before)
    assert page.file.read_bytes() == platform_lines(b"A\nNEW\nB\n")
    assert console_of(proc) == []
    assert page.others() == []


def test_file_behind_a_link_is_edited_keeping_link_and_permission_bits(page):
    real_dir = page.work / "real"
    real_dir.mkdir()
    real = real_dir / "page.txt"
    real.write_bytes(b"A\nB\n")
    real.chmod(0o664)
    page.file.symlink_to(real)
    # With this mask a new file would get 0o600: the bits must come from the file itself.
    proc = edit(page, "\nNEW\n", "A", before="os.umask(0o077)")
    assert console_of(proc) == []
    assert page.file.is_symlink() and page.file.resolve() == real
    assert real.read_bytes() == platform_lines(b"A\nNEW\nB\n")
    assert real.stat().st_mode & 0o7777 == 0o664
    assert os.listdir(real_dir) == ["page.txt"]
    assert page.others() == ["real"]
