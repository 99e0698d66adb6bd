// Drives the checker's own window like a user: attaches to the browser over the loopback
// DevTools port that the test-only wrapper added, checks the home screen, presses
// "Start scan", follows the scan and waits for the result screen, saving a screenshot of
// each, and finally closes the window.
// Usage: node e2e-driver.mjs <port> <client folder> <artifacts folder>
import assert from "node:assert/strict";
import { join } from "node:path";
import { chromium } from "../page/node_modules/playwright-core/index.mjs";

const [port, folder, artifacts] = process.argv.slice(2);
const TITLE = "Velmar Client Checker";

async function connect() {
  const deadline = Date.now() + 60000;
  for (;;) {
    try {
      return await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { timeout: 5000 });
    } catch (err) {
      if (Date.now() > deadline) throw err;
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}

// The checker's page: the app window's only page once it has its title.
async function findPage(browser) {
  const deadline = Date.now() + 60000;
  for (;;) {
    for (const context of browser.contexts()) {
      for (const page of context.pages()) {
        if ((await page.title().catch(() => "")) === TITLE) return page;
      }
    }
    if (Date.now() > deadline) throw new Error("the checker's page did not appear");
    await new Promise((r) => setTimeout(r, 250));
  }
}

const shot = (page, name) => page.screenshot({ path: join(artifacts, name) });

const browser = await connect();
const page = await findPage(browser);
page.setDefaultTimeout(120000);

// Home: the client folder was found on its own, and the scan can start.
await page.waitForFunction(() => !document.getElementById("start").disabled);
assert.equal(await page.textContent("#path"), folder);
assert.match(await page.textContent("#chip"), /Velmar found/);
assert.match(await page.textContent("#version"), /^v1\.1\.0$/);
await shot(page, "home.png");

// Scan: the button of the page itself starts it; the steps run through their phases.
await page.click("#start");
await page.waitForSelector("#scan.on");
// The Windows-information phase (slowed down by the test's PowerShell stand-in) is running.
await page.waitForFunction(() => document.querySelectorAll("#steps li.done").length >= 4);
await shot(page, "scan.png");

// Result: the whole check run has finished and the report is on the screen.
await page.waitForSelector("#result.on");
await page.waitForTimeout(300);  // the screen fades in
await shot(page, "result.png");
const report = await page.textContent("#report");
assert.match(report, /Velmar Client Checker v1\.1\.0/);
assert.match(report, /Client folder: /);
assert.ok((await page.textContent("#reportPath")).startsWith(folder), "the report was saved in the client folder");
assert.match(await page.textContent("#bannerTitle"), /problem/, "the removed file is reported");
await page.click(".tab[data-pane=pReport]");
await shot(page, "result-report.png");

// The user closes the window; the program ends by itself.
await page.close();
await browser.close();
console.log("e2e driver: home, scan and result screens seen");
