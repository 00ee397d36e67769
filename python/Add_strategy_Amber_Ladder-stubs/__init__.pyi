# Type stubs for the Add_strategy_Amber_Ladder extension module: importing it registers the
# strategy in the host's page; add_code_after_line stays callable afterwards.
import os as os
import sys as sys
from _typeshed import FileDescriptorOrPath

code1: str
code2: str
base_path: str
file_path_html: str
file_path_js: str
__test__: dict[str, object]

def add_code_after_line(
    file_path: FileDescriptorOrPath, code_to_add: str, target_line: str
) -> None: ...
