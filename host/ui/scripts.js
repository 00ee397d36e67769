// Wheel Pilot page: shows the options panel of the chosen strategy and hands a run's settings on.
"use strict";

function selectedStrategy() {
    const select = document.getElementById("strategy");
    return select ? select.value : "";
}

// Show the panel only while its strategy is the one selected.
function showPanelFor(panelId, strategyName) {
    const panel = document.getElementById(panelId);
    if (panel) {
        panel.hidden = selectedStrategy() !== strategyName;
    }
}

function toggleBrambleOptions() {
    showPanelFor("brambleOptions", "Bramble");
}

function toggleCrimsonHarborOptions() {
    showPanelFor("crimsonHarborOptions", "Crimson Harbor");
}

function toggleTidewaterOptions() {
    showPanelFor("tidewaterOptions", "Tidewater");
}

function toggleQuietFifthsOptions() {
    showPanelFor("quietFifthsOptions", "Quiet Fifths");
}

function toggleAmberLadderOptions() {
    showPanelFor("amberLadderOptions", "Amber Ladder");
}

function startUp() {
    toggleBrambleOptions();
    toggleCrimsonHarborOptions();
    toggleTidewaterOptions();
    toggleQuietFifthsOptions();
    document.getElementById("strategy").addEventListener("change", onStrategyChange);
    document.getElementById("runForm").addEventListener("submit", onStart);
}

function onStrategyChange() {
    toggleBrambleOptions();
    toggleCrimsonHarborOptions();
    toggleTidewaterOptions();
    toggleQuietFifthsOptions();
    toggleAmberLadderOptions();
}

// The settings of a run: the session fields and the inputs of the visible panel.
function collectSettings() {
    const settings = {
        casino: document.getElementById("casino").value,
        table: document.getElementById("table").value,
        strategy: selectedStrategy(),
        options: {},
    };
    for (const panel of document.querySelectorAll(".options-panel")) {
        if (panel.hidden) {
            continue;
        }
        for (const input of panel.querySelectorAll("input")) {
            settings.options[input.name] = input.value;
        }
    }
    return settings;
}

function onStart(event) {
    event.preventDefault();
    const settings = collectSettings();
    const status = document.getElementById("status");
    if (!settings.strategy) {
        status.textContent = "Choose a strategy first.";
        return;
    }
    status.textContent = "Starting " + settings.strategy + "\n" + JSON.stringify(settings, null, 2);
    document.dispatchEvent(new CustomEvent("pilot:start", { detail: settings }));
}

if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", startUp);
} else {
    startUp();
}
