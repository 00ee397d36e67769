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
  // A list of lines, one item each (filled by fill()).
  lines: (v) => (v.length ? v.map(String) : ["none"]),
};

// x.toFixed(digits): the exact value rounded half away from zero; "-0.00" reads "0.00".
function fixed(x, digits) {
  const text = x.toFixed(digits);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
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
// A request still waiting after this long: the figures without the distributions are asked for
// beside it (their time bound all but zero), shown while the distributions are computed.
const QUICK_AFTER_MS = 150;
// The final-balance chart: at most this many bars (more values are summed into as many bins
// over their range), on a log scale from no lower than one in a million (chart.py's).
const MAX_BARS = 80;
const FLOOR_PERCENT = 1e-4;

const form = document.getElementById("plan");
const statusText = document.getElementById("status-text");
const progress = document.getElementById("progress");
// What tests and the benchmark read: the state, the answer shown, and when.
const planner = (window.planner = {
  state: "idle", generation: 0, query: null, answer: null, inputAt: null, shownAt: null,
  paintedAt: null,
});
const pageId = Array.from(crypto.getRandomValues(new Uint8Array(12)),
  (b) => b.toString(16).padStart(2, "0")).join("");
let current = null;
let debounce = null;

function queryOf() {
  const params = new URLSearchParams();
  for (const input of form.querySelectorAll("input[name]")) {
    if (input.type === "checkbox") {
      params.append(input.name, input.checked ? "true" : "false");
    } else if (!(input.hasAttribute("data-optional") && input.value.trim() === "")) {
      params.append(input.name, input.value);
    }
  }
  return params.toString();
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
  } catch {
    body = { error: "the server's answer cannot be read" };
  }
  return { status: response.status, body };
}

// One update: the plan's request, and the quick one beside it once it waits; a newer update
// aborts both (the server cancels their computations).
async function update() {
  clearTimeout(debounce);
  const query = queryOf();
  if (current) current.stop();
  const controller = new AbortController();
  const started = performance.now();
  let quickTimer = null;
  let ticker = null;
  const request = {
    partial: false,
    done: false,
    stop() {
      request.done = true;
      controller.abort();
      clearTimeout(quickTimer);
      clearInterval(ticker);
    },
  };
  current = request;
  progress.hidden = true;
  setState("waiting", "");
  const waited = () => `${((performance.now() - started) / 1000).toFixed(1)} s`;
  const bound = form.elements["spread-seconds"];
  const limit = bound.value.trim() || bound.placeholder;
  quickTimer = setTimeout(async () => {
    progress.hidden = false;
    ticker = setInterval(() => {
      statusText.textContent = request.partial
        ? `computing the distributions: ${waited()} (each is left out after ${limit} s)`
        : `computing: ${waited()}`;
    }, 100);
    const params = new URLSearchParams(query);
    params.set("no-distributions", "true");
    try {
      const quick = await ask(params.toString(), ".quick", controller.signal);
      if (current === request && !request.done && quick.status === 200) {
        request.partial = true;
        show(quick.body, query, true);
      }
    } catch {
      // aborted, or the plan's own request says why
    }
  }, QUICK_AFTER_MS);
  try {
    const answer = await ask(query, "", controller.signal);
    if (current !== request || answer.status === 409) return;
    request.stop();
    progress.hidden = true;
    if (answer.status === 200) {
      show(answer.body, query, false);
      setState("shown", `computed in ${Math.round(performance.now() - started)} ms`);
    } else if (answer.status === 400) {
      refuse(answer.body, query);
    } else {
      fail(answer.body.error || `the server answered ${answer.status}`);
    }
  } catch (error) {
    if (current !== request || error.name === "AbortError") return;
    request.stop();
    progress.hidden = true;
    fail("the planner's server cannot be reached: is it still running?");
  }
}

function clearErrors() {
  for (const box of document.querySelectorAll(".error")) box.textContent = "";
  for (const input of form.querySelectorAll("[aria-invalid]")) input.removeAttribute("aria-invalid");
}

function show(data, query, partial) {
  clearErrors();
  document.getElementById("results").classList.remove("empty");
  for (const element of document.querySelectorAll("[data-field]")) {
    const path = element.dataset.field;
    if (partial && (path.startsWith("live_distribution") || path === "notes")) {
      fill(element, "…");
    } else {
      const value = lookup(data, path);
      const format = element.dataset.format;
      fill(element, value === null || value === undefined ? NONE[format] || "—"
        : FORMATS[format](value));
    }
  }
  for (const element of document.querySelectorAll("[data-needs]")) {
    const value = lookup(data, element.dataset.needs);
    element.hidden = value === null || value === undefined;
  }
  for (const element of document.querySelectorAll("[data-unless]")) {
    const value = lookup(data, element.dataset.unless);
    element.hidden = !(value === null || value === undefined);
  }
  planner.answer = data;
  drawCharts(partial ? { ...data, live_distribution: null } : data,
    partial ? "computing…" : "left out: see the notes");
  planner.query = query;
  planner.generation += 1;
  planner.shownAt = performance.now();
  planner.paintedAt = null;
  document.body.dataset.query = query;
  document.body.dataset.generation = String(planner.generation);
  if (partial) {
    setState("partial", statusText.textContent);
  } else {
    // The next frame's callback runs before it is painted; a task queued there runs after.
    const generation = planner.generation;
    requestAnimationFrame(() => setTimeout(() => {
      if (planner.generation === generation) planner.paintedAt = performance.now();
    }));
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
  for (const element of document.querySelectorAll("[data-field]")) fill(element, "");
  document.getElementById("results").classList.add("empty");
  planner.answer = null;
  drawCharts(null);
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

// The chart emptied but for its title; its viewBox as wide as it is shown (at least 320), so
// that its text keeps its size on a phone.
function blank(svg) {
  for (const child of [...svg.children]) if (child.tagName !== "title") child.remove();
  const width = Math.max(320, Math.round(svg.getBoundingClientRect().width) || 640);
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
}

// Both charts; where the answer has no distribution, `missing` says why in their place.
function drawCharts(data, missing) {
  for (const [id, draw] of [["balances", drawBalances], ["spins", drawSpins]]) {
    const svg = document.getElementById(id);
    draw(svg, data);
    if (data && !data.live_distribution && missing) {
      const width = Number(svg.getAttribute("viewBox").split(" ")[2]);
      node("text", { x: width / 2, y: HEIGHT / 2, "text-anchor": "middle", class: "label" },
        svg).textContent = missing;
    }
  }
}

form.addEventListener("input", (event) => {
  planner.inputAt = event.timeStamp;
  clearTimeout(debounce);
  debounce = setTimeout(update, DEBOUNCE_MS);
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
  if (now !== drawn && planner.state === "shown") {
    drawCharts(planner.answer, "left out: see the notes");
  }
});
update();
