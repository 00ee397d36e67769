// The lines of the installer module's statements, as its traceback entries report them: one
// entry per statement that can fail, numbered in statement order. The numbers stay fixed
// between builds; gaps stand for statements that cannot fail.
#pragma once

namespace installer {

enum Line : int {
    // The module body, up to the function.
    L_IMPORT_OS = 1,     // import os
    L_IMPORT_SYS = 2,    // import sys
    L_DEF_ADD_CODE = 4,  // def add_code_after_line, and the binding of a call (lines 4 to 23)
    // add_code_after_line.
    L_OPEN_READ = 6,         // with open(file_path, "r") as file
    L_READLINES = 7,         // lines = file.readlines()
    L_NEW_LINES = 8,         // new_lines = []
    L_FOR = 10,              // for line in lines
    L_APPEND_LINE = 11,      // new_lines.append(line)
    L_TEST = 12,             // if target_line in line and not found
    L_ENDSWITH = 13,         // if line.endswith("\n")
    L_RSTRIP = 14,           // new_lines[-1] = line.rstrip("\n")
    L_APPEND_CODE = 15,      // new_lines.append(code_to_add)
    L_PRINT_NOT_FOUND = 18,  // print("Target line '...' not found in file. Code not added.")
    L_OPEN_WRITE = 20,       // with open(file_path, "w") as file: file.writelines(new_lines)
    L_PRINT_ERROR = 23,      // print("An error occurred: " + text of e)
    // The rest of the module body.
    L_CODE1 = 25,      // code1 = "\n<48 blanks><option ...>Amber Ladder</option>\n"
    L_CODE2 = 26,      // code2 = "\ntoggleAmberLadderOptions();\n"
    L_BASE_PATH = 27,  // base_path = getattr(sys, "_MEIPASS", <the module file's folder>)
    L_PATH_HTML = 28,  // file_path_html = os.path.join(base_path, "index.html")
    L_PATH_JS = 29,    // file_path_js = os.path.join(base_path, "scripts.js")
    L_ADD_HTML = 30,   // add_code_after_line(file_path_html, code1, <page anchor>)
    L_ADD_JS = 31,     // add_code_after_line(file_path_js, code2, "toggleBrambleOptions();")
    L_TEST_DICT = 32,  // __test__ = {}
};

}  // namespace installer
