# Type stubs for the Amber_Ladder extension module (the live run, the simulated run, the success
# estimate and the base-unit search). Amounts are the host's numbers, int or float.
import os as os
import time as time
import tkinter
from datetime import datetime as datetime
from tkinter import messagebox as messagebox
from types import ModuleType
from typing import Literal

tk = tkinter

Wheel_Pilot: ModuleType
Percentages: ModuleType
Live_Graph: ModuleType
__test__: dict[str, object]

def Amber_Ladder_Strategy(
    casino: str,
    table: str,
    currency: str,
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
    to_addr: str,
    version: object,
    liveStats: bool,
    option: str,
) -> None: ...
def Amber_Ladder_Simulator(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
) -> Literal["yes", "no"]: ...
def Amber_Ladder_Percentage(
    base_unit: int | float,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
) -> float: ...
def Amber_Ladder_Optimal_Base_Unit(
    casino: str,
    table: str,
    currency: str,
    initial_balance: int | float,
    goal: int | float,
    max_loss: int | float,
) -> tuple[int | float, float]: ...
