// Drives the window's page in Debian's Chromium with a stand-in for the program's bridge:
// the five bound functions are plain stubs that record their calls, and the program's
// calls into the page are evaluated as the same script text the program sends.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, mkdirSync } from "node:fs";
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
// An answer is { value }, { error } (a rejection with that reason) or { pending: true }.
function installBridge(answers) {
  window.bridgeCalls = [];
  window.bridgeAnswers = answers;
  for (const name of ["appInfo", "pickFolder", "startScan", "copySummary", "openReport"]) {
    window[name] = (...args) => {
      window.bridgeCalls.push([name, ...args]);
      const answer = window.bridgeAnswers[name] || {};
      if (answer.pending) return new Promise(() => {});
      return "error" in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value ?? null);
    };
  }
}

async function openPage({ info = DEFAULT_INFO, answers = {}, fakeClock = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 720 } });
  const page = await context.newPage();
  const outside = [], errors = [];
  page.on("pageerror", (err) => errors.push(err.message));
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url === PAGE_URL) {
      return route.fulfill({ contentType: "text/html; charset=utf-8", body: template.replace("{{ICON}}", ICON) });
    }
    outside.push(url);
    return route.abort();
  });
  await page.addInitScript(installBridge, { appInfo: { value: info }, ...answers });
  if (fakeClock) await page.clock.install({ time: CLOCK_START });
  await page.goto(PAGE_URL);
  // Paused, the fake time moves only by runFor, however slowly the test itself runs.
  if (fakeClock) await page.clock.pauseAt(CLOCK_START + 1000);
  return {
    page,
    // Every test ends here: the page must have run without script errors and without reaching outside.
    async close() {
      await context.close();
      assert.deepEqual(errors, [], "script errors in the page");
      assert.deepEqual(outside, [], "requests outside the page");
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
    assert.equal(await colour(page, "#chip", "color"), RED);
    assert.equal(await page.locator("#start").isDisabled(), true);

    await page.click("#browse");
    assert.deepEqual((await bridgeCalls(page)).at(-1), ["pickFolder"]);
    await ui(page, "folderPicked", "", false); // a cancelled dialog sends nothing, but an empty path must not count either
    assert.equal(await text(page, "#path"), "C:\\Games\\Other");

    await ui(page, "folderPicked", "D:\\Velmar", true);
    assert.equal(await text(page, "#path"), "D:\\Velmar");
    assert.equal(await page.locator("#path").getAttribute("title"), "D:\\Velmar");
    assert.equal(await text(page, "#chip"), "✓ Velmar found");
    assert.equal(await colour(page, "#chip", "color"), GREEN);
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
      assert.equal((await colour(page, "#adminTip b", "color")) === ORANGE, c.warn);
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
    await page.getByRole("button", { name: "Key facts" }).click();
    assert.equal(await text(page, "#facts"), "<script>x</script>");
    await page.getByRole("button", { name: "Full report" }).click();
    assert.equal(await text(page, "#report"), "<b>r</b>");
    await close();
  });

  test("tabs show their panes, and later results keep the tab last chosen", async () => {
    const { page, close } = await openPage();
    const selectedTab = () => text(page, ".tab.on");
    await ui(page, "done", scanResult({ highlights: ["GPU: test", "RAM: 8 GB"], report: "REPORT\n" + "x".repeat(400) }));
    assert.equal(await selectedTab(), "Problems & warnings0");
    assert.equal(await page.locator("#pIssues").isVisible(), true);

    await page.getByRole("button", { name: "Key facts" }).click();
    assert.equal(await text(page, "#facts"), "GPU: test\nRAM: 8 GB");
    assert.equal(await page.locator("#pIssues").isVisible(), false);

    await page.getByRole("button", { name: "Full report" }).click();
    assert.equal(await text(page, "#report"), "REPORT\n" + "x".repeat(400));
    const fits = await page.locator("#pReport").evaluate((pane) => pane.scrollWidth <= pane.clientWidth);
    assert.ok(fits, "long report lines wrap");

    await page.getByRole("button", { name: "Key facts" }).click();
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
