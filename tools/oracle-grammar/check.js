// Parses statement texts with an Oracle PL/SQL grammar (antlr4ts-sql).
//   node check.js STATEMENTS.json
// STATEMENTS.json: [{"name": "...", "text": "..."}, ...]. Prints one line per text,
// "ok<TAB>name" or "error<TAB>name<TAB>line:column message", and ends with 1 when any text fails.
'use strict';
const fs = require('fs');
const sql = require('antlr4ts-sql');

function errorsOf(text) {
  const errors = [];
  const listener = {
    syntaxError(recognizer, symbol, line, column, message) {
      // The expected-token lists run to thousands of names: keep the start.
      const short = message.length > 160 ? message.slice(0, 160) + '...' : message;
      errors.push(`${line}:${column} ${short}`);
    },
  };
  const parser = new sql.antlr4tsSQL(sql.SQLDialect.PLSQL);
  const tokens = parser.getTokens(text, [listener]);
  const tree = parser.getParser(tokens, [listener]);
  parser.getParseTree(tree);
  return errors;
}

const statements = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
let failed = 0;
for (const s of statements) {
  const errors = errorsOf(s.text);
  if (errors.length) {
    ++failed;
    console.log(`error\t${s.name}\t${errors[0].replace(/[\t\n]/g, ' ')}`);
  } else {
    console.log(`ok\t${s.name}`);
  }
}
process.exit(failed ? 1 : 0);
