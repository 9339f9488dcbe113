/* Writes a session log as the launcher writes it, about SIZE bytes:
 * many short sessions (a few relayed lines, now and then an updater that
 * fails, a fatal stop, a killed launcher or the sweep's notices) and, every
 * so often, one that relays 100,000 lines. With "chain", sessions that
 * overlap in a chain instead: each starts while the one before still runs,
 * which then ends, so that no moment comes when none is open. Deterministic.
 *   mivo_log_gen SIZE_MIB [chain] > launcher.log */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long long state = 88172645463325252ULL;
static unsigned next(void) { /* xorshift64 */
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return (unsigned)(state >> 11);
}

static char stamp[80];
static long long clock_seconds = 1765500000; /* 2025-12-12 */

static void tick(int seconds) {
  clock_seconds += seconds;
  long long t = clock_seconds + 8 * 3600;
  long long days = t / 86400, rest = t % 86400;
  /* civil from days */
  long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153, d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  snprintf(stamp, sizeof stamp, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld+08:00", y, m, d,
           rest / 3600, rest / 60 % 60, rest % 60);
}

static const char *app = "/Applications/Mivo.app/Contents";

static void launcher(const char *message) { printf("[LAUNCHER] %s: %s\n", stamp, message); }

static void relayed(long lines) {
  static const char *texts[] = {
      "检查更新...",
      "GET https://updates.example.com/mivo/stable/latest.json 200 OK (182 ms)",
      "下载更新 1.4.3: 37% (41.2 MB / 111.4 MB)",
      "verifying signature of Mivo-1.4.3-arm64.zip: ok",
      "已是最新版本 1.4.2",
      "{\"level\":\"info\",\"msg\":\"update check done\",\"next\":\"2025-12-13T09:00:00Z\"}",
  };
  for (long i = 0; i < lines; ++i) {
    if (i % 1000 == 0)
      tick(1);
    if (next() % 10 == 0)
      printf("[STDERR] %s: warning: retrying request %ld after ECONNRESET\n", stamp, i);
    else
      printf("[STDOUT] %s: %s\n", stamp, texts[next() % 6]);
  }
}

static void session(long lines) {
  unsigned kind = next() % 100;
  tick(3600 + next() % 7200);
  printf("\n=== 启动时间: %s ===\n", stamp);
  launcher("启动器开始运行");
  if (kind == 0) { /* the runtime is missing */
    printf("[LAUNCHER] %s: 错误: Node.js可执行文件不存在: %s/Resources/nodejs/node\n", stamp, app);
    printf("2025/12/12 10:00:00 Node.js可执行文件不存在: %s/Resources/nodejs/node\n", app);
    return;
  }
  launcher("文件检查完成，所有必需文件存在");
  printf("[LAUNCHER] %s: 启动命令: %s/Resources/nodejs/node %s/Resources/updater/app.js\n", stamp,
         app, app);
  printf("[LAUNCHER] %s: 二进制文件目录: %s/MacOS\n", stamp, app);
  printf("--- 进程输出开始 ---\n");
  printf("[LAUNCHER] %s: Node.js进程已启动，PID: %u (隐藏控制台窗口)\n", stamp, 400 + next() % 60000);
  launcher("开始监控进程输出...");
  relayed(lines);
  if (kind == 7) { /* a line too long for the relay */
    printf("[STDOUT ERROR] %s: line too long: more than 65535 bytes before the line feed\n", stamp);
    printf("[LAUNCHER] %s: STDOUT扫描错误: line too long: more than 65535 bytes before the line "
           "feed\n",
           stamp);
  }
  if (kind == 1) /* the launcher was killed */
    return;
  launcher("进程输出监控完成，等待进程结束...");
  int status = kind < 6 ? 1 : kind == 6 ? -1 : 0;
  tick(1);
  printf("--- 进程输出结束 ---\n结束时间: %s\n退出状态码: %d\n=== 会话结束 ===\n\n", stamp, status);
  printf("[LAUNCHER] %s: Node.js进程已结束，退出状态码: %d\n", stamp, status);
  printf("[LAUNCHER] %s: 日志已保存到: /Users/me/Library/Logs/Mivo/launcher.log\n", stamp);
  launcher("启动器运行完成");
  if (kind % 3 == 0)
    printf("进程 Mivo 已结束");
  if (kind % 7 == 0)
    printf("进程 Mivo 已结束");
  if (kind == 8) /* a browser of another user's: a kill failure with the stack */
    printf("强制结束进程出错: kill 812: Operation not permitted堆栈信息: "
           "0   Mivo  0x0000000100003f2c _ZN8launcher21sweepBrowserProcesses + 204\n"
           "1   Mivo  0x0000000100002b10 main + 1312\n"
           "2   dyld  0x000000018f6e0274 start + 2840");
}

/* A session's header and its first records. */
static void chainHead(void) {
  printf("\n=== 启动时间: %s ===\n", stamp);
  launcher("启动器开始运行");
  launcher("文件检查完成，所有必需文件存在");
}

/* The rest of its start, up to its relaying. */
static void chainStart(void) {
  printf("[LAUNCHER] %s: 启动命令: %s/Resources/nodejs/node %s/Resources/updater/app.js\n", stamp,
         app, app);
  printf("[LAUNCHER] %s: 二进制文件目录: %s/MacOS\n", stamp, app);
  printf("--- 进程输出开始 ---\n");
  printf("[LAUNCHER] %s: Node.js进程已启动，PID: %u (隐藏控制台窗口)\n", stamp, 400 + next() % 60000);
  launcher("开始监控进程输出...");
}

static void chainEnd(int status) {
  launcher("进程输出监控完成，等待进程结束...");
  printf("--- 进程输出结束 ---\n结束时间: %s\n退出状态码: %d\n=== 会话结束 ===\n\n", stamp, status);
  printf("[LAUNCHER] %s: Node.js进程已结束，退出状态码: %d\n", stamp, status);
  printf("[LAUNCHER] %s: 日志已保存到: /Users/me/Library/Logs/Mivo/launcher.log\n", stamp);
  launcher("启动器运行完成");
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "chain") != 0)) {
    fprintf(stderr, "usage: mivo_log_gen SIZE_MIB [chain]\n");
    return 2;
  }
  const long long target = atoll(argv[1]) * 1024 * 1024;
  static char buffer[1 << 20];
  setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  tick(0);
  if (argc == 3) {
    /* The next header, then the running one's end: both alive at once. */
    chainHead();
    chainStart();
    relayed(3);
    while (ftell(stdout) < target) {
      tick(1);
      chainHead();
      chainEnd(next() % 10 == 0 ? 1 : 0);
      chainStart();
      relayed(2 + next() % 6);
    }
    chainEnd(0);
    return 0;
  }
  long count = 0;
  /* One session in 400 relays 100,000 lines: about nine tenths of the bytes. */
  while (ftell(stdout) < target) {
    session(++count % 400 == 0 ? 100000 : 2 + next() % 20);
  }
  return 0;
}
