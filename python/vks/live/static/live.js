// vks-live page: draws the frames the server pushes over the websocket and
// sends the control requests. Frame layout: see frames.py of the server.
"use strict";

const TOKEN = new URLSearchParams(location.search).get("token") || "";
const MAP_ROWS = 300;
const BACKGROUND = [16, 20, 26];
const PROFILE_COLOUR = [79, 209, 255];
const GRID_COLOUR = "#2c3542";
const LABEL_COLOUR = "#aab4c0";
const INVALID_COLOUR = [110, 110, 110];
const RECONNECT_MS = 1000;

const $ = (id) => document.getElementById(id);

// ---- colour scale (viridis-like, 256 entries) ----
const STOPS = [[68, 1, 84], [59, 82, 139], [33, 145, 140], [94, 201, 98], [253, 231, 37]];
const LUT = [];
for (let i = 0; i < 256; i++) {
  const t = i / 255 * (STOPS.length - 1), k = Math.min(Math.floor(t), STOPS.length - 2), f = t - k;
  LUT.push(STOPS[k].map((c, j) => Math.round(c + (STOPS[k + 1][j] - c) * f)));
}

function niceTicks(lo, hi, count) {
  const span = hi - lo;
  if (!(span > 0)) return [lo];
  const raw = span / count, power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const ticks = [];
  for (let v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) ticks.push(+v.toFixed(10));
  return ticks;
}

function format(v) {
  return Math.abs(v) >= 100 ? v.toFixed(0) : Math.abs(v) >= 10 ? v.toFixed(1) : v.toFixed(2);
}

// A range that follows the data: grows at once, shrinks slowly.
class Range {
  constructor() { this.lo = NaN; this.hi = NaN; }
  follow(lo, hi) {
    if (!(hi >= lo)) return;
    if (hi === lo) { lo -= 0.5; hi += 0.5; }
    const margin = (hi - lo) * 0.05;
    lo -= margin; hi += margin;
    if (isNaN(this.lo) || lo < this.lo) this.lo = lo; else this.lo += (lo - this.lo) * 0.05;
    if (isNaN(this.hi) || hi > this.hi) this.hi = hi; else this.hi += (hi - this.hi) * 0.05;
  }
}

// ---- the profile plot ----
class ProfilePlot {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext("2d");
    this.box = { left: 60, top: 10, right: canvas.width - 10, bottom: canvas.height - 35 };
    this.xRange = new Range();
    this.zRange = new Range();
    this.x = new Float32Array(0);
    this.z = new Float32Array(0);
  }
  toPixel(x, z) {
    const b = this.box;
    return [Math.round(b.left + (x - this.xRange.lo) / (this.xRange.hi - this.xRange.lo) * (b.right - b.left)),
            Math.round(b.bottom - (z - this.zRange.lo) / (this.zRange.hi - this.zRange.lo) * (b.bottom - b.top))];
  }
  draw(x, z) {
    this.x = x; this.z = z;
    let xl = Infinity, xh = -Infinity, zl = Infinity, zh = -Infinity;
    for (let i = 0; i < x.length; i++) {
      if (Number.isNaN(z[i])) continue;
      xl = Math.min(xl, x[i]); xh = Math.max(xh, x[i]); zl = Math.min(zl, z[i]); zh = Math.max(zh, z[i]);
    }
    if (xh >= xl) { this.xRange.follow(xl, xh); this.zRange.follow(zl, zh); }
    const c = this.context, b = this.box, w = this.canvas.width, h = this.canvas.height;
    c.fillStyle = `rgb(${BACKGROUND})`;
    c.fillRect(0, 0, w, h);
    if (isNaN(this.xRange.lo)) return;
    c.strokeStyle = GRID_COLOUR; c.fillStyle = LABEL_COLOUR; c.lineWidth = 1; c.font = "11px sans-serif";
    c.textAlign = "center"; c.textBaseline = "top";
    for (const t of niceTicks(this.xRange.lo, this.xRange.hi, 8)) {
      const [px] = this.toPixel(t, 0);
      c.beginPath(); c.moveTo(px + 0.5, b.top); c.lineTo(px + 0.5, b.bottom); c.stroke();
      c.fillText(format(t), px, b.bottom + 4);
    }
    c.fillText("X [mm]", (b.left + b.right) / 2, b.bottom + 18);
    c.textAlign = "right"; c.textBaseline = "middle";
    for (const t of niceTicks(this.zRange.lo, this.zRange.hi, 5)) {
      const [, py] = this.toPixel(0, t);
      c.beginPath(); c.moveTo(b.left, py + 0.5); c.lineTo(b.right, py + 0.5); c.stroke();
      c.fillText(format(t), b.left - 6, py);
    }
    c.save(); c.translate(12, (b.top + b.bottom) / 2); c.rotate(-Math.PI / 2);
    c.textAlign = "center"; c.fillText("Z [mm]", 0, 0); c.restore();
    c.fillStyle = `rgb(${PROFILE_COLOUR})`;
    for (let i = 0; i < x.length; i++) {
      if (Number.isNaN(z[i])) continue;
      const [px, py] = this.toPixel(x[i], z[i]);
      c.fillRect(px - 1, py - 1, 3, 3);
    }
  }
}

// ---- the height map: a ring of rows, newest on top ----
class HeightMap {
  constructor(canvas, scale) {
    this.canvas = canvas;
    this.scale = scale;
    this.width = 0;
    this.count = 0;
    this.next = 0;
    this.lo = NaN; this.hi = NaN;
  }
  reset(width) {
    this.width = width;
    this.rows = new Float32Array(width * MAP_ROWS).fill(NaN);
    this.rowLo = new Float32Array(MAP_ROWS).fill(Infinity);
    this.rowHi = new Float32Array(MAP_ROWS).fill(-Infinity);
    this.filled = new Uint8Array(MAP_ROWS);
    this.image = new ImageData(width, MAP_ROWS);
    this.offscreen = document.createElement("canvas");
    this.offscreen.width = width; this.offscreen.height = MAP_ROWS;
    this.count = 0; this.next = 0; this.lo = NaN; this.hi = NaN;
  }
  paintRow(r) {
    const data = this.image.data, w = this.width, span = this.hi - this.lo || 1;
    for (let i = 0; i < w; i++) {
      const z = this.rows[r * w + i], o = (r * w + i) * 4;
      const colour = !this.filled[r] ? BACKGROUND : Number.isNaN(z) ? INVALID_COLOUR : LUT[Math.max(0, Math.min(255, Math.round((z - this.lo) / span * 255)))];
      data[o] = colour[0]; data[o + 1] = colour[1]; data[o + 2] = colour[2]; data[o + 3] = 255;
    }
  }
  add(rows, width) {
    if (width !== this.width) this.reset(width);
    for (const row of rows) {
      const r = this.next;
      this.rows.set(row, r * width);
      let lo = Infinity, hi = -Infinity;
      for (const z of row) if (!Number.isNaN(z)) { lo = Math.min(lo, z); hi = Math.max(hi, z); }
      this.rowLo[r] = lo; this.rowHi[r] = hi; this.filled[r] = 1;
      this.next = (r + 1) % MAP_ROWS; this.count = Math.min(this.count + 1, MAP_ROWS);
    }
    let lo = Infinity, hi = -Infinity;
    for (let r = 0; r < MAP_ROWS; r++) { lo = Math.min(lo, this.rowLo[r]); hi = Math.max(hi, this.rowHi[r]); }
    if (!(hi >= lo)) { lo = 0; hi = 1; }
    if (hi === lo) hi = lo + 1;
    const span = hi - lo;
    const rescale = isNaN(this.lo) || Math.abs(lo - this.lo) > span * 0.02 || Math.abs(hi - this.hi) > span * 0.02;
    if (rescale) {
      this.lo = lo; this.hi = hi;
      for (let r = 0; r < MAP_ROWS; r++) this.paintRow(r);
      this.drawScale();
    } else {
      for (let k = 1; k <= rows.length; k++) this.paintRow((this.next - k + MAP_ROWS) % MAP_ROWS);
    }
    this.draw();
  }
  draw() {
    const c = this.canvas.getContext("2d"), w = this.canvas.width, h = this.canvas.height;
    c.fillStyle = `rgb(${BACKGROUND})`; c.fillRect(0, 0, w, h);
    if (!this.width) return;
    this.offscreen.getContext("2d").putImageData(this.image, 0, 0);
    c.imageSmoothingEnabled = false;
    // Rows next-1, next-2, ... from the top: the ring is drawn in two parts.
    const rowHeight = h / MAP_ROWS, newer = this.next, older = MAP_ROWS - this.next;
    c.save(); c.scale(1, -1); c.translate(0, -h);
    c.drawImage(this.offscreen, 0, 0, this.width, newer, 0, older * rowHeight, w, newer * rowHeight);
    if (older) c.drawImage(this.offscreen, 0, newer, this.width, older, 0, 0, w, older * rowHeight);
    c.restore();
  }
  drawScale() {
    const c = this.scale.getContext("2d"), h = this.scale.height;
    c.clearRect(0, 0, this.scale.width, h);
    const top = 22, bottom = h - 8, span = bottom - top;
    for (let y = 0; y <= span; y++) {
      c.fillStyle = `rgb(${LUT[Math.round((1 - y / span) * 255)]})`;
      c.fillRect(0, top + y, 14, 1);
    }
    c.fillStyle = "#1d2430"; c.font = "11px sans-serif"; c.textBaseline = "middle";
    c.fillText("Z [mm]", 0, 8);
    for (const t of niceTicks(this.lo, this.hi, 5)) {
      c.fillText(format(t), 18, top + (1 - (t - this.lo) / (this.hi - this.lo)) * span);
    }
  }
}

// ---- status and controls ----
const plot = new ProfilePlot($("profile"));
const map = new HeightMap($("heightmap"), $("scale"));
const dirty = new Set();
let lastStatus = null;
let draws = 0, drawsAtSecond = 0, fps = 0;

window.vksLive = { plot, map, background: BACKGROUND, profileColour: PROFILE_COLOUR, frames: 0, received: 0,
                   fps: () => fps };

setInterval(() => { fps = draws - drawsAtSecond; drawsAtSecond = draws; $("fps").textContent = fps; }, 1000);

function showBanner(text) {
  const banner = $("banner");
  banner.hidden = !text;
  banner.textContent = text || "";
}

function setNote(id, text, ok) {
  const note = $(id);
  note.textContent = text;
  note.className = "note " + (ok ? "ok" : "error");
}

function showStatus(status) {
  lastStatus = status;
  const identity = status.identity;
  $("identity").textContent = identity
    ? `${identity.vendor} ${identity.name}` + (identity.interface !== null ? ` · interface ${identity.interface}` : "")
      + (identity.versions ? ` · firmware ${identity.versions.join(".")}` : "") + ` · type ${identity.scanner_type}`
    : "no scanner yet";
  const state = $("state");
  state.textContent = status.state;
  state.className = "state " + status.state;
  $("message").textContent = status.message;
  if (status.state === "lost") showBanner("Scanner lost: " + status.message + " — reconnecting");
  else if (status.state === "connecting") showBanner("No scanner: " + status.message + " — retrying");
  else if (status.state === "waiting") showBanner(status.message);
  else showBanner("");
  $("rate").textContent = status.rate.toFixed(1);
  $("lost").textContent = status.lost_on_bus;
  $("dropped-recorder").textContent = status.dropped_by_recorder;
  $("dropped-view").textContent = status.dropped_by_view;
  const settings = status.settings || {};
  const fields = { shutter: "shutter_time", idle: "idle_time", resolution: "resolution", config: "profile_config" };
  for (const [id, name] of Object.entries(fields)) {
    const input = $(id);
    if (name in settings && !dirty.has(id) && document.activeElement !== input) input.value = settings[name];
    input.disabled = status.source === "replay";
  }
  $("apply").disabled = status.source === "replay";
  if (identity && identity.resolutions) {
    $("resolutions").replaceChildren(...identity.resolutions.map((r) => new Option(String(r))));
  }
  if (status.record_dir) $("record-dir").textContent = status.record_dir;
  const recording = status.recording;
  $("record-start").disabled = status.source === "replay" || !!recording;
  $("record-stop").disabled = !recording;
  if (recording) {
    $("record-state").textContent = `recording ${recording.name}: ${recording.profiles} profiles, ${recording.bytes} bytes`;
  } else if (status.last_recording) {
    const last = status.last_recording;
    $("record-state").textContent = `${last.name} ${last.how}: ` +
      (last.error ? last.error : `${last.profiles} profiles, ${last.bytes} bytes`);
  }
}

function onFrame(buffer) {
  const header = new DataView(buffer, 0, 24);
  if (header.getUint32(0, true) !== 0x314c4b56) return;  // "VKL1"
  const received = header.getUint32(8, true), points = header.getUint32(12, true);
  const count = header.getUint32(16, true), width = header.getUint32(20, true);
  const values = new Float32Array(buffer, 24);
  window.vksLive.frames++;
  window.vksLive.received = received;
  $("received").textContent = received;
  if (points) plot.draw(values.subarray(0, points), values.subarray(points, 2 * points));
  if (count && width) {
    const rows = [];
    for (let r = 0; r < count; r++) rows.push(values.subarray(2 * points + r * width, 2 * points + (r + 1) * width));
    map.add(rows, width);
  }
  draws++;
}

function connect() {
  const socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(TOKEN)}`);
  socket.binaryType = "arraybuffer";
  socket.onmessage = (event) => {
    if (typeof event.data === "string") showStatus(JSON.parse(event.data));
    else onFrame(event.data);
  };
  socket.onopen = () => { if (lastStatus) showStatus(lastStatus); };
  socket.onclose = () => {
    $("state").textContent = "offline";
    $("state").className = "state offline";
    showBanner("The connection to vks-live is lost — reconnecting");
    setTimeout(connect, RECONNECT_MS);
  };
}

async function post(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-VKS-Token": TOKEN },
    body: JSON.stringify(body),
  });
  let answer = {};
  try { answer = await response.json(); } catch (error) { answer = { error: response.statusText }; }
  if (!response.ok) throw new Error(answer.error || response.statusText);
  return answer;
}

// A field the user has touched is no longer refreshed from the status.
for (const id of ["shutter", "idle", "resolution", "config"]) {
  for (const event of ["input", "change"]) $(id).addEventListener(event, () => dirty.add(id));
}

$("settings").addEventListener("submit", async (event) => {
  event.preventDefault();
  const wanted = {};
  const current = (lastStatus && lastStatus.settings) || {};
  const numbers = { shutter: "shutter_time", idle: "idle_time", resolution: "resolution" };
  for (const [id, name] of Object.entries(numbers)) {
    const text = $(id).value.trim();
    if (!dirty.has(id) && String(current[name]) === text) continue;
    const value = Number(text);
    if (text === "" || !Number.isInteger(value)) { setNote("settings-message", `${name}: a whole number, please`); return; }
    wanted[name] = value;
  }
  if (dirty.has("config") || $("config").value !== current.profile_config) wanted.profile_config = $("config").value;
  if (!Object.keys(wanted).length) { setNote("settings-message", "nothing changed", true); return; }
  setNote("settings-message", "applying…", true);
  try {
    const answer = await post("/api/settings", wanted);
    dirty.clear();
    const s = answer.settings;
    setNote("settings-message", `applied: shutter ${s.shutter_time}, idle ${s.idle_time}, ${s.resolution} points, ${s.profile_config}`, true);
  } catch (error) {
    setNote("settings-message", error.message);
  }
});

function defaultName() {
  const t = new Date(), p = (n) => String(n).padStart(2, "0");
  return `scan-${t.getFullYear()}${p(t.getMonth() + 1)}${p(t.getDate())}-${p(t.getHours())}${p(t.getMinutes())}${p(t.getSeconds())}.vks`;
}
$("record-name").value = defaultName();

$("record").addEventListener("submit", async (event) => {
  event.preventDefault();
  try {
    await post("/api/recording", { action: "start", name: $("record-name").value.trim() });
    setNote("record-message", "recording", true);
  } catch (error) {
    setNote("record-message", error.message);
  }
});

$("record-stop").addEventListener("click", async () => {
  try {
    const answer = await post("/api/recording", { action: "stop" });
    const last = answer.last_recording;
    setNote("record-message", last.error ? last.error : `${last.name}: ${last.profiles} profiles stored`, !last.error);
    $("record-name").value = defaultName();
  } catch (error) {
    setNote("record-message", error.message);
  }
});

connect();
