// The installer module's interned names: Python identifiers apart from the texts it inserts,
// prints or passes, one entry per line.
#pragma once

#include "../frame/frame.h"

// The option line's indent in the host page: exactly 48 blanks.
#define INSTALLER_INDENT "                                                "

// Identifiers: module-level names, attributes, builtins and keyword names.
#define INSTALLER_IDENTIFIERS(ID) \
    ID(os)                        \
    ID(sys)                       \
    ID(add_code_after_line)       \
    ID(code1)                     \
    ID(code2)                     \
    ID(base_path)                 \
    ID(file_path_html)            \
    ID(file_path_js)              \
    ID(path)                      \
    ID(dirname)                   \
    ID(abspath)                   \
    ID(join)                      \
    ID(split)                     \
    ID(realpath)                  \
    ID(open)                      \
    ID(print)                     \
    ID(readlines)                 \
    ID(writelines)                \
    ID(endswith)                  \
    ID(rstrip)                    \
    ID(flush)                     \
    ID(close)                     \
    ID(fileno)                    \
    ID(fsync)                     \
    ID(stat)                      \
    ID(st_mode)                   \
    ID(st_nlink)                  \
    ID(st_uid)                    \
    ID(st_gid)                    \
    ID(chown)                     \
    ID(chmod)                     \
    ID(replace)                   \
    ID(remove)                    \
    ID(urandom)                   \
    ID(hex)                       \
    ID(co_argcount)               \
    ID(co_nlocals)                \
    ID(co_varnames)               \
    ID(co_flags)

// Texts: dunder names, file modes and names, the inserted texts, their anchors, the console
// prefix and the module's name.
#define INSTALLER_TEXTS(STR)                                                            \
    STR(dunder_test, "__test__")                                                        \
    STR(dunder_file, "__file__")                                                        \
    STR(dunder_enter, "__enter__")                                                      \
    STR(dunder_exit, "__exit__")                                                        \
    STR(meipass, "_MEIPASS")                                                            \
    STR(mode_read, "r")                                                                 \
    STR(mode_write, "w")                                                                \
    STR(mode_create, "x")                                                               \
    STR(mode_probe, "rb+")                                                              \
    STR(newline, "\n")                                                                  \
    STR(empty, "")                                                                      \
    STR(index_html, "index.html")                                                       \
    STR(scripts_js, "scripts.js")                                                       \
    STR(code1_text,                                                                     \
        "\n" INSTALLER_INDENT "<option value=\"Amber Ladder\">Amber Ladder</option>\n") \
    STR(code2_text, "\ntoggleAmberLadderOptions();\n")                                  \
    STR(page_anchor, "<option value=\"Crimson Harbor\">Crimson Harbor</option> ")       \
    STR(script_anchor, "toggleBrambleOptions();")                                       \
    STR(error_prefix, "An error occurred: ")                                            \
    STR(module_name, "Add_strategy_Amber_Ladder")

namespace installer {

/// Interned strings of the module, made once per process by the module frame.
struct Names {
    INSTALLER_IDENTIFIERS(FRAME_ID_FIELD)
    INSTALLER_TEXTS(FRAME_STR_FIELD)
};

/// The texts of `Names`, in field order.
inline constexpr const char* kNameTexts[] = {INSTALLER_IDENTIFIERS(FRAME_ID_TEXT)
                                                 INSTALLER_TEXTS(FRAME_STR_TEXT)};

extern Names names;

}  // namespace installer
