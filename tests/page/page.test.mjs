// Drives the window's page in Debian's Chromium with a stand-in for the program's bridge:
// the five bound functions are plain stubs that record their calls, and the program's
// calls into the page are evaluated as the same script text the program sends.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, mkdirSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = dirname(fileURLToPath(import.meta.url));
const template = readFileSync(resolve(here, "../../src/gui/index.html"), "utf8");
const artifacts = join(here, "artifacts");

// A 1x1 PNG stands in for the application icon.
const ICON = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkOM3wHwAE/AJ/ijnbXgAAAABJRU5ErkJggg==";
const PAGE_URL = "http://page.invalid/";
const COPIED = "✓ Summary copied — paste it into your bug report with Ctrl+V";
const RED = "rgb(214, 51, 51)", ORANGE = "rgb(217, 115, 13)", GREEN = "rgb(30, 158, 90)";
// Small text takes a darker shade of the same hue, for contrast.
const RED_INK = "rgb(199, 40, 40)", ORANGE_INK = "rgb(171, 91, 10)", GREEN_INK = "rgb(23, 122, 69)";

const CLOCK_START = Date.UTC(2024, 4, 1, 10, 0, 0);
const DEFAULT_INFO = { version: "1.1.0", folder: "C:\\Games\\Velmar", folderOK: true, admin: true };

let browser;

before(async () => {
  const args = ["--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  await browser?.close();
});

// Runs in the page before its own script: the bound functions of the program, as stubs.
// An answer is { value }, { error } (a rejection with that reason), { pending: true }, or
// { deferred: true }: the test settles it later through window.bridgeDeferred[name].
// Whatever the page's security policy blocks is recorded too.
function installBridge(answers) {
  window.bridgeCalls = [];
  window.bridgeAnswers = answers;
  window.bridgeDeferred = {};
  window.policyViolations = [];
  document.addEventListener("securitypolicyviolation",
    (e) => window.policyViolations.push(`${e.effectiveDirective} ${e.blockedURI}`));
  for (const name of ["appInfo", "pickFolder", "startScan", "copySummary", "openReport"]) {
    window[name] = (...args) => {
      window.bridgeCalls.push([name, ...args]);
      const answer = window.bridgeAnswers[name] || {};
      if (answer.pending) return new Promise(() => {});
      if (answer.deferred) return new Promise((resolve, reject) => { window.bridgeDeferred[name] = { resolve, reject }; });
      return "error" in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value ?? null);
    };
  }
}

const pageHTML = () => template.replace("{{ICON}}", ICON);

// dataURL: load the page from a data: address as the program does, not from the stand-in site.
async function openPage({ info = DEFAULT_INFO, answers = {}, fakeClock = false, dataURL = false,
  viewport = { width: 1000, height: 720 }, deviceScaleFactor = 1, reducedMotion = "no-preference" } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor, reducedMotion });
  const page = await context.newPage();
  const outside = [], errors = [];
  page.on("pageerror", (err) => errors.push(err.message));
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url === PAGE_URL) {
      return route.fulfill({ contentType: "text/html; charset=utf-8", body: pageHTML() });
    }
    outside.push(url);
    return route.abort();
  });
  await page.addInitScript(installBridge, { appInfo: { value: info }, ...answers });
  if (fakeClock) await page.clock.install({ time: CLOCK_START });
  await page.goto(dataURL ? "data:text/html;charset=utf-8;base64," + Buffer.from(pageHTML()).toString("base64") : PAGE_URL);
  // Paused, the fake time moves only by runFor, however slowly the test itself runs; the
  // time to pause at lies far enough ahead that a slow page load has not passed it yet.
  if (fakeClock) await page.clock.pauseAt(CLOCK_START + 30000);
  return {
    page,
    // Every test ends here: the page must have run without script errors, without reaching
    // outside and without anything its security policy blocked.
    async close() {
      const violations = await page.evaluate(() => window.policyViolations);
      await context.close();
      assert.deepEqual(errors, [], "script errors in the page");
      assert.deepEqual(outside, [], "requests outside the page");
      assert.deepEqual(violations, [], "blocked by the page's security policy");
    },
  };
}

// The program drives the page by evaluating script text such as ui.step("files","Verifying game files").
function ui(page, name, ...args) {
  return page.evaluate(`ui.${name}(${args.map((a) => JSON.stringify(a)).join(",")})`);
}

const bridgeCalls = (page) => page.evaluate(() => window.bridgeCalls);
const setAnswer = (page, name, answer) => page.evaluate(([n, a]) => { window.bridgeAnswers[n] = a; }, [name, answer]);
const text = (page, selector) => page.locator(selector).textContent();
const visibleScreen = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll(".screen")).filter((s) => s.checkVisibility()).map((s) => s.id));
const colour = (page, selector, property) => page.locator(selector).evaluate((node, p) => getComputedStyle(node)[p], property);
const toastShown = (page) => page.locator("#toast").evaluate((node) => node.classList.contains("on"));

function scanResult(fields = {}) {
  return { problems: [], warnings: [], highlights: [], report: "", reportPath: "", notice: "", copied: false, ...fields };
}

async function stepStates(page) {
  return page.locator("#steps li").evaluateAll((items) => items.map((li) => ({
    id: li.dataset.step,
    mark: li.classList.contains("done") ? "done" : li.classList.contains("active") ? "active" : "",
    detail: li.querySelector(".detail").textContent,
  })));
}

async function startScanFromHome(page) {
  await page.click("#start");
  assert.deepEqual(await visibleScreen(page), ["scan"]);
}

describe("page file", () => {
  test("holds the icon placeholder exactly once, so the program's first-occurrence replacement covers it", () => {
    assert.equal(template.split("{{ICON}}").length, 2);
  });

  // The security policy admits the page's one script and one style sheet by their hashes;
  // any edit of either needs the new hash in the policy, or the page stays dead.
  test("its security policy names the hashes of its own script and style sheet", () => {
    const policy = template.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)[1];
    const hash = (tag) => {
      const bodies = [...template.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, "g"))];
      assert.equal(bodies.length, 1, `one ${tag} element`);
      return "'sha256-" + createHash("sha256").update(bodies[0][1], "utf8").digest("base64") + "'";
    };
    const want = { "script-src": hash("script"), "style-src": hash("style") };
    const got = Object.fromEntries(policy.split(";").map((d) => d.trim().split(/\s+/)).map(([k, ...v]) => [k, v.join(" ")]));
    assert.deepEqual({ "script-src": got["script-src"], "style-src": got["style-src"] }, want,
      "src/gui/index.html: put these hashes into the Content-Security-Policy");
    assert.equal(got["default-src"], "'none'");
    assert.equal(got["img-src"], "data:", "the icon is a data: image; nothing else loads");
  });

  test("shows the icon, the title and the version from appInfo, which is called once", async () => {
    const { page, close } = await openPage();
    assert.equal(await page.title(), "Velmar Client Checker");
    assert.equal(await page.locator("header img").getAttribute("src"), ICON);
    assert.ok(await page.locator("header img").evaluate((img) => img.complete && img.naturalWidth === 1));
    assert.equal(await text(page, "#version"), "v1.1.0");
    assert.deepEqual(await bridgeCalls(page), [["appInfo"]]);
    assert.deepEqual(await visibleScreen(page), ["home"]);
    await close();
  });
});

describe("home screen", () => {
  test("waits for appInfo with the chip hidden and Start scan disabled", async () => {
    const { page, close } = await openPage({ answers: { appInfo: { pending: true } } });
    assert.equal(await text(page, "#path"), "Looking for your game folder…");
    assert.equal(await page.locator("#chip").isVisible(), false);
    assert.equal(await page.locator("#start").isDisabled(), true);
    await close();
  });

  test("a folder that is not the client gives a red chip until Browse picks a suitable one", async () => {
    const info = { ...DEFAULT_INFO, folder: "C:\\Games\\Other", folderOK: false };
    const { page, close } = await openPage({ info });
    assert.equal(await text(page, "#path"), "C:\\Games\\Other");
    assert.equal(await page.locator("#path").getAttribute("title"), "C:\\Games\\Other");
    assert.equal(await text(page, "#chip"), "✕ This is not the Velmar folder — click Browse and pick Velmar.exe");
    assert.equal(await colour(page, "#chip", "color"), RED_INK);
    assert.equal(await page.locator("#start").isDisabled(), true);

    await page.click("#browse");
    assert.deepEqual((await bridgeCalls(page)).at(-1), ["pickFolder"]);
    await ui(page, "folderPicked", "", false); // a cancelled dialog sends nothing, but an empty path must not count either
    assert.equal(await text(page, "#path"), "C:\\Games\\Other");

    await ui(page, "folderPicked", "D:\\Velmar", true);
    assert.equal(await text(page, "#path"), "D:\\Velmar");
    assert.equal(await page.locator("#path").getAttribute("title"), "D:\\Velmar");
    assert.equal(await text(page, "#chip"), "✓ Velmar found");
    assert.equal(await colour(page, "#chip", "color"), GREEN_INK);
    assert.equal(await page.locator("#start").isEnabled(), true);

    await ui(page, "folderPicked", "E:\\Downloads", false);
    assert.equal(await page.locator("#start").isDisabled(), true);
    await close();
  });

  test("an empty folder from appInfo reads as no folder selected", async () => {
    const { page, close } = await openPage({ info: { ...DEFAULT_INFO, folder: "", folderOK: false } });
    assert.equal(await text(page, "#path"), "No folder selected");
    assert.equal(await page.locator("#chip").isVisible(), true);
    assert.equal(await page.locator("#start").isDisabled(), true);
    await close();
  });

  const adminCases = [
    { admin: true, title: "Running as administrator", detail: "Full results are available.", warn: false },
    { admin: false, title: "Tip: run as administrator",
      detail: "Right-click the checker → Run as administrator for complete results.", warn: true },
  ];
  for (const c of adminCases) {
    test(`administrator tip when admin is ${c.admin}`, async () => {
      const { page, close } = await openPage({ info: { ...DEFAULT_INFO, admin: c.admin } });
      assert.equal(await text(page, "#adminTip b"), c.title);
      assert.equal(await text(page, "#adminTip span"), c.detail);
      assert.equal((await colour(page, "#adminTip b", "color")) === ORANGE_INK, c.warn);
      await close();
    });
  }
});

describe("scan screen", () => {
  test("Start scan calls startScan with the chosen folder and resets the steps and the bar", async () => {
    const { page, close } = await openPage();
    await startScanFromHome(page);
    assert.deepEqual((await bridgeCalls(page)).at(-1), ["startScan", "C:\\Games\\Velmar"]);
    assert.equal(await text(page, "#scan h1"), "Scanning…");
    assert.equal(await text(page, "#elapsed"), "Please keep this window open.");
    assert.equal(await text(page, "#barLabel"), "Starting…");
    assert.equal(await text(page, "#barPct"), "");
    assert.ok(await page.locator("#track").evaluate((t) => t.classList.contains("indeterminate")));
    assert.deepEqual((await stepStates(page)).map((s) => s.id), ["manifest", "folder", "files", "crash", "system", "report"]);
    assert.deepEqual(await page.locator("#steps .name").allTextContents(), [
      "Getting the official file list", "Checking the game folder", "Verifying game files",
      "Reading crash logs", "Collecting Windows information", "Writing the report"]);

    // A second scan starts from a clean list, whatever the first one left behind.
    await ui(page, "step", "system", "Collecting Windows information: runtimes");
    await ui(page, "progress", "Hashing", 40);
    await ui(page, "done", scanResult());
    await page.click("#again");
    await startScanFromHome(page);
    assert.ok((await stepStates(page)).every((s) => s.mark === "" && s.detail === ""));
    assert.equal(await text(page, "#barLabel"), "Starting…");
    assert.equal(await text(page, "#barPct"), "");
    await close();
  });

  test("step marks earlier entries done and its own entry active, with the detail after the first colon", async () => {
    const { page, close } = await openPage();
    await startScanFromHome(page);
    await ui(page, "step", "files", "Verifying game files");
    assert.deepEqual((await stepStates(page)).map((s) => s.mark), ["done", "done", "active", "", "", ""]);
    assert.equal(await text(page, "#barLabel"), "Verifying game files");

    await ui(page, "step", "system", "Collecting Windows information:  graphics: adapters ");
    const states = await stepStates(page);
    assert.deepEqual(states.map((s) => s.mark), ["done", "done", "done", "done", "active", ""]);
    assert.equal(states[4].detail, "graphics: adapters");
    assert.equal(await text(page, "#barLabel"), "Collecting Windows information:  graphics: adapters ");

    // A label without a colon clears the active entry's detail and sets none.
    await ui(page, "step", "system", "Collecting Windows information");
    assert.equal((await stepStates(page))[4].detail, "");
    assert.equal((await stepStates(page))[2].detail, "");

    // An empty label keeps the bar label and the detail.
    await ui(page, "step", "system", "Collecting Windows information: runtimes");
    await ui(page, "step", "system", "");
    assert.equal((await stepStates(page))[4].detail, "runtimes");
    assert.equal(await text(page, "#barLabel"), "Collecting Windows information: runtimes");

    await ui(page, "step", "unknown", "Something else");
    assert.ok((await stepStates(page)).every((s) => s.mark === ""));
    await close();
  });

  test("step switches a determinate bar back to indeterminate", async () => {
    const { page, close } = await openPage();
    await startScanFromHome(page);
    await ui(page, "progress", "Hashing files", 55);
    await ui(page, "step", "crash", "Reading crash logs");
    assert.equal(await text(page, "#barPct"), "");
    assert.ok(await page.locator("#track").evaluate((t) => t.classList.contains("indeterminate")));
    await close();
  });

  test("progress fills the bar, and (null, -1) only makes it indeterminate", async () => {
    const { page, close } = await openPage();
    await startScanFromHome(page);
    await ui(page, "progress", "Hashing files", 42);
    assert.equal(await text(page, "#barLabel"), "Hashing files");
    assert.equal(await text(page, "#barPct"), "42%");
    assert.equal(await page.locator("#fill").evaluate((f) => f.style.width), "42%");
    assert.equal(await page.locator("#track").evaluate((t) => t.classList.contains("indeterminate")), false);

    await ui(page, "progress", "", 60);
    assert.equal(await text(page, "#barLabel"), "Hashing files");
    assert.equal(await text(page, "#barPct"), "60%");

    await ui(page, "progress", null, -1);
    assert.equal(await text(page, "#barLabel"), "Hashing files");
    assert.equal(await text(page, "#barPct"), "");
    assert.ok(await page.locator("#track").evaluate((t) => t.classList.contains("indeterminate")));
    await close();
  });

  test("the timer shows minutes and two-digit seconds since the press and stops with the result", async () => {
    const { page, close } = await openPage({ fakeClock: true });
    await startScanFromHome(page);
    await page.clock.runFor(7000);
    assert.equal(await text(page, "#elapsed"), "Please keep this window open. Time: 0:07");
    await page.clock.runFor(750000 - 7000);
    assert.equal(await text(page, "#elapsed"), "Please keep this window open. Time: 12:30");
    await ui(page, "done", scanResult());
    await page.clock.runFor(5000);
    assert.equal(await text(page, "#elapsed"), "Please keep this window open. Time: 12:30");
    await close();
  });

  test("failed returns home with the notice and stops the timer", async () => {
    const { page, close } = await openPage({ fakeClock: true });
    await startScanFromHome(page);
    await page.clock.runFor(3000);
    await ui(page, "failed", "disk <read> error");
    assert.deepEqual(await visibleScreen(page), ["home"]);
    assert.equal(await text(page, "#toast"), "The scan stopped: disk <read> error");
    assert.ok(await toastShown(page));
    await page.clock.runFor(5000);
    assert.equal(await text(page, "#elapsed"), "Please keep this window open. Time: 0:03");
    assert.equal(await text(page, "#path"), "C:\\Games\\Velmar");
    await close();
  });
});

describe("result screen", () => {
  const bannerCases = [
    { name: "one problem", res: { problems: ["p"], warnings: ["w"] }, colour: RED, sym: "✕", title: "We found a problem",
      text: "These are the most likely reasons the game does not start. Copy the summary and paste it into your bug report." },
    { name: "many problems", res: { problems: ["p1", "p2"], warnings: ["w"] }, colour: RED, sym: "✕", title: "We found 2 problems" },
    { name: "one warning", res: { warnings: ["w"], notice: "n" }, colour: ORANGE, sym: "!", title: "One thing to check",
      text: "Your game files look fine, but these could still cause trouble." },
    { name: "many warnings", res: { warnings: ["w1", "w2", "w3"] }, colour: ORANGE, sym: "!", title: "3 things to check" },
    { name: "notice only", res: { notice: "The official file list could not be loaded (offline)." }, colour: ORANGE, sym: "?",
      title: "No damaged files found",
      text: "But the official file list was not available, so missing or changed files could not be checked." },
    { name: "nothing at all", res: {}, colour: GREEN, sym: "✓", title: "Everything looks good",
      text: "No problems were found. If the game still crashes, send the summary to the staff." },
  ];
  for (const c of bannerCases) {
    test(`banner and counts: ${c.name}`, async () => {
      const { page, close } = await openPage();
      const res = scanResult(c.res);
      await ui(page, "done", res);
      assert.deepEqual(await visibleScreen(page), ["result"]);
      assert.equal(await colour(page, "#banner", "borderLeftColor"), c.colour);
      assert.equal(await text(page, "#bannerSym"), c.sym);
      assert.equal(await text(page, "#bannerTitle"), c.title);
      if (c.text) assert.equal(await text(page, "#bannerText"), c.text);
      assert.equal(await text(page, "#nProblems"), String(res.problems.length));
      assert.equal(await text(page, "#nWarnings"), String(res.warnings.length));
      assert.equal(await text(page, "#nIssues"), String(res.problems.length + res.warnings.length));
      assert.equal(await page.locator("#notice").isVisible(), res.notice !== "");
      if (res.notice) assert.equal(await text(page, "#notice"), res.notice);
      const nothing = res.problems.length + res.warnings.length === 0;
      assert.equal(await page.getByText("Nothing to fix here.").isVisible(), nothing);
      await close();
    });
  }

  test("lists problems then warnings in order, each with its colour and symbol", async () => {
    const { page, close } = await openPage();
    await ui(page, "done", scanResult({ problems: ["P one", "P two"], warnings: ["W one"] }));
    const cards = await page.locator("#pIssues .item").evaluateAll((items) => items.map((item) => ({
      sym: item.querySelector(".sym").textContent,
      text: item.lastChild.textContent,
      border: getComputedStyle(item).borderLeftColor,
    })));
    assert.deepEqual(cards, [
      { sym: "✕", text: "P one", border: RED },
      { sym: "✕", text: "P two", border: RED },
      { sym: "!", text: "W one", border: ORANGE },
    ]);
    await close();
  });

  const a = (n) => "a".repeat(n);
  const sentenceCases = [
    { name: "a 15-character warning", text: "Low disk space.", bold: "Low disk space.", rest: "" },
    { name: "a plain first sentence", text: "The file data.grf is damaged. Download the full client again.",
      bold: "The file data.grf is damaged.", rest: "Download the full client again." },
    { name: "a sentence end before 21 characters is skipped", text: "File is missing. Get the client again. Then retry.",
      bold: "File is missing. Get the client again.", rest: "Then retry." },
    { name: "dots inside a word and an exclamation mark", text: "Version 1.2.3.4 of the client is outdated! Update it.",
      bold: "Version 1.2.3.4 of the client is outdated!", rest: "Update it." },
    { name: "a line break counts as white space", text: "Antivirus removed a game file!\n  C:\\Velmar\\data.grf",
      bold: "Antivirus removed a game file!", rest: "C:\\Velmar\\data.grf" },
    { name: "exactly 21 characters", text: a(20) + ". tail", bold: a(20) + ".", rest: "tail" },
    { name: "20 characters are too few", text: a(19) + ". tail", bold: a(19) + ". tail", rest: "" },
    { name: "exactly 181 characters", text: a(180) + ". tail", bold: a(180) + ".", rest: "tail" },
    { name: "no sentence end within 181 characters", text: a(181) + ". tail", bold: a(181) + ". tail", rest: "" },
    { name: "Hangul counts as one character each", text: "가".repeat(180) + ". 끝", bold: "가".repeat(180) + ".", rest: "끝" },
  ];
  for (const c of sentenceCases) {
    test(`first-sentence rule: ${c.name}`, async () => {
      const { page, close } = await openPage();
      await ui(page, "done", scanResult({ warnings: [c.text] }));
      const body = page.locator("#pIssues .item > div:last-child");
      assert.equal(await body.locator("b").textContent(), c.bold);
      assert.equal(await body.textContent(), c.rest ? `${c.bold} ${c.rest}` : c.bold);
      await close();
    });
  }

  test("markup in a problem is shown literally", async () => {
    const { page, close } = await openPage();
    const problem = 'The path "C:\\A&B" contains <b>odd</b> characters. It is <i>shown</i> as text.';
    await ui(page, "done", scanResult({ problems: [problem], highlights: ["<script>x</script>"], report: "<b>r</b>" }));
    const body = page.locator("#pIssues .item > div:last-child");
    assert.equal(await body.textContent(), problem);
    assert.equal(await body.locator("b").count(), 1);
    assert.equal(await body.locator("i").count(), 0);
    await page.getByRole("tab", { name: "Key facts" }).click();
    assert.equal(await text(page, "#facts"), "<script>x</script>");
    await page.getByRole("tab", { name: "Full report" }).click();
    assert.equal(await text(page, "#report"), "<b>r</b>");
    await close();
  });

  test("tabs show their panes, and later results keep the tab last chosen", async () => {
    const { page, close } = await openPage();
    const selectedTab = () => text(page, ".tab.on");
    await ui(page, "done", scanResult({ highlights: ["GPU: test", "RAM: 8 GB"], report: "REPORT\n" + "x".repeat(400) }));
    assert.equal(await selectedTab(), "Problems & warnings0");
    assert.equal(await page.locator("#pIssues").isVisible(), true);

    await page.getByRole("tab", { name: "Key facts" }).click();
    assert.equal(await text(page, "#facts"), "GPU: test\nRAM: 8 GB");
    assert.equal(await page.locator("#pIssues").isVisible(), false);

    await page.getByRole("tab", { name: "Full report" }).click();
    assert.equal(await text(page, "#report"), "REPORT\n" + "x".repeat(400));
    const fits = await page.locator("#pReport").evaluate((pane) => pane.scrollWidth <= pane.clientWidth);
    assert.ok(fits, "long report lines wrap");

    await page.getByRole("tab", { name: "Key facts" }).click();
    await page.click("#again");
    await startScanFromHome(page);
    await ui(page, "done", scanResult({ problems: ["p"] }));
    assert.equal(await selectedTab(), "Key facts");
    assert.equal(await text(page, "#facts"), "No extra details.");
    assert.equal(await page.locator("#pFacts").isVisible(), true);
    await close();
  });

  test("Open report is disabled without a saved report and opens the saved one", async () => {
    const { page, close } = await openPage();
    await ui(page, "done", scanResult());
    assert.equal(await page.locator("#open").isDisabled(), true);

    const saved = "C:\\Games\\Velmar\\Velmar-Report-2024-05-01_10-00-00.txt";
    await ui(page, "done", scanResult({ reportPath: saved }));
    assert.equal(await text(page, "#reportPath"), saved);
    assert.equal(await page.locator("#reportPath").getAttribute("title"), saved);
    await page.click("#open");
    assert.deepEqual((await bridgeCalls(page)).at(-1), ["openReport"]);
    await close();
  });

  test("Copy summary reports success and failure as notices", async () => {
    const { page, close } = await openPage();
    await ui(page, "done", scanResult({ problems: ["p"] }));
    assert.equal(await page.locator("#copy").getAttribute("title"), "Copy a short summary to paste into your bug report");
    assert.equal(await toastShown(page), false, "copied is false, so no notice yet");

    await page.click("#copy");
    assert.deepEqual((await bridgeCalls(page)).at(-1), ["copySummary"]);
    await page.waitForFunction((t) => document.getElementById("toast").textContent === t, COPIED);

    await setAnswer(page, "copySummary", { error: "the clipboard is in use" });
    await page.click("#copy");
    await page.waitForFunction(() => document.getElementById("toast").textContent === "Could not copy: the clipboard is in use");
    await close();
  });

  test("a result with copied set shows the copied notice at once", async () => {
    const { page, close } = await openPage();
    await ui(page, "done", scanResult({ copied: true }));
    assert.equal(await text(page, "#toast"), COPIED);
    assert.ok(await toastShown(page));
    await close();
  });

  test("a notice stays 3.2 seconds and a new one restarts that time", async () => {
    const { page, close } = await openPage({ fakeClock: true });
    await ui(page, "failed", "first");
    await page.clock.runFor(2000);
    await ui(page, "failed", "second");
    await page.clock.runFor(3100);
    assert.equal(await text(page, "#toast"), "The scan stopped: second");
    assert.ok(await toastShown(page), "the first notice's time must not hide the second");
    await page.clock.runFor(200);
    assert.equal(await toastShown(page), false);
    await close();
  });

  test("Scan again returns home with the folder unchanged", async () => {
    const { page, close } = await openPage();
    await ui(page, "folderPicked", "D:\\Velmar", true);
    await startScanFromHome(page);
    await ui(page, "done", scanResult());
    await page.click("#again");
    assert.deepEqual(await visibleScreen(page), ["home"]);
    assert.equal(await text(page, "#path"), "D:\\Velmar");
    assert.equal(await page.locator("#start").isEnabled(), true);
    await close();
  });
});

describe("security", () => {
  test("the page's policy blocks eval, inline handlers, markup sinks and the network", async () => {
    const { page, close } = await openPage();
    const attempts = await page.evaluate(async () => {
      const tries = {
        eval: () => eval("1"),
        "new Function": () => new Function("return 1")(),
        innerHTML: () => { document.body.insertAdjacentHTML("beforeend", "<b>x</b>"); },
        "inline handler": () => {
          const b = document.createElement("button");
          b.setAttribute("onclick", "window.pwned = 1");
          document.body.append(b);
          b.click();
          b.remove();
        },
      };
      // DevTools' own evaluation may use eval; the page's code runs in a task of its own.
      const out = await new Promise((resolve) => setTimeout(() => {
        const result = {};
        for (const [name, attempt] of Object.entries(tries)) {
          try { attempt(); result[name] = "ran"; } catch (err) { result[name] = "blocked"; }
        }
        resolve(result);
      }, 0));
      out.pwned = window.pwned === 1 ? "ran" : "blocked";
      out.fetch = await fetch("https://example.invalid/x").then(() => "ran", () => "blocked");
      // The policy's reports arrive in tasks of their own.
      await new Promise((resolve) => setTimeout(resolve, 100));
      const policyKinds = new Set(window.policyViolations.map((v) => v.split(" ")[0]));
      window.policyViolations = [];
      return { out, policyKinds: [...policyKinds].sort() };
    });
    assert.deepEqual(attempts.out, { eval: "blocked", "new Function": "blocked", innerHTML: "blocked",
      "inline handler": "blocked", pwned: "blocked", fetch: "blocked" });
    assert.ok(attempts.policyKinds.includes("connect-src"), "the fetch was stopped by the policy, not by the test's router");
    await close();
  });

  // The program's answers and calls carry text from the client folder, its files and Windows:
  // every field reaches the page as text, never as markup.
  test("outside text holding markup shows as text wherever it lands", async () => {
    const evil = '<img src=x onerror="window.pwned=1">';
    const info = { ...DEFAULT_INFO, version: evil, folder: "C:\\" + evil };
    const { page, close } = await openPage({ info });
    await startScanFromHome(page);
    await ui(page, "step", "files", "Verifying: " + evil);
    await ui(page, "progress", evil, 5);
    await ui(page, "done", scanResult({ problems: [evil + ". Then more."], warnings: [evil], highlights: [evil],
      report: evil, reportPath: evil, notice: evil }));
    const shown = async (selector) => (await text(page, selector)).includes(evil);
    for (const selector of ["#version", "#path", "#steps", "#barLabel", "#pIssues", "#notice", "#reportPath"]) {
      assert.ok(await shown(selector), `${selector} shows the text`);
    }
    await page.getByRole("tab", { name: "Key facts" }).click();
    assert.ok(await shown("#facts"));
    await page.getByRole("tab", { name: "Full report" }).click();
    assert.ok(await shown("#report"));
    await ui(page, "failed", evil);
    assert.ok(await shown("#toast"));
    assert.equal(await page.locator("img").count(), 1, "only the header's icon is an image");
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await close();
  });

  test("a file dropped on the window changes nothing", async () => {
    const { page, close } = await openPage({ dataURL: true });
    const before = page.url();
    const dropped = join(artifacts, "dropped.html");
    writeFileSync(dropped, "<title>foreign</title><script>window.foreign = 1</script>");
    const cdp = await page.context().newCDPSession(page);
    const data = { items: [], files: [dropped], dragOperationsMask: 1 | 2 | 16 };
    for (const type of ["dragEnter", "dragOver", "drop"]) {
      await cdp.send("Input.dispatchDragEvent", { type, x: 300, y: 300, data });
    }
    // A navigation or a new tab would start at once; give it a moment to show.
    await page.waitForTimeout(300);
    assert.equal(page.url(), before);
    assert.deepEqual(page.context().pages().map((p) => p.url()), [before]);
    assert.equal(await page.evaluate(() => typeof window.ui), "object");
    await close();
  });
});

describe("reload", () => {
  const scanning = {
    folder: "D:\\Picked\\Velmar", running: true,
    steps: [["manifest", "Getting the official file list"], ["files", "Verifying game files"],
      ["system", "Collecting Windows information: runtimes"]],
    progress: ["Hashing data.grf", 63], result: null, failed: null,
  };
  const finished = { ...scanning, running: false, progress: null,
    result: scanResult({ problems: ["p1", "p2", "p3"], copied: true }) };
  const states = [
    { name: "during a scan: the scan screen with its steps and progress", scan: scanning, screen: "scan",
      marks: ["done", "done", "done", "done", "active", ""], bar: "Hashing data.grf", pct: "63%" },
    { name: "at the very start of a scan", scan: { ...scanning, steps: [], progress: null }, screen: "scan",
      marks: ["", "", "", "", "", ""], bar: "Starting…", pct: "" },
    { name: "after a scan: its result, without the copied notice again", scan: finished, screen: "result",
      title: "We found 3 problems" },
    { name: "after a failed scan: home with the failure", scan: { ...scanning, running: false, failed: "disk error" },
      screen: "home", toast: "The scan stopped: disk error" },
  ];
  for (const c of states) {
    test(`a page loaded ${c.name}, for the folder scanned`, async () => {
      const { page, close } = await openPage({ info: { ...DEFAULT_INFO, scan: c.scan } });
      await page.waitForFunction(() => document.getElementById("path").title !== "");
      assert.deepEqual(await visibleScreen(page), [c.screen]);
      assert.equal(await text(page, "#path"), c.scan.folder);
      assert.equal(await page.locator("#start").isEnabled(), true);
      if (c.marks) {
        const steps = await stepStates(page);
        assert.deepEqual(steps.map((s) => s.mark), c.marks);
        assert.equal(steps[4].detail, c.scan.steps.length ? "runtimes" : "");
        assert.equal(await text(page, "#barLabel"), c.bar);
        assert.equal(await text(page, "#barPct"), c.pct);
      }
      if (c.title) assert.equal(await text(page, "#bannerTitle"), c.title);
      assert.equal(await toastShown(page), !!c.toast);
      if (c.toast) assert.equal(await text(page, "#toast"), c.toast);
      await close();
    });
  }

  test("a reload in the middle of a scan goes on to that scan's result, and a reload after keeps it", async () => {
    const { page, close } = await openPage();
    await ui(page, "folderPicked", scanning.folder, true);
    await startScanFromHome(page);
    await ui(page, "step", "files", "Verifying game files");
    const reloadWith = async (scan) => {
      await page.addInitScript((s) => { window.bridgeAnswers.appInfo.value.scan = s; }, scan);
      await page.reload();
      await page.waitForFunction(() => document.getElementById("version").textContent !== "");
    };
    await reloadWith(scanning);
    assert.deepEqual(await visibleScreen(page), ["scan"]);
    assert.equal(await text(page, "#path"), scanning.folder);
    await ui(page, "step", "report", "Writing the report");
    assert.deepEqual((await stepStates(page)).map((s) => s.mark), ["done", "done", "done", "done", "done", "active"]);
    await ui(page, "done", finished.result);
    assert.deepEqual(await visibleScreen(page), ["result"]);
    assert.equal(await text(page, "#bannerTitle"), "We found 3 problems");

    await reloadWith(finished);
    assert.deepEqual(await visibleScreen(page), ["result"]);
    assert.equal(await text(page, "#bannerTitle"), "We found 3 problems");
    await page.click("#again");
    assert.equal(await text(page, "#path"), scanning.folder);
    await close();
  });

  test("a result that arrives before the answer to appInfo is not replaced by the older state", async () => {
    const { page, close } = await openPage({ answers: { appInfo: { deferred: true } } });
    await ui(page, "done", scanResult({ warnings: ["w"] }));
    await page.evaluate((scan) => window.bridgeDeferred.appInfo.resolve({ version: "1.1.0", folder: "", folderOK: false,
      admin: true, scan }), scanning);
    await page.waitForFunction(() => document.getElementById("version").textContent !== "");
    assert.deepEqual(await visibleScreen(page), ["result"]);
    assert.equal(await text(page, "#bannerTitle"), "One thing to check");
    assert.equal(await text(page, "#path"), scanning.folder);
    await close();
  });

  test("a refused scan says why and stays home, waiting for no result", async () => {
    const { page, close } = await openPage({ answers: { startScan: { error: "a scan is already running" } } });
    await page.click("#start");
    await page.waitForFunction(() => document.getElementById("toast").classList.contains("on"));
    assert.deepEqual(await visibleScreen(page), ["home"]);
    assert.equal(await text(page, "#toast"), "The scan could not start: a scan is already running");
    assert.equal(await page.locator("#start").isEnabled(), true);
    await close();
  });
});

// axe-core's rules for WCAG 2.1 A and AA, run in the page; its source is handed over as
// script text, since the page's own policy admits no other script.
const axeSource = readFileSync(resolve(here, "node_modules/axe-core/axe.min.js"), "utf8");

async function axeFindings(page) {
  await page.evaluate(axeSource);
  const results = await page.evaluate(() => window.axe.run(document, {
    runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"] },
  }));
  return results.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
}

describe("accessibility", () => {
  test("axe finds nothing serious on the home, scan and result screens", async () => {
    const { page, close } = await openPage({ info: { ...DEFAULT_INFO, folderOK: false, admin: false }, reducedMotion: "reduce" });
    const phases = [
      ["home, not the client folder", async () => {}],
      ["home, client folder", () => ui(page, "folderPicked", "D:\\Velmar", true)],
      ["scan", async () => {
        await page.click("#start");
        await ui(page, "step", "system", "Collecting Windows information: runtimes");
        await ui(page, "progress", "Hashing data.grf", 63);
      }],
      ["result with problems, warnings and a notice", () => ui(page, "done", scanResult({
        problems: ["data.grf is damaged. Download the client again.", "Velmar.exe is missing."],
        warnings: ["The game folder is inside OneDrive. Online-only files can fail to load."],
        highlights: ["Windows 10"], report: "REPORT\nline", reportPath: "C:\\r.txt", notice: "Offline.", copied: true }))],
      ["result, full report tab", () => page.getByRole("tab", { name: "Full report" }).click()],
      ["result, one warning", () => ui(page, "done", scanResult({ warnings: ["w"] }))],
      ["result, notice only", () => ui(page, "done", scanResult({ notice: "The official file list could not be loaded." }))],
      ["result, all good", async () => {
        await page.getByRole("tab", { name: "Problems & warnings" }).click();
        await ui(page, "done", scanResult());
      }],
    ];
    const serious = [];
    let minor = 0;
    for (const [name, enter] of phases) {
      await enter();
      for (const f of await axeFindings(page)) {
        if (f.impact === "serious" || f.impact === "critical") serious.push({ phase: name, ...f });
        else minor++;
      }
    }
    console.log(`axe: ${phases.length} states, ${serious.length} serious or critical findings, ${minor} minor`);
    assert.deepEqual(serious, []);
    await close();
  });

  test("keyboard and screen reader: headings take focus, steps and bar say their state, tabs move by arrows", async () => {
    const { page, close } = await openPage();
    const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
    await page.keyboard.press("Tab"); // Browse…
    await page.keyboard.press("Tab"); // Start scan
    assert.equal(await focused(), "start");
    assert.notEqual(await colour(page, "#start", "outlineStyle"), "none", "a visible focus ring");
    await page.keyboard.press("Enter");
    assert.equal(await focused(), "scanTitle");

    const track = page.getByRole("progressbar", { name: "Scan progress" });
    assert.equal(await track.getAttribute("aria-valuenow"), null, "no value while it cannot be measured");
    await ui(page, "progress", "Hashing", 42);
    assert.equal(await track.getAttribute("aria-valuenow"), "42");
    await ui(page, "step", "files", "Verifying game files");
    assert.equal(await track.getAttribute("aria-valuenow"), null);
    assert.deepEqual(await page.locator("#steps li").evaluateAll((items) => items.map((li) => li.textContent)), [
      "Getting the official file list (done)", "Checking the game folder (done)", "Verifying game files (in progress)",
      "Reading crash logs (not started)", "Collecting Windows information (not started)", "Writing the report (not started)"]);

    await ui(page, "done", scanResult({ problems: ["p1", "p2"], report: "r" }));
    assert.equal(await focused(), "bannerTitle");
    assert.equal(await text(page, "#announce"), "We found 2 problems");
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "tIssues");
    const selected = () => page.locator("[role=tab][aria-selected=true]").getAttribute("id");
    for (const [key, tab] of [["ArrowRight", "tFacts"], ["End", "tReport"], ["ArrowRight", "tIssues"],
      ["ArrowLeft", "tReport"], ["Home", "tIssues"]]) {
      await page.keyboard.press(key);
      assert.deepEqual([await focused(), await selected()], [tab, tab], key);
    }
    await page.keyboard.press("End");
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "pReport", "the scrolling pane takes focus");
    assert.equal(await page.getByRole("tabpanel", { name: "Full report" }).isVisible(), true);
    assert.equal(await page.locator("[role=tabpanel]:visible").count(), 1);
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "copy");

    await ui(page, "done", scanResult({ problems: ["p1", "p2"] }));
    assert.equal(await page.locator("#announce").evaluate((n) => n.childElementCount), 1,
      "the same title again is a new node, so it is announced again");
    await close();
  });
});

// 10,000 problems (a data.ini naming 10,000 missing archives) and a 50,000-line report, made
// in the page as window.bigResult, since sending it there would take longer than showing it.
function makeBigResult() {
  const problems = Array.from({ length: 10000 }, (_, i) =>
    `The archive data/extra${String(i).padStart(5, "0")}.grf named in DATA.INI is missing. ` +
    "Download the full client again, or remove the line from DATA.INI.");
  const lines = Array.from({ length: 50000 }, (_, i) => `  ${String(i + 1).padStart(6, "0")}  data/texture/item${i}.bmp  OK`);
  window.bigResult = { problems, warnings: ["One warning at the end."], highlights: [],
    report: lines.join("\n") + "\nEND OF REPORT", reportPath: "", notice: "", copied: false };
}

// The time from a call to the first frame painted after it, in the browser's own clocks: the
// time that passed (performance.now) and the processor time of the page's main thread, which
// is what the page costs on its own however busy the machine running the test is.
async function timeToPaint(page, cdp, script) {
  const threadTime = async () =>
    (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime").value * 1000;
  const cpuBefore = await threadTime();
  const wall = await page.evaluate(async (s) => {
    const started = performance.now();
    (0, eval)(s);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - started;
  }, script);
  return { wall, cpu: (await threadTime()) - cpuBefore };
}

describe("big results", () => {
  test("10,000 problems and a 50,000-line report show within 1 s, and tabs switch within 100 ms", async () => {
    const { page, close } = await openPage();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    await page.evaluate(makeBigResult);
    const shown = await timeToPaint(page, cdp, "ui.done(window.bigResult)");
    // The cards below the fold follow in later tasks; the tabs are timed with all of them in.
    await page.waitForFunction(() => document.querySelectorAll("#pIssues .item").length === 10001);
    const switches = [];
    for (const tab of ["tReport", "tFacts", "tIssues", "tReport", "tIssues", "tReport"]) {
      switches.push([tab, await timeToPaint(page, cdp, `document.getElementById("${tab}").click()`)]);
    }
    const ms = (t) => `${t.wall.toFixed(0)} ms (${t.cpu.toFixed(0)} ms busy)`;
    console.log(`big result: shown ${ms(shown)} after ui.done; tab switches ` +
      switches.map(([tab, t]) => `${tab} ${ms(t)}`).join(", "));
    // The limits hold for the page's own work; the time that passed may be longer on a busy
    // machine, but not without end.
    const limits = [["ui.done", shown, 1000], ...switches.map(([tab, t]) => [tab, t, 100])];
    for (const [what, t, limit] of limits) {
      assert.ok(t.cpu < limit, `${what}: ${ms(t)}, over ${limit} ms`);
      assert.ok(t.wall < 5 * limit, `${what}: ${ms(t)}, over ${5 * limit} ms`);
    }

    // Every line is there, in order, and the end of the report can be scrolled to.
    assert.ok(await page.locator("#report").evaluate((r) => r.textContent === window.bigResult.report));
    await page.locator("#pReport").evaluate((p) => { p.scrollTop = p.scrollHeight; });
    await page.getByText("END OF REPORT").waitFor();
    assert.ok(await page.getByText("END OF REPORT").isVisible());
    await close();
  });
});

describe("window sizes and zoom", () => {
  const sizes = [
    { name: "360x640", viewport: { width: 360, height: 640 }, scale: 1 },
    { name: "360x200", viewport: { width: 360, height: 200 }, scale: 1 },
    { name: "1280x720 at 200%", viewport: { width: 640, height: 360 }, scale: 2 },
    { name: "1000x720", viewport: { width: 1000, height: 720 }, scale: 1 },
  ];
  // Each screen's main action, which must be in view without scrolling.
  const screens = [
    ["home", "#start", async () => {}],
    ["scan", "#track", async (page) => {
      await page.click("#start");
      await ui(page, "step", "system", "Collecting Windows information: a rather long detail that has to wrap somewhere");
      await ui(page, "progress", "Hashing a file with a very long name indeed, longer than the window is wide.grf", 63);
    }],
    ["result", "#copy", (page) => ui(page, "done", scanResult({
      problems: Array.from({ length: 12 }, (_, i) => `Problem ${i}: C:\\Games\\Velmar\\data\\${"averylongfoldername".repeat(4)}.grf is damaged. Get it again.`),
      warnings: ["A warning."], notice: "The official file list could not be loaded (offline), so missing or changed files cannot be detected - only damaged ones.",
      report: "x".repeat(300), reportPath: "C:\\Games\\Velmar\\Velmar-Report-2024-05-01_10-00-00.txt" }))],
  ];
  for (const size of sizes) {
    test(`${size.name}: no sideways scrolling, nothing sticks out, the main action in view`, async () => {
      const { page, close } = await openPage({ viewport: size.viewport, deviceScaleFactor: size.scale,
        info: { ...DEFAULT_INFO, admin: false, folder: "C:\\Program Files (x86)\\Gravity\\Velmar\\Client" }, reducedMotion: "reduce" });
      for (const [screen, action, enter] of screens) {
        await enter(page);
        assert.deepEqual(await visibleScreen(page), [screen]);
        const faults = await page.evaluate(([screenId, actionSelector]) => {
          const out = [];
          const screenNode = document.getElementById(screenId);
          for (const node of [document.documentElement, document.body, screenNode, ...screenNode.querySelectorAll(".pane.on")]) {
            if (node.scrollWidth > node.clientWidth) out.push(`${node.id || node.tagName} scrolls sideways`);
          }
          // Every box stays inside its parent's width, unless the parent scrolls or clips it.
          for (const node of screenNode.querySelectorAll("*")) {
            const parent = node.parentElement;
            if (node.closest(".sr-only") || getComputedStyle(parent).overflowX !== "visible" || !node.checkVisibility()) continue;
            const r = node.getBoundingClientRect(), p = parent.getBoundingClientRect();
            if (r.width && (r.left < p.left - 1 || r.right > p.right + 1)) out.push(`${node.id || node.className || node.tagName} sticks out`);
          }
          const box = document.querySelector(actionSelector).getBoundingClientRect();
          if (box.top < 0 || box.left < 0 || box.bottom > innerHeight || box.right > innerWidth) out.push(`${actionSelector} out of view`);
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          if (!document.querySelector(actionSelector).contains(hit)) out.push(`${actionSelector} covered by ${hit && hit.tagName}`);
          return out;
        }, [screen, action]);
        assert.deepEqual(faults, [], `${screen} screen`);
        await page.screenshot({ path: join(artifacts, `${screen}-${size.name.replace(/\W+/g, "-")}.png`) });
      }
      await close();
    });
  }
});

describe("printing", () => {
  test("prints the banner, every problem and warning and the whole report, without the page's address", async () => {
    // With time standing still, the cards past the first part are put in only for the printout.
    const { page, close } = await openPage({ dataURL: true, fakeClock: true });
    // More problems than the list puts in at once, and a report of several blocks.
    const problems = Array.from({ length: 240 }, (_, i) => `Problem number ${i + 1} is here.`);
    const report = Array.from({ length: 450 }, (_, i) => `report line ${i + 1}`).join("\n") + "\nLAST LINE OF THE REPORT";
    await ui(page, "done", scanResult({ problems, warnings: ["The only warning is here."], report, highlights: ["GPU: test"] }));
    // The browser's print dialog shows its header and footer by default; so does this.
    const cdp = await page.context().newCDPSession(page);
    const { data } = await cdp.send("Page.printToPDF", { displayHeaderFooter: true });
    const pdf = join(artifacts, "result.pdf");
    writeFileSync(pdf, Buffer.from(data, "base64"));
    const printed = execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" });
    for (const want of ["We found 240 problems", "Problem number 1 is here.", "Problem number 240 is here.",
      "The only warning is here.", "GPU: test", "report line 1\n", "LAST LINE OF THE REPORT"]) {
      assert.ok(printed.includes(want), `the printout holds ${JSON.stringify(want)}`);
    }
    assert.ok(!printed.includes("data:"), "no data: address in the printout");
    const pages = (printed.match(/\f/g) || []).length;
    console.log(`printout: ${pages} pages`);
    assert.ok(pages > 1, "not cut to one page");
    await close();
  });
});

describe("screenshots", () => {
  test("of the home, scan and result screens", async () => {
    const { page, close } = await openPage({ info: { ...DEFAULT_INFO, admin: false } });
    const shoot = (name) => page.screenshot({ path: join(artifacts, `${name}.png`), animations: "disabled" });
    await shoot("home");

    await startScanFromHome(page);
    await ui(page, "step", "files", "Verifying game files");
    await ui(page, "progress", "Hashing data.grf", 63);
    await shoot("scan");

    await ui(page, "done", scanResult({
      problems: ["data.grf is damaged. Its file table cannot be read; download the full client again and replace the file.",
        "Velmar.exe is missing from the game folder. Your antivirus may have removed it."],
      warnings: ["The game folder is inside OneDrive. Files that are online-only can fail to load while the game runs."],
      highlights: ["Windows 10 Pro 22H2", "GPU: NVIDIA GeForce GTX 1060"],
      report: "VELMAR CLIENT CHECKER 1.1.0\n\nCLIENT FILES\n  Velmar.exe  missing",
      reportPath: "C:\\Games\\Velmar\\Velmar-Report-2024-05-01_10-00-00.txt",
    }));
    await shoot("result");
    await close();
  });
});
