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
    // What a page can do itself: a message event it makes up and dispatches, which is never trusted.
    dispatchUntrusted(data) { listeners.forEach((fn) => fn({isTrusted: false, source: global, data, origin: "http://127.0.0.1:47300"})); },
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
  seen.top_posted = top.host.posted.slice();
  top.host.answer({__tarnwick_bridge__: "reply", tag: 2, ok: false, error: "no"});
  top.host.answer({__tarnwick_bridge__: "reply", tag: 1, ok: true, value: null});
  seen.top_answers = [await allowed, await refused];

  // Replies the page forges, on its own window and on the host object, as events it dispatches itself
  // (untrusted): the call stays pending until the host's own answer comes.
  let forged = "pending";
  const waiting = top.w.__SHELL_BRIDGE__.invoke("plugin:window|set_theme", {theme: "dark"});
  waiting.then((value) => { if (forged === "pending") forged = {ok: true, value}; },
               (error) => { if (forged === "pending") forged = {ok: false, error}; });
  await tick();
  const tag = top.host.posted[top.host.posted.length - 1].tag;
  top.w.dispatchUntrusted({__tarnwick_bridge__: "reply", id: 3, ok: true, value: "forged"});
  top.host.listeners.forEach((fn) => fn({isTrusted: false, data: {__tarnwick_bridge__: "reply", tag, ok: true, value: "forged"}}));
  await tick();
  seen.forged_reply = forged;
  top.host.answer({__tarnwick_bridge__: "reply", tag, ok: true, value: null});
  seen.after_forged = await settle(waiting);

  const frame = makeWindow(false);
  vm.runInContext(script, frame.context);
  seen.frame_answer = await settle(frame.w.__SHELL_BRIDGE__.invoke("plugin:window|set_theme", {theme: "dark"}));
  await tick();
  seen.frame_posted = frame.host.posted;
  process.stdout.write(JSON.stringify(seen));
}

main().catch((error) => { process.stderr.write(String(error.stack || error)); process.exit(1); });
