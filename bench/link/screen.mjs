// Opening a file in the association screen of the real program, as the program benchmarks time it:
// types the path into the box and presses Enter, then waits for the host's answer and for the screen
// to have done with it. Gives [ms to the paint after it, ms to the answer in the page, alert text].
// `shown`: a script expression that is true once the table is on the screen.
export const openFile = (s, css, file, shown = "true") =>
  s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const host = window.__QUANDREL_HOST__;
    const invoke = host.invoke;
    let answered = 0;
    host.invoke = (...args) => {
      const reply = invoke.apply(host, args);
      reply.then(() => { answered = performance.now(); }, () => { answered = performance.now(); });
      return reply;
    };
    const t = performance.now();
    const e = document.querySelector(arguments[0]);
    e.value = arguments[1];
    e.dispatchEvent(new Event("input"));
    e.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    const poll = () => {
      const alert = document.querySelector(".lm [role=alert]")?.textContent || "";
      if (alert && answered) return done([performance.now() - t, answered - t, alert]);
      const busy = document.querySelector(".lm .lk-statusbar span")?.textContent === "正在处理…";
      if (!answered || busy || !(${shown})) return setTimeout(poll, 5);
      host.invoke = invoke;
      requestAnimationFrame(() => requestAnimationFrame(() => done([performance.now() - t, answered - t, ""])));
    };
    setTimeout(poll, 0);`, css, file);
