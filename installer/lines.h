// The lines of the installer module's statements, as its traceback entries report them: one
// entry per statement that can fail, numbered in statement order.
#pragma once

namespace installer {

/// Lines of the module's statements, as its traceback entries report them.
enum Line : int {
    L_IMPORT_OS = 1,
    L_IMPORT_SYS = 2,
    L_DEF_ADD_CODE = 4,  // add_code_after_line and its statements, lines 4 to 23
    L_TRY = 5,
    L_OPEN_READ = 6,
    L_READLINES = 7,
    L_NEW_LINES = 8,
    L_FOUND_FALSE = 9,
    L_FOR = 10,
    L_APPEND_LINE = 11,
    L_TEST = 12,
    L_ENDSWITH = 13,
    L_RSTRIP = 14,
    L_APPEND_CODE = 15,
    L_FOUND_TRUE = 16,
    L_NOT_FOUND_TEST = 17,
    L_PRINT_NOT_FOUND = 18,
    L_RETURN = 19,
    L_OPEN_WRITE = 20,
    L_WRITELINES = 21,
    L_EXCEPT = 22,
    L_PRINT_ERROR = 23,
    L_CODE1 = 25,
    L_CODE2 = 26,
    L_BASE_PATH = 27,
    L_PATH_HTML = 28,
    L_PATH_JS = 29,
    L_ADD_HTML = 30,
    L_ADD_JS = 31,
    L_TEST_DICT = 32,
};

}  // namespace installer
