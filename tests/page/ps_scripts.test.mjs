// The probe scripts as the checker sends them to powershell.exe, read by a real PowerShell
// grammar: no syntax errors, and nothing that only PowerShell 7 runs, since players have
// Windows PowerShell 5.1.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { parsePowerShell, parseWithoutWorkaround, powerShell7Constructs, syntaxErrors } from './powershell.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const scriptsDir = path.join(here, '../../src/scripts');
// Built by run.sh from tests/page/ps_script_text.cpp.
const scriptTextTool = process.env.PS_SCRIPT_TEXT ?? path.join(here, '../../build/linux/ps_script_text');

// The text the checker sends for a script file, and where the file's own lines begin in it.
function sentText(file) {
  const text = execFileSync(scriptTextTool, [file], { encoding: 'utf8' });
  const own = readFileSync(file, 'utf8');
  assert.ok(text.endsWith(own), `${file}: the sent text does not end with the script`);
  const firstLines = text.slice(0, text.length - own.length).split('\n').length - 1;
  return { text, firstLines };
}

// "name:line:column: what", lines counted in the script file (1-based); problems in the
// checker's fixed first lines are named as such.
function describeProblems(name, firstLines, problems) {
  return problems.map(({ row, column, what }) => {
    const where = row < firstLines ? `${name} (fixed first lines):${row + 1}` : `${name}:${row - firstLines + 1}`;
    return `${where}:${column + 1}: ${what}`;
  });
}

async function check(name, text, firstLines) {
  const tree = await parsePowerShell(text);
  return {
    syntax: describeProblems(name, firstLines, syntaxErrors(tree)),
    ps7: describeProblems(name, firstLines, powerShell7Constructs(tree, text)),
  };
}

const scripts = readdirSync(scriptsDir).filter((f) => f.endsWith('.ps1')).sort();

describe('the probe scripts as sent', () => {
  test('all seven are there', () => assert.equal(scripts.length, 7, scripts.join(' ')));
  for (const name of scripts) {
    test(name, async () => {
      const { text, firstLines } = sentText(path.join(scriptsDir, name));
      const { syntax, ps7 } = await check(name, text, firstLines);
      assert.deepEqual(syntax, [], 'syntax errors');
      assert.deepEqual(ps7, [], 'needs PowerShell 7');
    });
  }
});

describe('a broken copy of a script fails with its line and column', () => {
  const name = 'system.ps1';
  const { text, firstLines } = sentText(path.join(scriptsDir, name));
  const lines = text.split('\n');
  // Each fault is a line put in as the script's line 5; the grammar must point at it.
  const faults = [
    ['$x = 1 +* 2', 'system.ps1:5:9: cannot read "*"'],
    ['$x = )', 'system.ps1:5:6: cannot read ")"'],
    ['$x = [int', 'system.ps1:5:10: missing "]"'],
    ['if ($x) { 1 } else', 'system.ps1:5:15: cannot read "else"'],
  ];
  for (const [fault, expected] of faults) {
    test(fault, async () => {
      const at = firstLines + 4;
      const broken = [...lines.slice(0, at), fault, ...lines.slice(at)].join('\n');
      const { syntax } = await check(name, broken, firstLines);
      assert.equal(syntax[0], expected, syntax.join('\n'));
    });
  }
});

describe('what Windows PowerShell 5.1 lacks', () => {
  // Each line holds one construct, starting at the column given (1-based).
  const lacking = [
    ['$x = $a ?? 1', 9, '"??"'],
    ['$a ??= 2', 4, '"??="'],
    ['${a}?.Name', 5, '"?."'],
    ['$h = @{}; ${h}?["a"]', 15, '"?["'],
    ['$x = $a ? 1 : 2', 9, 'ternary'],
    ['Write-Output ($a ?? "b")', 18, '"??"'],
    ['Get-Item x && Write-Output ok', 12, '"&&"'],
    ['Get-Item x || Write-Output failed', 12, '"||"'],
    ['1..3 | ForEach-Object -Parallel { $_ }', 23, 'ForEach-Object -Parallel'],
    ['1..3 | % -Par { $_ }', 10, 'ForEach-Object -Parallel'],
    ['function f { process { $_ } clean { 1 } }', 29, '"clean" block'],
    ['clean { 1 }', 1, '"clean" block'],
  ];
  for (const [source, column, construct] of lacking) {
    test(source, async () => {
      const text = `$before = 1\n${source}\n`;
      const { ps7 } = await check('case', text, 0);
      assert.equal(ps7.length, 1, ps7.join('\n'));
      assert.ok(ps7[0].startsWith(`case:2:${column}: `), ps7[0]);
      assert.ok(ps7[0].includes(construct), ps7[0]);
    });
  }

  // Look-alikes that 5.1 runs: none of them may be flagged, nor fail to parse. Each ends
  // in a line feed, as the scripts do.
  const valid = [
    'Get-Process | ? { $_.Id -gt 4 }',
    '"a ?? b && c" | Write-Output',
    "'${a}?.b' | Write-Output",
    '$a = 1 # $a ?? $b && clean { }',
    '1..3 | ForEach-Object -Process { $_ }',
    '$clean = 1; $clean',
    'Get-Item x -ErrorAction SilentlyContinue; if ($?) { 1 }',
    '$size = 4GB / 1MB',
    '$half = 0.5Gb; $x = 10kB',
  ];
  for (const source of valid) {
    test(`not flagged: ${source}`, async () => {
      assert.deepEqual(await check('case', `${source}\n`, 0), { syntax: [], ps7: [] });
    });
  }
});

// The grammar's flaw that the checks work around (the line is system.ps1's own form): if
// this starts failing, the grammar has been mended and lowerSizeSuffixes can go.
test('the grammar alone still rejects an upper-case size suffix', async () => {
  const line = "'{0:N1} GB' -f ($free / 1GB)\n";
  assert.notDeepEqual(syntaxErrors(await parseWithoutWorkaround(line)), []);
  assert.deepEqual(syntaxErrors(await parsePowerShell(line)), []);
});
