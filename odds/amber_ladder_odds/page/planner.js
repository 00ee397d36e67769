// The planner's script: reads the form, asks /api/odds for the plan's figures, and shows them.
"use strict";

// A figure is an element with data-field, the dotted path of its key in the answer (the
// command line's --json object), and data-format, one of FORMATS below: the text people read.
// A null or missing figure reads "—" (or the format's NONE).
const NONE = { maximum: "none" };
// Chances this small are the sums' rounding, not a chance (as the command line reads them).
const NOISE = 5e-13;
const FORMATS = {
  // A chance from 0 to 1, in percent.
  percent: (v) => {
    if (Math.abs(v) < NOISE) return "0.00 %";
    const text = fixed(v * 100, 2);
    if (text === "0.00") return "< 0.01 %";
    if (text === "100.00" && v < 1) return "> 99.99 %";
    return `${text} %`;
  },
  // A figure already in percent (the estimate's band).
  points: (v) => `${fixed(v, 2)} %`,
  money: (v) => grouped(fixed(v, 2)),
  // A result: its sign spelled out.
  result: (v) => {
    const text = grouped(fixed(v, 2));
    return text === "0.00" || v < 0 ? text : `+${text}`;
  },
  spins: (v) => grouped(fixed(v, 1)),
  count: (v) => grouped(fixed(v, 0)),
  // Seconds as the command line writes a time at the table: "1 h 05 min", "4 min 09 s", "42 s".
  duration: (v) => {
    const total = roundHalfEven(v);
    const hours = Math.floor(total / 3600);
    const minutes = Math.floor((total % 3600) / 60);
    const seconds = total % 60;
    if (hours) return `${hours} h ${pad2(minutes)} min`;
    if (minutes) return `${minutes} min ${pad2(seconds)} s`;
    return `${seconds} s`;
  },
  maximum: (v) => grouped(fixed(v, 2)),
  "yes-no": (v) => (v ? "yes" : "no"),
  text: (v) => String(v),
  // A number as the command line writes it beside its words (Python's :g): six significant
  // digits, no trailing zeros ("40", "42.5", "0.7").
  number: (v) => short(v),
  hours: (v) => `${short(v)} h`,
  // A target chance in percent, as the command line names it ("90 %").
  target: (v) => `${short(v * 100)} %`,
  // How many items a list holds.
  size: (v) => grouped(String(v.length)),
  // An average of a count ("sessions played on average").
  mean: (v) => grouped(fixed(v, 2)),
  // A list of lines, one item each (filled by fill()).
  lines: (v) => (v.length ? v.map(String) : ["none"]),
};

// x.toFixed(digits): the exact value rounded half away from zero; "-0.00" reads "0.00".
function fixed(x, digits) {
  const text = x.toFixed(digits);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

// x to six significant digits, as the shortest text that reads back as that number.
function short(x) {
  return String(Number(x.toPrecision(6)));
}

// "1234567.50" as "1,234,567.50".
function grouped(text) {
  const [whole, part] = text.split(".");
  const sign = whole.startsWith("-") ? "-" : "";
  const digits = whole.slice(sign.length).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return sign + digits + (part === undefined ? "" : `.${part}`);
}

function pad2(n) {
  return String(n).padStart(2, "0");
}

// Python's round(x): half to even.
function roundHalfEven(x) {
  const down = Math.floor(x);
  const rest = x - down;
  if (rest > 0.5) return down + 1;
  if (rest < 0.5) return down;
  return down % 2 === 0 ? down : down + 1;
}

// The value at a dotted path; null when a part on the way is null, undefined when a key is
// missing.
function lookup(data, path) {
  let value = data;
  for (const key of path.split(".")) {
    if (value === null || value === undefined) return value;
    value = Object.prototype.hasOwnProperty.call(value, key) ? value[key] : undefined;
  }
  return value;
}

const DEBOUNCE_MS = 50;
// The whole answer still waiting after this long: the progress shows, with the seconds waited.
const PROGRESS_AFTER_MS = 150;
// The parts of an update are asked once the whole answer has waited this long, or at once
// beside it where the plan's last whole answer took longer than PARTS_AT_ONCE_MS. Beside the
// whole answer the parts take the processor it needs: the la partage session's whole answer
// took 230 ms alone and 300 to 450 ms beside its two parts, so its parts are left out, and a
// plan whose answer comes within a quarter of a second shows all its figures at once.
const PARTS_AFTER_MS = 250;
const PARTS_AT_ONCE_MS = 1000;
// While the progress shows, the server is asked this often how far the engine is.
const HEARD_EVERY_MS = 250;
// The final-balance chart: at most this many bars (more values are summed into as many bins
// over their range), on a log scale from no lower than one in a million (chart.py's).
const MAX_BARS = 80;
const FLOOR_PERCENT = 1e-4;
// The series chart: above this many totals, bars of a round width (chart.py's _MOST_BARS).
const MOST_SERIES_BARS = 60;

// The parts of an update, asked beside the whole answer where it takes long: each is the
// plan's own query with some options left out or set, and holds the same figures as the whole
// answer for every key but those it `lacks` (each figure is computed on its own). The notes
// come with the whole answer alone.
const PARTS = [
  // The distributions, without the sessions in a row and the best plans.
  { lane: ".plan", drop: ["sessions", "bankroll", "plans", "goals", "max-losses"], set: {},
    lacks: ["goals", "series", "plans"] },
  // Every figure that needs no distribution, the best plans among them.
  { lane: ".quick", drop: [], set: { "no-distributions": "true" },
    lacks: ["simulated_distribution", "live_distribution", "won_within", "series"] },
];
// What the line of progress calls a figure still computed.
const COMPUTING = {
  live_distribution: "the distributions",
  series: "the sessions in a row",
  plans: "the best plans",
};

const form = document.getElementById("plan");
const statusText = document.getElementById("status-text");
const progress = document.getElementById("progress");
// What tests and the benchmark read: the state, the answer shown (or the parts of it known),
// the figures still computed, and when the first and the whole figures were shown.
const planner = (window.planner = {
  state: "idle", generation: 0, query: null, answer: null, pending: [], inputAt: null,
  shownAt: null, paintedAt: null, firstShownAt: null, firstPaintedAt: null, wholeMs: null,
});

const pageId = Array.from(crypto.getRandomValues(new Uint8Array(12)),
  (b) => b.toString(16).padStart(2, "0")).join("");
let current = null;
let debounce = null;
let lastInput = null;
// The charts' widths while show() draws them (chartWidths()); null: each chart reads its own.
let widths = null;

function queryOf() {
  const params = new URLSearchParams();
  for (const input of form.querySelectorAll("input[name]")) {
    if (input.matches(":disabled")) continue;
    if (input.type === "checkbox") {
      params.append(input.name, input.checked ? "true" : "false");
    } else if (!(input.hasAttribute("data-optional") && input.value.trim() === "")) {
      params.append(input.name, input.value);
    }
  }
  return params.toString();
}

// The query of a part: the plan's own with its options left out or set; null where that is
// the plan's own query (the whole answer holds it already).
function partQuery(query, part) {
  const params = new URLSearchParams(query);
  for (const name of part.drop) params.delete(name);
  for (const [name, value] of Object.entries(part.set)) params.set(name, value);
  const text = params.toString();
  return text === query ? null : text;
}

function setState(state, text) {
  planner.state = state;
  document.body.dataset.state = state;
  statusText.textContent = text;
}

async function ask(query, lane, signal) {
  const response = await fetch(`/api/odds?${query}`, {
    headers: { "X-Planner-Page": pageId + lane }, signal, cache: "no-store",
  });
  let body;
  try {
    body = await response.json();
  } catch (error) {
    if (error.name === "AbortError") throw error; // dropped while it was read
    body = { error: "the server's answer cannot be read" };
  }
  return { status: response.status, body };
}

// One update: the plan's whole answer, and its parts beside it once it waits; a newer update
// aborts them all (the server cancels their computations). A part's figures show until the
// whole answer replaces them; a bad value refuses the lot.
async function update() {
  clearTimeout(debounce);
  const query = queryOf();
  if (current) current.stop();
  const controller = new AbortController();
  const started = performance.now();
  const timers = [];
  let ticker = null;
  const request = {
    known: null, pending: null, done: false, shown: false,
    stop() {
      request.done = true;
      controller.abort();
      timers.forEach(clearTimeout);
      clearInterval(ticker);
    },
  };
  current = request;
  progress.hidden = true;
  setState("waiting", "");
  const waited = () => `${((performance.now() - started) / 1000).toFixed(1)} s`;
  const bound = form.elements["spread-seconds"];
  const limit = bound.value.trim() || bound.placeholder;
  // The progress: once the whole answer has waited PROGRESS_AFTER_MS, or a part is shown.
  // The engine's estimates of the steps that report one (GET /api/progress), as heard last.
  let heard = [];
  let asking = false;
  let lastAsked = 0;
  const hear = async () => {
    if (asking || request.done || performance.now() - lastAsked < HEARD_EVERY_MS) return;
    asking = true;
    lastAsked = performance.now();
    try {
      const response = await fetch("/api/progress", {
        headers: { "X-Planner-Page": pageId }, signal: controller.signal, cache: "no-store",
      });
      if (response.ok) heard = (await response.json()).steps;
    } catch {
      // aborted with the update, or the answer says why
    } finally {
      asking = false;
    }
  };
  const tick = () => {
    const names = [...new Set((request.pending || []).map((key) => COMPUTING[key])
      .filter(Boolean))];
    const done = [...new Map(heard.filter((step) => step.done !== null)
      .map((step) => [step.step, step.done])).entries()]
      .map(([step, share]) => `; ${step}: about ${Math.round(share * 100)} % done`).join("");
    statusText.textContent = names.length
      ? `computing ${names.join(", ")}: ${waited()} (each is left out after ${limit} s)${done}`
      : `computing: ${waited()}${done}`;
    hear();
  };
  const showProgress = () => {
    if (ticker !== null || request.done) return;
    progress.hidden = false;
    tick();
    ticker = setInterval(tick, 100);
  };
  timers.push(setTimeout(showProgress, PROGRESS_AFTER_MS));

  const refused = (answer) => {
    request.stop();
    progress.hidden = true;
    refuse(answer.body, query);
  };
  const askPart = async (part, partial) => {
    try {
      const answer = await ask(partial, part.lane, controller.signal);
      if (current !== request || request.done) return;
      if (answer.status === 200) {
        merge(request, answer.body, part.lacks);
        show(request.known, query, request.pending, request);
        showProgress();
      } else if (answer.status === 400) {
        refused(answer);
      }
      // Anything else: the whole answer says it.
    } catch {
      // aborted, or the whole answer says why
    }
  };
  const parts = PARTS.map((part) => [part, partQuery(query, part)]).filter(([, q]) => q);
  const soon = planner.wholeMs !== null && planner.wholeMs > PARTS_AT_ONCE_MS;
  timers.push(setTimeout(() => parts.forEach(([part, q]) => askPart(part, q)),
    soon ? 0 : PARTS_AFTER_MS));
  try {
    const answer = await ask(query, "", controller.signal);
    // A part may have refused the update meanwhile.
    if (current !== request || request.done || answer.status === 409) return;
    if (answer.status === 400) {
      refused(answer);
      return;
    }
    request.stop();
    progress.hidden = true;
    if (answer.status === 200) {
      planner.wholeMs = performance.now() - started;
      request.known = answer.body;
      request.pending = [];
      show(answer.body, query, [], request);
      setState("shown", `computed in ${Math.round(planner.wholeMs)} ms`);
    } else {
      fail(answer.body.error || `the server answered ${answer.status}`);
    }
  } catch (error) {
    if (current !== request || request.done || error.name === "AbortError") return;
    request.stop();
    progress.hidden = true;
    fail("the planner's server cannot be reached: is it still running?");
  }
}

// A part's answer into what the update knows: its figures for every key it does not lack,
// where they are still to come.
function merge(request, data, lacks) {
  const without = new Set([...lacks, "notes", "chart"]);
  if (request.known === null) {
    request.known = { ...data };
    request.pending = [...without].filter((key) => key in data);
    return;
  }
  request.pending = request.pending.filter((key) => {
    if (without.has(key)) return true;
    request.known[key] = data[key];
    return false;
  });
}

function clearErrors() {
  for (const box of document.querySelectorAll(".error")) box.textContent = "";
  for (const input of form.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
}

// The figures of an update's `request` (`pending`: the keys still computed, each shown as
// "…"); the whole answer when nothing is pending.
function show(data, query, pending, request) {
  const waiting = new Set(pending);
  const top = (path) => path.split(".")[0];
  widths = chartWidths();
  clearErrors();
  document.getElementById("results").classList.remove("empty");
  expandRows(data, waiting);
  for (const element of document.querySelectorAll("[data-field]")) {
    const path = element.dataset.field;
    if (waiting.has(top(path))) {
      fill(element, "…");
    } else {
      fill(element, formatted(element, lookup(data, path)));
    }
  }
  // A figure still computed counts as there.
  for (const element of document.querySelectorAll("[data-needs]")) {
    const value = lookup(data, element.dataset.needs);
    element.hidden = !waiting.has(top(element.dataset.needs))
      && (value === null || value === undefined);
  }
  for (const element of document.querySelectorAll("[data-unless]")) {
    const value = lookup(data, element.dataset.unless);
    element.hidden = waiting.has(top(element.dataset.unless))
      || !(value === null || value === undefined);
  }
  busy(waiting);
  planner.answer = data;
  planner.pending = [...waiting];
  drawCharts(data, waiting, query);
  widths = null;
  planner.query = query;
  planner.generation += 1;
  const now = performance.now();
  planner.shownAt = now;
  planner.paintedAt = null;
  const first = !request.shown;
  if (first) {
    request.shown = true;
    planner.firstShownAt = now;
    planner.firstPaintedAt = null;
  }
  document.body.dataset.query = query;
  document.body.dataset.generation = String(planner.generation);
  document.body.dataset.pending = planner.pending.join(" ");
  if (waiting.size) setState("partial", statusText.textContent);
  // The next frame's callback runs before it is painted; a task queued there runs after.
  const generation = planner.generation;
  requestAnimationFrame(() => setTimeout(() => {
    const painted = performance.now();
    if (first && planner.firstPaintedAt === null) planner.firstPaintedAt = painted;
    if (planner.generation === generation && !waiting.size) planner.paintedAt = painted;
  }));
}

// A figure's text: its format's, or for a null or missing one the element's data-none (else
// the format's NONE, else "—").
function formatted(element, value) {
  if (value !== null && value !== undefined) return FORMATS[element.dataset.format](value);
  if (element.dataset.none !== undefined) return element.dataset.none;
  return NONE[element.dataset.format] || "—";
}

// The cards that wait on a figure still computed say so, each with its own progress.
function busy(waiting) {
  for (const card of document.querySelectorAll("[data-keys]")) {
    const on = card.dataset.keys.split(" ").some((key) => waiting.has(key));
    card.setAttribute("aria-busy", String(on));
    const bar = card.querySelector("progress.busy");
    if (bar) bar.hidden = !on;
  }
}

// The rows of a list (a <template data-rows="path">): one per item of the list at the path,
// its data-field paths holding the item's index for {i}.
function expandRows(data, waiting) {
  for (const template of document.querySelectorAll("template[data-rows]")) {
    const parent = template.parentElement;
    for (const old of parent.querySelectorAll(":scope > .row")) old.remove();
    const path = template.dataset.rows;
    const list = waiting && waiting.has(path.split(".")[0]) ? null : lookup(data, path);
    if (!Array.isArray(list)) continue;
    const rows = list.map((_, i) => {
      const row = template.content.firstElementChild.cloneNode(true);
      row.classList.add("row");
      for (const element of [row, ...row.querySelectorAll("[data-field]")]) {
        if (element.dataset.field) element.dataset.field = element.dataset.field.replace("{i}", i);
      }
      return row;
    });
    parent.append(...rows);
    if (path === "plans.rows") {
      const numbers = pointNumbers(list);
      rows.forEach((row, i) => {
        row.querySelector(".point").textContent = String(numbers[i]);
      });
    }
  }
}

function fill(element, text) {
  if (Array.isArray(text)) {
    element.replaceChildren(...text.map((line) => {
      const item = document.createElement("li");
      item.textContent = line;
      return item;
    }));
  } else if (text === "") {
    element.replaceChildren();
  } else if (element.tagName === "UL") {
    const item = document.createElement("li");
    item.textContent = text;
    element.replaceChildren(item);
  } else {
    element.textContent = text;
  }
}

// A bad value: the command line's line beside its field, and no figures.
function refuse(body, query) {
  clearErrors();
  expandRows(null);
  for (const element of document.querySelectorAll("[data-field]")) fill(element, "");
  document.getElementById("results").classList.add("empty");
  busy(new Set());
  planner.answer = null;
  planner.pending = [];
  drawCharts(null, new Set(), query);
  const errors = body.errors || [{ error: body.error, field: body.field }];
  for (const { error, field } of errors) {
    const input = field && form.elements.namedItem(field);
    const box = (input && document.getElementById(`${field}-error`))
      || document.getElementById("plan-error");
    if (input) input.setAttribute("aria-invalid", "true");
    box.textContent = box.textContent ? `${box.textContent}\n${error}` : error;
  }
  planner.query = query;
  planner.generation += 1;
  document.body.dataset.query = query;
  document.body.dataset.generation = String(planner.generation);
  document.body.dataset.pending = "";
  setState("refused", "nothing is computed until the marked value is mended");
}

function fail(message) {
  document.getElementById("plan-error").textContent = message;
  setState("failed", "");
}

// ---- charts: drawn as SVG, in the colours and words of the command line's charts ----

const SVG = "http://www.w3.org/2000/svg";
const MARGIN = { left: 64, right: 16, top: 14, bottom: 44 };
const HEIGHT = 300;

function node(name, attributes, parent) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
  if (parent) parent.append(element);
  return element;
}

// How wide each chart is shown, read before the figures change the page: read after, each
// read would lay the whole page out again.
function chartWidths() {
  return new Map(CHARTS.map(([id]) => [id,
    Math.round(document.getElementById(id).getBoundingClientRect().width)]));
}

// The chart emptied but for its title; its viewBox as wide as it is shown (at least 320), so
// that its text keeps its size on a phone.
function blank(svg) {
  for (const child of [...svg.children]) if (child.tagName !== "title") child.remove();
  const shown = widths ? widths.get(svg.id) : svg.getBoundingClientRect().width;
  const width = Math.max(320, Math.round(shown) || 640);
  svg.setAttribute("viewBox", `0 0 ${width} ${HEIGHT}`);
  for (const key of Object.keys(svg.dataset)) delete svg.dataset[key];
  return width;
}

// About `count` round steps over [low, high]: 1, 2 or 5 times a power of ten.
function ticks(low, high, count) {
  const span = high - low || 1;
  const raw = span / count;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const out = [];
  for (let t = Math.ceil(low / step) * step; t <= high + step * 1e-9; t += step) {
    out.push(Math.abs(t) < step * 1e-9 ? 0 : t);
  }
  return { values: out, step };
}

function tickText(value, step) {
  const digits = step >= 1 ? 0 : Math.min(6, Math.ceil(-Math.log10(step)));
  return grouped(fixed(value, digits));
}

function frame(svg, width, x, y, xTicks, yTicks, xLabel, yLabel) {
  const bottom = HEIGHT - MARGIN.bottom;
  const axes = node("g", { class: "axes" }, svg);
  for (const t of xTicks.values) {
    node("line", { x1: x(t), x2: x(t), y1: MARGIN.top, y2: bottom, class: "grid" }, axes);
    node("text", { x: x(t), y: bottom + 16, "text-anchor": "middle" }, axes).textContent =
      tickText(t, xTicks.step);
  }
  for (const { value, label } of yTicks) {
    node("line", { x1: MARGIN.left, x2: width - MARGIN.right, y1: y(value), y2: y(value),
      class: "grid" }, axes);
    node("text", { x: MARGIN.left - 6, y: y(value) + 4, "text-anchor": "end" }, axes)
      .textContent = label;
  }
  node("rect", { x: MARGIN.left, y: MARGIN.top, width: width - MARGIN.left - MARGIN.right,
    height: bottom - MARGIN.top, class: "box" }, axes);
  node("text", { x: (MARGIN.left + width - MARGIN.right) / 2, y: HEIGHT - 6,
    "text-anchor": "middle", class: "label" }, axes).textContent = xLabel;
  node("text", { x: 12, y: (MARGIN.top + bottom) / 2, "text-anchor": "middle", class: "label",
    transform: `rotate(-90 12 ${(MARGIN.top + bottom) / 2})` }, axes).textContent = yLabel;
}

function scale(from, to, low, high) {
  return (v) => low + ((v - from) / (to - from || 1)) * (high - low);
}

// The session's start as the live session plays it, at two decimals.
function cents(amount) {
  return Number(amount.toFixed(2));
}

// The final balances as bars (summed into MAX_BARS bins when there are more), the start, goal
// and loss floor marked; a log scale, as the goal holds most of the chance.
function drawBalances(svg, data) {
  const width = blank(svg);
  const spread = data && data.live_distribution;
  if (!spread) {
    svg.dataset.bars = "0";
    return;
  }
  const { values, probabilities } = spread.final_balance;
  if (!values.length) {
    svg.dataset.bars = "0";
    return;
  }
  let bars;
  let barWidth;
  if (values.length > MAX_BARS) {
    const low = values[0];
    barWidth = (values[values.length - 1] - low) / MAX_BARS || 1;
    const sums = new Map();
    values.forEach((v, i) => {
      const index = Math.min(Math.floor((v - low) / barWidth), MAX_BARS - 1);
      sums.set(index, (sums.get(index) || 0) + probabilities[i] * 100);
    });
    bars = [...sums.keys()].sort((a, b) => a - b)
      .map((i) => ({ x: low + (i + 0.5) * barWidth, chance: sums.get(i) }));
  } else {
    bars = values.map((v, i) => ({ x: v, chance: probabilities[i] * 100 }));
    let gap = Infinity;
    for (let i = 1; i < values.length; i += 1) gap = Math.min(gap, values[i] - values[i - 1]);
    barWidth = gap === Infinity ? 1 : gap;
  }
  const start = cents(data.plan.balance);
  const marks = [
    { at: start, kind: "start" },
    { at: start + cents(data.plan.goal), kind: "goal" },
    { at: start - cents(data.plan.max_loss), kind: "floor" },
  ];
  const from = Math.min(values[0], ...marks.map((m) => m.at));
  const to = Math.max(values[values.length - 1], ...marks.map((m) => m.at));
  // Half a bar beside the outermost ones, and at least 2 % of the range, so that a bar or mark
  // at an end stands clear of the frame.
  const pad = Math.max(barWidth / 2, (to - from) * 0.02);
  const x = scale(from - pad, to + pad, MARGIN.left, width - MARGIN.right);
  const positive = bars.map((b) => b.chance).filter((c) => c > 0);
  const smallest = positive.length ? Math.min(...positive) : 1;
  const largest = positive.length ? Math.max(...positive) : 100;
  const lowDecade = Math.floor(Math.log10(Math.max(smallest / 2, FLOOR_PERCENT)));
  const highDecade = Math.max(Math.ceil(Math.log10(largest)), lowDecade + 1);
  const bottom = HEIGHT - MARGIN.bottom;
  const y = (c) => bottom - ((Math.log10(c) - lowDecade) / (highDecade - lowDecade))
    * (bottom - MARGIN.top);
  const yTicks = [];
  for (let d = lowDecade; d <= highDecade; d += 1) {
    yTicks.push({ value: 10 ** d, label: d >= 0 ? String(10 ** d) : (10 ** d).toFixed(-d) });
  }
  frame(svg, width, x, y, ticks(from, to, 6), yTicks, "final balance",
    `chance (%, log scale from ${FLOOR_PERCENT})`);
  // The marks beneath the bars: a bar at the goal stays whole.
  for (const mark of marks) {
    node("line", { x1: x(mark.at), x2: x(mark.at), y1: MARGIN.top, y2: bottom,
      class: `mark ${mark.kind}` }, svg);
  }
  const drawn = node("g", { class: "bars" }, svg);
  const shown = Math.max(2, Math.abs(x(barWidth * 0.8) - x(0)));
  for (const bar of bars) {
    const top = bar.chance > 0 ? Math.min(bottom, y(Math.max(bar.chance, 10 ** lowDecade))) : bottom;
    const rect = node("rect", { x: x(bar.x) - shown / 2, y: top, width: shown,
      height: bottom - top, class: "bar", "data-x": bar.x, "data-chance": bar.chance }, drawn);
    node("title", {}, rect).textContent = `${FORMATS.money(bar.x)}: ${fixed(bar.chance, 4)} %`;
  }
  Object.assign(svg.dataset, { bars: String(bars.length), xFrom: String(from), xTo: String(to) });
}

// The cdf of the session's decided spins, in hours at the table with the seconds per spin;
// the median, 90th and 99th percentile marked; the axis ends where 99.99 % have ended.
function drawSpins(svg, data) {
  const width = blank(svg);
  const spread = data && data.live_distribution;
  if (!spread || !spread.spins.values.length) {
    svg.dataset.points = "0";
    return;
  }
  const { values, probabilities } = spread.spins;
  const perSpin = data.seconds_per_spin;
  const unit = perSpin === null ? (v) => v : (v) => (v * perSpin) / 3600;
  const cumulative = [];
  let held = 0;
  for (const p of probabilities) {
    held += p;
    cumulative.push(held);
  }
  const at = cumulative.findIndex((c) => c >= 0.9999);
  const last = at >= 0 && values[at] ? values[at] : values[values.length - 1];
  const from = unit(values[0]);
  const to = unit(Math.max(last, values[0] + 1));
  const bottom = HEIGHT - MARGIN.bottom;
  const x = scale(from, to, MARGIN.left, width - MARGIN.right);
  const y = scale(0, 100, bottom, MARGIN.top);
  frame(svg, width, x, y, ticks(from, to, 6),
    [0, 25, 50, 75, 100].map((v) => ({ value: v, label: String(v) })),
    perSpin === null ? "decided spins" : `hours at the table (at ${perSpin} s a spin)`,
    "chance (%)");
  const clip = node("clipPath", { id: "spins-clip" }, svg);
  node("rect", { x: MARGIN.left, y: MARGIN.top - 2, width: width - MARGIN.left - MARGIN.right,
    height: bottom - MARGIN.top + 4 }, clip);
  let d = `M${x(unit(values[0]))},${y(0)}`;
  values.forEach((v, i) => {
    d += `V${y(cumulative[i] * 100)}`;
    d += `H${x(unit(i + 1 < values.length ? values[i + 1] : Math.max(last, v)))}`;
  });
  node("path", { d, class: "cdf", "clip-path": "url(#spins-clip)" }, svg);
  for (const [q, key] of [[50, "median"], [90, "p90"], [99, "p99"]]) {
    const spins = spread.spins[key];
    if (spins === null) continue;
    const cx = x(unit(spins));
    node("circle", { cx, cy: y(q), r: 3.5, class: "quantile" }, svg);
    // Its words to the right of the point, or to its left near the frame's right side.
    const left = cx > width - MARGIN.right - 70;
    node("text", { x: left ? cx - 6 : cx + 6, y: y(q) + 12, class: "note",
      "text-anchor": left ? "end" : "start" }, svg).textContent = `${q} %: ${spins}`;
  }
  Object.assign(svg.dataset, {
    points: String(values.length), xFrom: String(from), xTo: String(to),
    unit: perSpin === null ? "decided spins" : "hours",
  });
  // The hours the player has, with the chance of "Won" within them, where the axis holds them.
  const within = data.won_within;
  if (within && perSpin !== null && within.hours >= from && within.hours <= to) {
    const at = x(within.hours);
    node("line", { x1: at, x2: at, y1: MARGIN.top, y2: bottom, class: "mark within" }, svg);
    svg.dataset.within = String(within.hours);
  }
}

// The smallest width of 1, 2 or 5 times a power of ten that is at least `least` (chart.py's
// _round_width; a negative power as a division, which rounds as Python's 10.0 ** -k does).
function roundWidth(least) {
  const k = Math.floor(Math.log10(least));
  const power = k >= 0 ? 10 ** k : 1 / 10 ** -k;
  return [1, 2, 5, 10].map((step) => step * power).find((w) => w >= least);
}

// The totals as bars, as the command line's chart makes them (chart.py's _series_bars): each
// total its own where there are few, else summed into bins of a round width (about
// MOST_SERIES_BARS over the `shown` span) whose edges fall on multiples of it, 0 among them, so
// that every bar lies wholly ahead (above 0) or wholly not.
function seriesBars(values, chances, shown) {
  if (values.length <= MOST_SERIES_BARS) {
    let gap = Infinity;
    for (let i = 1; i < values.length; i += 1) gap = Math.min(gap, values[i] - values[i - 1]);
    return { centres: values, heights: chances, width: gap === Infinity ? 1 : gap };
  }
  const width = roundWidth((shown || values[values.length - 1] - values[0]) / MOST_SERIES_BARS);
  const sums = new Map();
  values.forEach((v, i) => {
    // The bin ((j - 1) * width, j * width]: a total of 0 closes the last bin not ahead.
    const j = Math.ceil(v / width);
    sums.set(j, (sums.get(j) || 0) + chances[i]);
  });
  const bins = [...sums.keys()].sort((a, b) => a - b);
  return { centres: bins.map((j) => (j - 0.5) * width), heights: bins.map((j) => sums.get(j)),
    width };
}

// A Distribution's quantile from its values and chances (Distribution.quantile): the first
// value whose running sum reaches q; past the listed mass none where a tail is left out.
function quantile(values, sums, tail, q) {
  const index = sums.findIndex((s) => s >= q);
  if (index >= 0) return values[index];
  return tail > 0 ? null : values[values.length - 1];
}

// The total of the sessions as bars, those ahead in a colour of their own, 0 (the mark of being
// ahead), the median and the one-in-ten worst total marked, as the command line's chart draws
// them; the axis ends where all but one in ten thousand of the totals lie, and always shows 0.
function drawSeries(svg, data) {
  const width = blank(svg);
  const series = data && data.series;
  if (!series || !series.total.values.length) {
    svg.dataset.bars = "0";
    return;
  }
  const { values, probabilities, tail } = series.total;
  const sums = [];
  let held = 0;
  for (const p of probabilities) {
    held += p;
    sums.push(held);
  }
  const early = quantile(values, sums, tail, 0.0001);
  const late = quantile(values, sums, tail, 0.9999);
  const low = Math.min(early === null ? values[0] : early, 0);
  const high = Math.max(late === null ? values[values.length - 1] : late, 0);
  const bars = seriesBars(values, probabilities.map((p) => p * 100), high - low);
  const from = low - bars.width;
  const to = high + bars.width;
  const bottom = HEIGHT - MARGIN.bottom;
  const x = scale(from, to, MARGIN.left, width - MARGIN.right);
  const top = Math.max(...bars.heights) * 1.05 || 1;
  const y = scale(0, top, bottom, MARGIN.top);
  const yTicks = ticks(0, top, 5);
  const own = bars.centres.length === values.length;
  frame(svg, width, x, y, ticks(from, to, 6),
    yTicks.values.map((v) => ({ value: v, label: tickText(v, yTicks.step) })),
    `total of the ${series.sessions} sessions' results`,
    own ? "chance (%)" : `chance per ${short(bars.width)} of the total (%)`);
  const drawn = node("g", { class: "bars" }, svg);
  const shown = Math.max(1, Math.abs(x(bars.width * 0.9) - x(0)));
  let ahead = 0;
  bars.centres.forEach((centre, i) => {
    const side = centre > 0 ? "ahead" : "behind";
    if (centre > 0) ahead += 1;
    const rect = node("rect", { x: x(centre) - shown / 2, y: y(bars.heights[i]), width: shown,
      height: bottom - y(bars.heights[i]), class: `bar ${side}`, "data-x": centre,
      "data-chance": bars.heights[i] }, drawn);
    node("title", {}, rect).textContent =
      `${FORMATS.money(centre)}: ${fixed(bars.heights[i], 4)} %`;
  });
  // Their words are the legend's, beside the chart.
  for (const [at, kind] of [[0, "zero"], [series.median, "median"], [series.worst_tenth, "floor"]]) {
    if (at === null || at < from || at > to) continue;
    node("line", { x1: x(at), x2: x(at), y1: MARGIN.top, y2: bottom, class: `mark ${kind}` }, svg);
  }
  Object.assign(svg.dataset, {
    bars: String(bars.centres.length), ahead: String(ahead), width: String(bars.width),
    xFrom: String(from), xTo: String(to),
  });
}

// The frontier's points numbered as the command line's chart numbers them: plans equal on both
// counts share a point, each point its number in order; the number of each plan's point.
function pointNumbers(rows) {
  const numbers = new Map();
  return rows.map((row) => {
    const key = `${row.expected_result} ${row.won}`;
    if (!numbers.has(key)) numbers.set(key, numbers.size + 1);
    return numbers.get(key);
  });
}

// The best plans as the command line's chart draws them: each a marker at its expected result
// per session (across) and its chance of "Won" (up), numbered as the table below numbers it;
// its flat baseline a hollow marker beside it, joined to it by a dotted line.
function drawFrontier(svg, data) {
  const width = blank(svg);
  const frontier = data && data.plans;
  if (!frontier || !frontier.rows.length) {
    svg.dataset.markers = "0";
    return;
  }
  const rows = frontier.rows;
  const points = rows.map((row) => ({ x: row.expected_result, y: row.won * 100 }));
  const flats = rows.map((row) => row.flat && { x: row.flat.expected_result,
    y: row.flat.won * 100 });
  const all = [...points, ...flats.filter(Boolean)];
  const xs = all.map((p) => p.x);
  const ys = all.map((p) => p.y);
  // The data's range and 5 % beside it (matplotlib's margins); a chance within 0 to 100 %.
  const around = (low, high) => {
    const pad = (high - low) * 0.05 || Math.max(Math.abs(low) * 0.05, 1);
    return [low - pad, high + pad];
  };
  const [from, to] = around(Math.min(...xs), Math.max(...xs));
  let [yFrom, yTo] = around(Math.min(...ys), Math.max(...ys));
  yFrom = Math.max(yFrom, 0);
  yTo = Math.min(yTo, 100);
  const bottom = HEIGHT - MARGIN.bottom;
  const x = scale(from, to, MARGIN.left, width - MARGIN.right);
  const y = scale(yFrom, yTo, bottom, MARGIN.top);
  const yTicks = ticks(yFrom, yTo, 5);
  frame(svg, width, x, y, ticks(from, to, 6),
    yTicks.values.map((v) => ({ value: v, label: tickText(v, yTicks.step) })),
    "expected result per session", 'chance of "Won" (%)');
  const pairs = node("g", { class: "pairs" }, svg);
  flats.forEach((flat, i) => {
    if (!flat) return;
    node("line", { x1: x(points[i].x), y1: y(points[i].y), x2: x(flat.x), y2: y(flat.y),
      class: "pair" }, pairs);
  });
  const drawn = node("g", { class: "markers" }, svg);
  flats.forEach((flat, i) => {
    if (!flat) return;
    const square = node("rect", { x: x(flat.x) - 4, y: y(flat.y) - 4, width: 8, height: 8,
      class: "flat" }, drawn);
    node("title", {}, square).textContent = `flat: "Won" ${FORMATS.percent(rows[i].flat.won)}, `
      + `${FORMATS.result(flat.x)} a session`;
  });
  const numbers = pointNumbers(rows);
  const named = new Set();
  points.forEach((point, i) => {
    const circle = node("circle", { cx: x(point.x), cy: y(point.y), r: 4.5, class: "plan" },
      drawn);
    const row = rows[i];
    node("title", {}, circle).textContent = `${numbers[i]}: ${FORMATS.money(row.base_unit)} / `
      + `${FORMATS.money(row.goal)} / ${FORMATS.money(row.max_loss)}: "Won" `
      + `${FORMATS.percent(row.won)}, ${FORMATS.result(row.expected_result)} a session`;
    if (named.has(numbers[i])) return;
    named.add(numbers[i]);
    // Left and right in turn: neighbours of nearly one chance keep their numbers apart.
    const right = numbers[i] % 2 === 0;
    node("text", { x: x(point.x) + (right ? 7 : -7), y: y(point.y) + 4, class: "note",
      "text-anchor": right ? "start" : "end" }, drawn).textContent = String(numbers[i]);
  });
  Object.assign(svg.dataset, {
    markers: String(points.length), flats: String(flats.filter(Boolean).length),
    points: String(named.size), xFrom: String(from), xTo: String(to), yFrom: String(yFrom),
    yTo: String(yTo),
  });
}

// The charts, each by the key of its figure; whether the query asks for it.
const CHARTS = [
  ["balances", "live_distribution", drawBalances],
  ["spins", "live_distribution", drawSpins],
  ["series", "series", drawSeries],
  ["frontier", "plans", drawFrontier],
];

function asks(query, key) {
  const params = new URLSearchParams(query);
  const spread = params.get("no-distributions") !== "true";
  if (key === "series") return spread && params.has("sessions");
  if (key === "plans") return params.get("plans") === "true";
  return spread;
}

// Every chart; one whose figure is still computed says so in its place, one whose figure was
// asked for and left out (or not computed) says where to read why.
function drawCharts(data, waiting, query) {
  for (const [id, key, draw] of CHARTS) {
    const svg = document.getElementById(id);
    const pending = waiting.has(key);
    draw(svg, pending ? null : data);
    const missing = pending ? "computing…"
      : data && data[key] === null && asks(query, key) ? "left out: see the notes" : null;
    if (data && missing) {
      const width = Number(svg.getAttribute("viewBox").split(" ")[2]);
      node("text", { x: width / 2, y: HEIGHT / 2, "text-anchor": "middle", class: "label" },
        svg).textContent = missing;
    }
  }
}

// The grid of the best plans is asked only with its switch on.
const grid = document.getElementById("grid");
const plansSwitch = form.elements.namedItem("plans");
function syncGrid() {
  grid.disabled = !plansSwitch.checked;
}
plansSwitch.addEventListener("change", syncGrid);
syncGrid();

// A keystroke asks at once when the page waits on no answer, or after a pause; one of a quick
// run of keystrokes (held down, typed fast) while it waits asks once DEBOUNCE_MS pass without
// another, so that the run asks once.
form.addEventListener("input", (event) => {
  planner.inputAt = event.timeStamp;
  clearTimeout(debounce);
  const quiet = !current || current.done || lastInput === null
    || event.timeStamp - lastInput > DEBOUNCE_MS;
  lastInput = event.timeStamp;
  if (quiet) {
    update();
  } else {
    debounce = setTimeout(update, DEBOUNCE_MS);
  }
});
form.addEventListener("submit", (event) => {
  event.preventDefault();
  update();
});
// Charts keep their text's size as the page's width changes.
window.addEventListener("resize", () => {
  const svg = document.getElementById("balances");
  const drawn = Number(svg.getAttribute("viewBox").split(" ")[2]);
  const now = Math.max(320, Math.round(svg.getBoundingClientRect().width));
  if (now !== drawn && planner.answer && (planner.state === "shown" || planner.state === "partial")) {
    drawCharts(planner.answer, new Set(planner.pending), planner.query);
  }
});
update();
