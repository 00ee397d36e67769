# PyInstaller hook for the Amber_Ladder extension module: the modules its import binds. They are
# imported from C, so PyInstaller's analysis cannot see them. The three host modules are the
# host's own; PyInstaller finds them on the host's search path (a host without them fails at
# `import Amber_Ladder` in the frozen program just as it would unfrozen).
hiddenimports = [
    "Wheel_Pilot",
    "time",
    "datetime",
    "os",
    "Percentages",
    "tkinter",
    "tkinter.messagebox",
    "Live_Graph",
]
