// Drives the checker's own window like a user: attaches to the browser over the loopback
// DevTools port that the test-only wrapper added, checks the home screen, presses
// "Start scan", follows the scan and the result screen, and finally closes the window.
// On the way it does what players do besides clicking the page: real key presses and
// mouse buttons (xdotool) for reload, back and zoom, a file dropped onto the window, a
// second window opened from the page, the window sent to another page that calls every
// page function, small windows, and printing. Screenshots go to the artifacts folder.
// Usage: node e2e-driver.mjs <port> <client folder> <artifacts folder> <hold file> <foreign folder>
// While the hold file exists, the test's PowerShell stand-in waits, so the scan stays on
// its Windows-information phase.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "../page/node_modules/playwright-core/index.mjs";

const [port, folder, artifacts, hold, foreignFolder] = process.argv.slice(2);
const TITLE = "Velmar Client Checker";
const started = Date.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function connect() {
  const deadline = Date.now() + 150000;
  for (;;) {
    try {
      return await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 5000 });
    } catch (err) {
      if (Date.now() > deadline) throw err;
      await sleep(250);
    }
  }
}

const pages = (browser) => browser.contexts().flatMap((context) => context.pages());

// The checker's page: the app window's only page once it has its title.
async function findPage(browser) {
  const deadline = Date.now() + 150000;
  for (;;) {
    for (const page of pages(browser)) {
      if ((await page.title().catch(() => "")) === TITLE) return page;
    }
    if (Date.now() > deadline) throw new Error("the checker's page did not appear");
    await sleep(250);
  }
}

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 10000 }).trim();

// Real key presses and mouse buttons go to the window that has the focus; there is no
// window manager to give it.
function press(...keys) {
  const win = xdotool("search", "--onlyvisible", "--name", TITLE).split("\n")[0];
  // Not --sync: a window that has the focus already would keep it waiting.
  xdotool("windowfocus", win);
  for (const key of keys) {
    if (key.startsWith("button")) {
      xdotool("mousemove", "--window", win, "300", "300", "click", key.slice(6));
    } else {
      xdotool("key", key);
    }
  }
}

// Every DevTools command gets an answer within a minute, or the test fails.
const within = (what, promise, ms = 60000) =>
  Promise.race([promise, sleep(ms).then(() => { throw new Error(`no answer to ${what} within ${ms / 1000} s`); })]);
const stage = (what) => console.log(`e2e driver: ${what} (${((Date.now() - started) / 1000).toFixed(1)} s)`);

const browser = await connect();
const page = await findPage(browser);
page.setDefaultTimeout(120000);
console.log(`e2e driver: the window's page was there ${((Date.now() - started) / 1000).toFixed(1)} s after the start`);
const cdp = await page.context().newCDPSession(page);
const send = (method, params = {}) => within(method, cdp.send(method, params));
const { windowId } = await send("Browser.getWindowForTarget");
const normalBounds = (await send("Browser.getWindowBounds", { windowId })).bounds;

// Marks the document, so that a new one (a reload) can be told from it.
const mark = () => within("marking the page", page.evaluate(() => { window.e2eMark = true; }), 20000);
const sameDocument = () => within("a look at the page", page.evaluate(() => window.e2eMark === true), 20000).catch(() => false);
async function waitForNewDocument() {
  const deadline = Date.now() + 30000;
  while (await sameDocument()) {
    if (Date.now() > deadline) throw new Error("the page was not loaded anew");
    await sleep(100);
  }
  await page.waitForFunction((t) => document.title === t && window.ui !== undefined, TITLE);
}

// The window's pixels as they are on the screen, whatever the zoom.
async function shot(name) {
  const { data } = await send("Page.captureScreenshot", { format: "png" });
  writeFileSync(join(artifacts, `${name}.png`), Buffer.from(data, "base64"));
}

// The screen at 100%, at 200% zoom (the player's Ctrl and +) and in a window 360 pixels
// wide; each time nothing may stick out sideways.
async function shots(name) {
  const noSideScroll = () => page.evaluate(() => document.documentElement.scrollWidth <= innerWidth);
  await sleep(300);  // screens fade in
  await shot(name);
  assert.ok(await noSideScroll(), `${name}: scrolls sideways`);
  press("ctrl+equal", "ctrl+equal", "ctrl+equal", "ctrl+equal", "ctrl+equal");
  await page.waitForFunction(() => devicePixelRatio >= 1.99);
  await sleep(300);
  await shot(`${name}-zoom200`);
  assert.ok(await noSideScroll(), `${name} at 200%: scrolls sideways`);
  press("ctrl+0");
  await page.waitForFunction(() => devicePixelRatio < 1.01);
  await send("Browser.setWindowBounds", { windowId, bounds: { width: 360, height: 640 } });
  await page.waitForFunction(() => innerWidth <= 360);
  await sleep(300);
  await shot(`${name}-360`);
  assert.ok(await noSideScroll(), `${name} at 360 pixels: scrolls sideways`);
  await send("Browser.setWindowBounds", { windowId, bounds: { width: normalBounds.width, height: normalBounds.height } });
  await page.waitForFunction(() => innerWidth > 360);
}

// Back keys and mouse buttons, a dropped file, and a new window all leave the page
// where it is: the same document, still showing `screen`.
async function holdsItsGround(screen) {
  await mark();
  press("alt+Left", "button8", "alt+Right", "button9");
  const dropped = join(foreignFolder, "dropped.html");
  writeFileSync(dropped, "<title>dropped</title><p>a dropped file</p>");
  const at = { x: 300, y: 300, modifiers: 0 };
  const data = { items: [], files: [dropped], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) await send("Input.dispatchDragEvent", { type, ...at, data });
  await within("window.open", page.evaluate(() => { window.open("about:blank", "_blank"); }), 20000);
  await sleep(1500);
  assert.ok(await sameDocument(), `${screen}: a back key, a mouse button or a dropped file left the page`);
  assert.ok(await page.isVisible(`#${screen}.on`), `${screen}: the screen changed`);
  assert.equal(pages(browser).length, 1, "a window opened from the page stays open");
}

// Home: the client folder was found on its own, and the scan can start.
await page.waitForFunction(() => !document.getElementById("start").disabled);
assert.equal(await page.textContent("#path"), folder);
assert.match(await page.textContent("#chip"), /Velmar found/);
assert.match(await page.textContent("#version"), /^v1\.1\.0$/);
stage("home");
await shots("home");
stage("home: zoom and small window seen");
await holdsItsGround("home");
stage("home: back, drop and new window held");

// Scan: the button of the page itself starts it; the scan is held on its last phase
// while the player reloads in all the ways there are, and goes back.
writeFileSync(hold, "");
await page.click("#start");
await page.waitForSelector("#scan.on");
await page.waitForFunction(() => document.querySelectorAll("#steps li.done").length >= 4);
await shots("scan");
stage("scan: zoom and small window seen");
for (const keys of [["F5"], ["ctrl+r"], ["ctrl+shift+r"]]) {
  await mark();
  press(...keys);
  await waitForNewDocument();
  await page.waitForSelector("#scan.on");
  await page.waitForFunction(() => document.querySelectorAll("#steps li.done").length >= 4);
  assert.equal(await page.textContent("#path"), folder, `${keys}: the scan's folder`);
}
stage("scan: reloads seen");
await holdsItsGround("scan");
stage("scan: back, drop and new window held");
rmSync(hold);

// Result: the whole check run has finished and the report is on the screen; a reload
// shows the same result.
await page.waitForSelector("#result.on");
const report = await page.textContent("#report");
assert.match(report, /Velmar Client Checker v1\.1\.0/);
assert.match(report, /Client folder: /);
assert.ok((await page.textContent("#reportPath")).startsWith(folder), "the report was saved in the client folder");
assert.match(await page.textContent("#bannerTitle"), /problem/, "the removed file is reported");
await shots("result");
stage("result: zoom and small window seen");
await mark();
press("F5");
await waitForNewDocument();
await page.waitForSelector("#result.on");
assert.equal(await page.textContent("#report"), report, "the reload shows the same result");
assert.equal(await page.textContent("#path"), folder);
stage("result: reload seen");
await holdsItsGround("result");
stage("result: back, drop and new window held");
await page.click(".tab[data-pane=pReport], #tReport");
await shot("result-report");

stage("printing");
// Printing holds the whole report, down to its last line.
const { data: pdf } = await send("Page.printToPDF", {});
const pdfFile = join(foreignFolder, "result.pdf");
writeFileSync(pdfFile, Buffer.from(pdf, "base64"));
const printed = execFileSync("pdftotext", ["-layout", pdfFile, "-"], { encoding: "utf8" });
const lastLine = report.trim().split("\n").pop().trim();
assert.ok(printed.includes(lastLine), `the printout lacks the report's last line: ${lastLine}`);
assert.ok(!printed.includes("data:text/html"), "the printout shows the page's address");
rmSync(pdfFile);

stage("another page");
// Another page in the window: it calls every page function, and none is acted on; the
// checker's page comes back. The other page makes its calls the moment its document
// has a script context (a script this connection adds to every new document, before the
// page's own could run), and the driver's own binding (which only this connection hears)
// tells that they were made.
await send("Page.enable");
await send("Runtime.enable");
await send("Runtime.addBinding", { name: "e2eCalled" });
const called = new Promise((resolve) => cdp.on("Runtime.bindingCalled", (e) => e.name === "e2eCalled" && resolve(e)));
const foreignScript = `if (document.title === "" && location.href.includes("foreign-page")) {
  const calls = [appInfo(), startScan(${JSON.stringify(foreignFolder)}), startScan(${JSON.stringify(foreignFolder)}, true),
    pickFolder(), copySummary(), openReport()];
  e2eCalled(String(calls.length));
}`;
await send("Page.addScriptToEvaluateOnNewDocument", { source: foreignScript });
await mark();
await send("Page.navigate", { url: "data:text/html,<title>foreign-page</title><script>0</script>" });
// The checker replaces the other document so quickly that its scripts rarely get to run;
// whether they did or not, nothing may be acted on. (The host's unit tests and the Windows
// stand-in make calls from other documents for certain.)
const ran = await Promise.race([called.then(() => true), sleep(5000).then(() => false)]);
stage(ran ? "the other page called every page function" : "the other page was replaced before its script ran");
await waitForNewDocument();
await page.waitForSelector("#result.on");
await sleep(3000);
assert.deepEqual(readdirSync(foreignFolder).filter((n) => n.startsWith("Velmar-Report-")), [], "a report was written");
assert.equal(await page.textContent("#report"), report, "the checker's page lost its result");
const scan = await page.evaluate(() => appInfo().then((info) => info.scan));
assert.equal(scan.folder, folder);
assert.equal(scan.running, false);
assert.ok(!existsSync(join(foreignFolder, ".velmar-write-test")));

// The user closes the window; the program ends by itself.
await page.close();
await browser.close();
console.log("e2e driver: home, scan and result screens seen, reloaded, held and printed");
