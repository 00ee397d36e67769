# Live_Graph: the host's balance chart; headless it draws the run into balance_chart.png.
"""Balance chart of a run.

Headless (the default) nothing is shown while the run goes on; ``run()``, which
the host calls when the session is over, draws the balance history with
matplotlib's Agg canvas and writes balance_chart.png into the host's output
folder (drawn beside it first, then renamed over it). A window is opened only when AMBER_SHOW_WINDOW=1
and a display exists. matplotlib is imported only inside ``run()``.
"""

import logging
import os
import uuid
from pathlib import Path

log = logging.getLogger("Live_Graph")

CHART_FILE = "balance_chart.png"


def _window_wanted():
    return os.environ.get("AMBER_SHOW_WINDOW") == "1" and bool(
        os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def _save(fig, target):
    """Write the figure as a PNG beside target, then rename it over target."""
    part = target.with_name(f".{target.name}.{os.getpid()}-{uuid.uuid4().hex[:8]}.part")
    f = part.open("xb")  # a new file of our own from here on
    try:
        with f:
            fig.savefig(f, format="png", dpi=100)
        os.replace(part, target)
    except BaseException:
        part.unlink(missing_ok=True)
        raise


class LiveGraph:
    """Holds the latest spins and balances of a run and draws them."""

    def __init__(self, title, strategy_name, icon_path, initial_balance, out_dir=None):
        self.title = title
        self.strategy_name = strategy_name
        self.icon_path = icon_path
        self.initial_balance = initial_balance
        self.out_dir = out_dir
        self.spins = []
        self.balances = []
        self.next_stake = None
        self.updates = 0

    def update_graph(self, strategy_name, spins, balances, next_stake):
        """Take copies of the run's spin numbers and balances so far, and the next stake."""
        self.strategy_name = strategy_name
        self.spins = list(spins)
        self.balances = list(balances)
        self.next_stake = next_stake
        self.updates += 1

    def keep_alive(self):
        """Process pending window events; headless there are none."""

    def _target(self):
        if self.out_dir is not None:
            return Path(self.out_dir) / CHART_FILE
        import Wheel_Pilot
        return Wheel_Pilot.output_dir() / CHART_FILE

    def heading(self):
        """The chart's title. The chart is drawn by run(), which the host calls once the session
        is over, so the title says that and where the session ended."""
        heading = f"{self.title} - {self.strategy_name}: session finished"
        if self.spins and self.balances:
            heading += f" after spin {self.spins[-1]}, balance {self.balances[-1]}"
        return heading

    def _draw(self, fig):
        ax = fig.add_subplot()
        if self.spins and len(self.spins) == len(self.balances):
            ax.plot(self.spins, self.balances, color="#c8831c", linewidth=1.4, label="balance")
        elif self.balances:
            ax.plot(range(1, len(self.balances) + 1), self.balances, color="#c8831c",
                    linewidth=1.4, label="balance")
        ax.axhline(self.initial_balance, color="#555555", linestyle="--", linewidth=1,
                   label=f"initial balance {self.initial_balance}")
        ax.set_title(self.heading())
        ax.set_xlabel("spin")
        # Spins are whole numbers: a short session would otherwise get ticks such as 0.5.
        from matplotlib.ticker import MaxNLocator
        ax.xaxis.set_major_locator(MaxNLocator(integer=True))
        ax.set_ylabel("balance")
        ax.grid(True, alpha=0.3)
        ax.legend(loc="best")

    def run(self):
        """Draw the balance history and write it to balance_chart.png; return the file's path."""
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            log.warning("matplotlib is not installed: no balance chart drawn")
            return None
        target = self._target()
        target.parent.mkdir(parents=True, exist_ok=True)
        if _window_wanted():
            import matplotlib.pyplot as plt
            fig = plt.figure(figsize=(9, 5))
            self._draw(fig)
            _save(fig, target)
            plt.show()
            plt.close(fig)
        else:
            from matplotlib.figure import Figure
            fig = Figure(figsize=(9, 5))
            self._draw(fig)
            _save(fig, target)
        log.info("balance chart written to %s", target)
        return target
