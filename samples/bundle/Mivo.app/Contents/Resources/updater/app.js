// A stand-in updater: a few lines on both streams, then a normal exit.
console.log('检查更新...');
console.error('warning: update server not configured, using the bundled version');
console.log('当前版本 1.0.0 已是最新');
process.stdout.write('last line without a line feed');
