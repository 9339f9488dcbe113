// A stand-in updater: a few lines on both streams, then a normal exit.
//
// It can be made to fail, for the demo (tools/demo.sh) and the sample log
// (tools/make-sample-log.sh): a file failure.json beside this script names
// the failure. Not an environment variable: the launcher hands the updater
// only a short allowlist of variables. The file holds one JSON object whose
// members all may be left out:
//   "exit": N              exit with status N
//   "signal": "SIGTERM"    end by that signal, sent to itself
//   "longLine": "stdout"   print a line of 70,000 bytes on that stream
//                          ("stdout" or "stderr") before the usual lines
//   "stderrLines": N       N more warnings on standard error
//   "slowLines": N         N lines of progress, one every half second (every
//                          fifth a warning on standard error), before the
//                          last lines (for watching mivo-log --follow)
//   "killLauncher": true   kill (SIGKILL) its parent, the launcher, midway
'use strict';
const fs = require('fs');
const path = require('path');

function readFailure() {
  try {
    return JSON.parse(fs.readFileSync(path.join(__dirname, 'failure.json'), 'utf8'));
  } catch (error) {
    if (error.code !== 'ENOENT') console.error(`failure.json: ${error.message}`);
    return {};
  }
}

const failure = readFailure();
if (failure.longLine === 'stdout' || failure.longLine === 'stderr') {
  process[failure.longLine].write('x'.repeat(70000) + '\n');
}
console.log('检查更新...');
console.error('warning: update server not configured, using the bundled version');
for (let i = 1; i <= (failure.stderrLines || 0); i++) {
  console.error(`warning: mirror ${i} did not answer, trying the next one`);
}

function finish() {
  if (failure.killLauncher) {
    process.kill(process.ppid, 'SIGKILL');
  }
  console.log('当前版本 1.0.0 已是最新');
  // The last write's callback runs once the line is out (pipes are
  // asynchronous on macOS), so a requested end never cuts the output short.
  process.stdout.write('last line without a line feed', () => {
    if (failure.signal) {
      process.kill(process.pid, failure.signal);
    } else if (Number.isInteger(failure.exit)) {
      process.exitCode = failure.exit;
    }
  });
}

const slowLines = Number.isInteger(failure.slowLines) && failure.slowLines > 0 ? failure.slowLines : 0;
let step = 0;
function progress() {
  if (step === slowLines) {
    finish();
    return;
  }
  step += 1;
  if (step % 5 === 0) {
    console.error(`warning: mirror slow, ${step} of ${slowLines} parts so far`);
  } else {
    console.log(`downloading the update: part ${step} of ${slowLines}`);
  }
  setTimeout(progress, 500);
}
progress();
