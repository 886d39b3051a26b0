// Lets a test drive this page: it long-polls its own server for orders (script bodies, run as
// async functions) and posts each result to /report, with the page's instance and address.
(() => {
  "use strict";
  const page = Math.random().toString(36).slice(2);
  window.driverPage = page;
  const report = (entry) => {
    entry.page = page;
    entry.href = location.href;
    return fetch("/report", {method: "POST", body: JSON.stringify(entry), keepalive: true}).catch(() => {});
  };
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // A bridge call as the test wants to see it: the value, or the refusal and its type.
  window.bridgeCall = async (command, args) => {
    try {
      return {ok: true, value: await window.__SHELL_BRIDGE__.invoke(command, args)};
    } catch (error) {
      return {ok: false, type: typeof error, error: String(error)};
    }
  };

  (async () => {
    for (;;) {
      let order;
      try {
        const answer = await fetch("/orders/next", {cache: "no-store"});
        if (answer.status !== 200) continue;
        order = await answer.json();
      } catch (_) {
        await pause(250);
        continue;
      }
      let entry;
      try {
        entry = {order: order.id, ok: true, value: await new AsyncFunction(order.code)()};
      } catch (error) {
        entry = {order: order.id, ok: false, error: String(error)};
      }
      await report(entry);
    }
  })();
  report({event: "load"});
  addEventListener("pagehide", () =>
    navigator.sendBeacon("/report", JSON.stringify({event: "pagehide", page, href: location.href})));
})();
