# PyInstaller hook for the Add_strategy_Amber_Ladder extension module: the modules its import
# binds (both always part of a frozen program; named so the hook says all the module imports).
hiddenimports = ["os", "sys"]
