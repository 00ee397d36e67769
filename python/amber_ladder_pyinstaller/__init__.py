"""PyInstaller support for the Amber Ladder modules.

PyInstaller finds this package through the ``pyinstaller40`` entry point ``hook-dirs`` of the
``amber-ladder`` distribution and reads the hooks in this folder. They name what the extension
modules import from C, which PyInstaller's analysis cannot see.
"""

import os


def get_hook_dirs():
    """The folders holding this distribution's PyInstaller hooks."""
    return [os.path.dirname(os.path.abspath(__file__))]
