# The registration as a user sees it: after the import on a copy of the host's page and script,
# headless Chromium lists "Amber Ladder" in the strategy drop-down and shows its options panel.
import shutil

from installer_support import HOST_UI, place_module
from support import run_python


def strategies(page, url, errors):
    """Loads the page afresh and returns the drop-down's option labels."""
    page.goto(url)
    assert errors == [], errors
    return page.locator("#strategy option").all_inner_texts()


def test_installed_strategy_can_be_chosen_in_the_page(tmp_path, browser):
    folder = tmp_path / "ui"
    folder.mkdir()
    for name in ("index.html", "scripts.js"):
        shutil.copyfile(HOST_UI / name, folder / name)
    place_module(folder)
    page = browser.new_page()
    page.set_default_timeout(30_000)
    errors = []
    page.on("pageerror", lambda exc: errors.append(str(exc)))
    url = (folder / "index.html").as_uri()

    assert "Amber Ladder" not in strategies(page, url, errors)
    proc = run_python("import Add_strategy_Amber_Ladder", module_dir=folder)
    assert proc.stdout == ""
    labels = strategies(page, url, errors)
    assert labels.count("Amber Ladder") == 1
    assert labels.index("Amber Ladder") == labels.index("Crimson Harbor") + 1

    panel = page.locator("#amberLadderOptions")
    assert panel.is_hidden()
    page.select_option("#strategy", label="Amber Ladder")
    panel.wait_for(state="visible")
    assert "Amber Ladder" in panel.inner_text()
    assert errors == []
    page.close()
