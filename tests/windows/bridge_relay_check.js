// Runs the bridge script the program gave the engine (standard input) in a window of our own, as the
// top document and as a frame, with a host object standing in for the engine's window.chrome.webview.
// Prints what each case saw as one JSON object.
"use strict";
const vm = require("vm");

// The script runs with `w` as its global; inside, `window` is the context's global object, which is
// what a message event names as its source.
function makeWindow(isTop) {
  const listeners = [];
  const host = {
    listeners: [],
    posted: [],
    addEventListener(type, fn) { if (type === "message") this.listeners.push(fn); },
    postMessage(message) { this.posted.push(JSON.parse(JSON.stringify(message))); },
    answer(data) { this.listeners.forEach((fn) => fn({data})); },
  };
  const w = {
    addEventListener(type, fn) { if (type === "message") listeners.push(fn); },
    postMessage(data) {
      const copy = structuredClone(data);
      setTimeout(() => listeners.forEach((fn) => fn({isTrusted: true, source: global, data: copy, origin: "http://127.0.0.1:47300"})), 0);
    },
    chrome: {webview: host},
  };
  const context = vm.createContext(w);
  const global = vm.runInContext("globalThis", context);
  w.window = global;
  w.top = isTop ? global : {};
  return {w, host, context};
}

const settle = (promise) => promise.then((value) => ({ok: true, value}), (error) => ({ok: false, error}));
const tick = () => new Promise((resolve) => setTimeout(resolve, 5));

async function main() {
  const script = require("fs").readFileSync(0, "utf8");
  const seen = {};

  const top = makeWindow(true);
  vm.runInContext(script, top.context);
  const allowed = settle(top.w.__SHELL_BRIDGE__.invoke("plugin:window|set_theme", {theme: "dark"}));
  const refused = settle(top.w.__SHELL_BRIDGE__.invoke("plugin:window|set_theme", {theme: "light"}));
  await tick();
  seen.top_posted = top.host.posted;
  top.host.answer({__tarnwick_bridge__: "reply", tag: 2, ok: false, error: "no"});
  top.host.answer({__tarnwick_bridge__: "reply", tag: 1, ok: true, value: null});
  seen.top_answers = [await allowed, await refused];

  const frame = makeWindow(false);
  vm.runInContext(script, frame.context);
  seen.frame_answer = await settle(frame.w.__SHELL_BRIDGE__.invoke("plugin:window|set_theme", {theme: "dark"}));
  await tick();
  seen.frame_posted = frame.host.posted;
  process.stdout.write(JSON.stringify(seen));
}

main().catch((error) => { process.stderr.write(String(error.stack || error)); process.exit(1); });
