// PowerShell syntax checks over tree-sitter-powershell's grammar (its WebAssembly build,
// loaded through web-tree-sitter): syntax errors, and what Windows PowerShell 5.1 lacks.
import { createRequire } from 'node:module';
import { Language, Parser } from 'web-tree-sitter';

const require = createRequire(import.meta.url);

let parser;
async function getParser() {
  if (!parser) {
    await Parser.init();
    const language = await Language.load(require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
    parser = new Parser();
    parser.setLanguage(language);
  }
  return parser;
}

// The grammar rejects a numeric multiplier in upper case (1GB) though PowerShell takes any
// case, and takes it in lower case; the scripts stay as PowerShell users write them and the
// text is lowered here instead. The lengths stay the same, so every line and column still
// points into the original text.
export function lowerSizeSuffixes(text) {
  return text.replace(/\b(\d+(?:\.\d+)?)(kb|mb|gb|tb|pb)\b/gi, (_, number, suffix) => number + suffix.toLowerCase());
}

// Parses `text` (after the suffix work-around); the tree keeps positions of `text`.
export async function parsePowerShell(text) {
  return (await getParser()).parse(lowerSizeSuffixes(text));
}

// The grammar's reading without the work-around, to show the flaw is still there.
export async function parseWithoutWorkaround(text) {
  return (await getParser()).parse(text);
}

function* walk(node) {
  yield node;
  for (const child of node.children) yield* walk(child);
}

function hasErrorBelow(node) {
  return node.children.some((child) => child.type === 'ERROR' || hasErrorBelow(child));
}

// Every place the grammar could not read: tokens it had to invent (MISSING) and text it had
// to skip (ERROR, the innermost one, which points closest to the fault). Rows and columns
// count from 0, columns in UTF-16 units of the text.
export function syntaxErrors(tree) {
  const errors = [];
  for (const node of walk(tree.rootNode)) {
    if (node.isMissing) {
      errors.push({ row: node.startPosition.row, column: node.startPosition.column, what: `missing "${node.type}"` });
    } else if (node.type === 'ERROR' && !hasErrorBelow(node)) {
      const near = node.text.trim().split('\n')[0].slice(0, 40);
      errors.push({ row: node.startPosition.row, column: node.startPosition.column, what: `cannot read "${near}"` });
    }
  }
  return errors;
}

// Where PowerShell 7 puts a question mark that 5.1 has no use for. The grammar knows none
// of these operators, so they show up as ERROR tokens holding the "?"; what follows in the
// text tells which operator it is.
function questionMarkOperator(text, index) {
  const rest = text.slice(index, index + 3);
  if (rest.startsWith('??=')) return 'null-coalescing assignment "??="';
  if (rest.startsWith('??')) return 'null-coalescing operator "??"';
  if (rest.startsWith('?.') || rest.startsWith('?[')) return `null-conditional access "${rest.slice(0, 2)}"`;
  return 'ternary operator "? :"';
}

const foreachObjectNames = new Set(['foreach-object', '%', 'foreach']);
// PowerShell takes any unambiguous prefix of a parameter name; "-pa" is the shortest that
// names -Parallel of ForEach-Object.
const parallelParameter = /^-pa(r(a(l(l(e(l)?)?)?)?)?)?:?$/i;

// The construct that starts in `node` (at `offset` into its text), or null.
function constructAt(node, text) {
  if (node.type === '&&' || node.type === '||') return { offset: 0, name: `pipeline chain operator "${node.type}"` };
  if (node.type === 'ERROR' && node.childCount === 0) {
    const offset = node.text.indexOf('?');
    if (offset >= 0) return { offset, name: questionMarkOperator(text, node.startIndex + offset) };
  }
  if (node.type === 'command_parameter' && parallelParameter.test(node.text)) {
    const name = node.parent?.parent?.children.find((child) => child.type === 'command_name');
    if (name && foreachObjectNames.has(name.text.toLowerCase())) return { offset: 0, name: '"ForEach-Object -Parallel"' };
  }
  // A clean block reads to this grammar as a command or name "clean" before a script block.
  if (['command_name', 'simple_name'].includes(node.type) && node.text.trim().toLowerCase() === 'clean') {
    const offset = node.text.indexOf(node.text.trim());
    if (/^\s*\{/.test(text.slice(node.endIndex))) return { offset, name: '"clean" block' };
  }
  return null;
}

// What Windows PowerShell 5.1 cannot run but PowerShell 7 can, found in the same tree.
export function powerShell7Constructs(tree, text) {
  const found = [];
  for (const node of walk(tree.rootNode)) {
    const construct = constructAt(node, text);
    if (!construct) continue;
    // An ERROR token may begin with the line break before the operator.
    const before = node.text.slice(0, construct.offset);
    const breaks = before.split('\n').length - 1;
    const column = breaks ? before.length - before.lastIndexOf('\n') - 1 : node.startPosition.column + construct.offset;
    found.push({ row: node.startPosition.row + breaks, column, what: construct.name });
  }
  return found;
}
