// Runs scripts.js against a tiny stand-in DOM and prints which options panels are shown:
// once after start-up, then after each strategy chosen from the argument list.
"use strict";
const fs = require("fs");
const vm = require("vm");

const [scriptPath, panelIdsJson, initialValue, ...choices] = process.argv.slice(2);
const panelIds = JSON.parse(panelIdsJson);

function element(id) {
    return {
        id, hidden: true, value: "", handlers: {},
        addEventListener(type, fn) { (this.handlers[type] = this.handlers[type] || []).push(fn); },
        querySelectorAll() { return []; },
    };
}

const elements = {};
for (const id of [...panelIds, "strategy", "runForm", "casino", "table", "status"]) {
    elements[id] = element(id);
}
elements.strategy.value = initialValue;

const document = {
    readyState: "complete",
    getElementById: (id) => elements[id] || null,
    addEventListener() {},
    querySelectorAll: (sel) => (sel === ".options-panel" ? panelIds.map((id) => elements[id]) : []),
    dispatchEvent() {},
};
vm.runInNewContext(fs.readFileSync(scriptPath, "utf8"), { document, console, CustomEvent: class {} });

const shown = () => panelIds.filter((id) => !elements[id].hidden);
const out = [shown()];
for (const value of choices) {
    elements.strategy.value = value;
    for (const fn of elements.strategy.handlers.change || []) fn({});
    out.push(shown());
}
console.log(JSON.stringify(out));
