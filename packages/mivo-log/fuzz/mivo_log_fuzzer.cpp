// Feeds arbitrary bytes to mivo-log as a log: split in reads of a size the
// input chooses, followed session by session, summarised in every view,
// glossed line by line, read again for its error texts, and its first and
// last sessions shown from a file. Checks what must hold whatever the bytes:
// the JSON is valid UTF-8 with one object per session or group, every
// session is numbered in order and lies inside the log, the groups of error
// texts stay within their cap, show reads each session it is given, and
// in the report no byte of the log is read as markup.
#include "days_view.h"
#include "error_collector.h"
#include "errors_view.h"
#include "gloss_table.h"
#include "growing_log.h"
#include "line_splitter.h"
#include "options.h"
#include "report_view.h"
#include "session_select.h"
#include "session_tracker.h"
#include "show_view.h"
#include "summary_stream.h"
#include "text_escape.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition)
    std::abort();
}

bool isUtf8(std::string_view text) {
  while (!text.empty()) {
    const size_t length = mivolog::utf8SequenceLength(text);
    if (length == 0)
      return false;
    text.remove_prefix(length);
  }
  return true;
}

// A temporary file's name, made once and removed at exit.
const std::string& temporaryPath(const char* stem) {
  static std::vector<std::string*> made;
  std::string* path = new std::string(std::string("/tmp/") + stem + "-XXXXXX");
  const int fd = ::mkstemp(path->data());
  require(fd >= 0);
  ::close(fd);
  if (made.empty())
    std::atexit([] {
      for (const std::string* name : made)
        ::unlink(name->c_str());
    });
  made.push_back(path);
  return *path;
}

void writeAll(const std::string& path, std::string_view bytes, bool append) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
  require(fd >= 0);
  require(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

using Lines = std::vector<std::pair<std::string, uint64_t>>;

// The lines that a line feed ends in `bytes`, each cut as the reader keeps
// it, with its offset.
Lines endedLines(std::string_view bytes) {
  Lines out;
  for (size_t at = 0, feed; (feed = bytes.find('\n', at)) != std::string_view::npos; at = feed + 1)
    out.emplace_back(
        std::string(bytes.substr(at, std::min(feed - at, mivolog::LineSplitter::kMaxLineBytes))),
        at);
  return out;
}

// --follow's reader over the log as it grows a piece at a time, then
// replaced (renamed over, or cut to nothing and written again) by the rest:
// each file's ended lines come once, in order, whole up to the cap, and
// every one goes through the follow's tracker and show.
void followGrowingLog(std::string_view log, size_t chunk, size_t replaceAt, bool rename) {
  using namespace mivolog;
  static const std::string& path = temporaryPath("mivo-log-fuzz-follow");
  static const std::string& next = temporaryPath("mivo-log-fuzz-next");
  writeAll(path, "", false);
  GrowingLog growing(path);
  Lines got;
  SessionTracker tracker;
  const ShowForm forms[] = {{}, {true, false, false}, {false, true, false}, {false, false, true}};
  auto take = [&](std::string_view line, uint64_t offset) {
    got.emplace_back(std::string(line), offset);
    tracker.addLine(line, offset);
    for (const ShowForm& form : forms) {
      const std::string shown = followedLine(line, 1, tracker.lastOwner(), form);
      // Escaped or JSON, what goes out is UTF-8 and whole lines.
      require(form.raw || (isUtf8(shown) && (shown.empty() || shown.ends_with('\n'))));
    }
  };
  const std::string_view before = log.substr(0, replaceAt), after = log.substr(replaceAt);
  // A few pieces at most: each costs system calls, and lines cross their ends alike.
  const size_t piece = std::max(chunk, before.size() / 6 + 1);
  for (size_t at = 0; at < before.size(); at += piece) {
    writeAll(path, before.substr(at, piece), true);
    require(growing.poll(take) != GrowingLog::Step::Failed);
  }
  require(growing.poll(take) == GrowingLog::Step::Still);
  require(got == endedLines(before));
  (void)tracker.peek(growing.linesEnd());
  got.clear();
  if (rename) {
    writeAll(next, after, false);
    require(std::rename(next.c_str(), path.c_str()) == 0);
  } else {
    writeAll(path, "", false);
    const GrowingLog::Step cut = growing.poll(take);
    // Nothing read yet is no cut.
    require(cut == (before.empty() ? GrowingLog::Step::Still : GrowingLog::Step::Replaced));
    writeAll(path, after, true);
  }
  GrowingLog::Step step;
  while ((step = growing.poll(take)) != GrowingLog::Step::Still)
    require(step != GrowingLog::Step::Failed);
  require(got == endedLines(after));
}

// What the program writes of `log` under `options`.
std::string viewOf(const mivolog::LogSummary& log, mivolog::Options options,
                   mivolog::StampLookup stampAt = nullptr) {
  std::string out;
  mivolog::SummaryStream stream(options, std::move(stampAt),
                                [&out](std::string_view text) { out.append(text); });
  stream.batch(log);
  stream.finish(log.sessionCount);
  return out;
}

mivolog::Options jsonOptions() {
  mivolog::Options options;
  options.json = true;
  return options;
}

// Whether every '<' of `page` opens or closes an element the report writes:
// a '<' of the log's would be text, "&lt;".
bool onlyReportMarkup(std::string_view page) {
  static const std::string_view kElements[] = {
      "!DOCTYPE", "html", "head",    "meta",  "title", "style",   "body",    "h1",
      "h2",       "h3",   "section", "table", "tr",    "th",      "td",      "p",
      "b",        "ul",   "li",      "span",  "br",    "details", "summary", "pre",
      "svg",      "g",    "circle",  "rect",  "path",  "line",    "text"};
  for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    std::string_view tag = page.substr(at + 1);
    if (tag.starts_with("/"))
      tag.remove_prefix(1);
    tag = tag.substr(0, tag.find_first_of(" >/"));
    if (std::find(std::begin(kElements), std::end(kElements), tag) == std::end(kElements))
      return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivolog;
  static LineSplitter splitter;
  // The first byte picks the reads' size, so that lines cross their ends.
  const size_t chunk = size == 0 ? 1 : 1 + data[0] % 64;
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  SessionTracker tracker;
  // The same log read in batches, as the views read it, must say the same.
  std::string batchedJson;
  SessionTracker batched(
      1, [&](const LogSummary& batch) { batchedJson += viewOf(batch, jsonOptions()); });
  uint64_t lines = 0;
  const SplitOutcome outcome = splitter.split(
      [&](char* buffer, size_t room) -> ssize_t {
        const size_t count = std::min({room, chunk, log.size() - at});
        std::memcpy(buffer, log.data() + at, count);
        at += count;
        return static_cast<ssize_t>(count);
      },
      [&](std::string_view line, uint64_t offset, size_t length) {
        require(offset + length <= log.size() && line.size() <= length);
        tracker.addLine(line, offset);
        batched.addLine(line, offset);
        (void)glossesOf(line);
        ++lines;
        return true;
      });
  require(outcome.bytes == size && outcome.error.empty());
  const LogSummary summary = tracker.finish(size);

  std::vector<size_t> all;
  for (size_t i = 0; i < summary.sessions.size(); ++i) {
    const SessionSummary& session = summary.sessions[i];
    require(session.number == i + 1);
    require(session.firstByte < size && session.endByte <= size + 1);
    all.push_back(i);
  }
  const std::string json = viewOf(summary, jsonOptions());
  require(isUtf8(json));
  require(static_cast<size_t>(std::count(json.begin(), json.end(), '\n')) == all.size());
  require(batched.finish(size).sessionCount == all.size() && batchedJson == json);
  const std::string table = viewOf(summary, Options{}, [&](uint64_t offset) {
    return std::string(log.substr(std::min<uint64_t>(offset, size), 40));
  });
  require(all.empty() || !table.empty());

  // The errors of every session, then of the failed ones, through a cap
  // small enough for the input to pass it.
  Options options;
  ErrorGroups allGroups(16); // for the report below
  for (bool failedOnly : {false, true}) {
    options.failed = failedOnly;
    const std::vector<size_t> chosen = selectSessions(summary, options);
    ErrorGroups groups(16);
    ErrorCollector collector(summary, chosen, groups);
    SessionTracker again;
    at = 0;
    const SplitOutcome second = splitter.split(
        [&](char* buffer, size_t room) -> ssize_t {
          const size_t count = std::min({room, chunk, log.size() - at});
          std::memcpy(buffer, log.data() + at, count);
          at += count;
          return static_cast<ssize_t>(count);
        },
        [&](std::string_view line, uint64_t offset, size_t) {
          again.addLine(line, offset);
          collector.take(line, again.lastOwner());
          return true;
        });
    require(second.bytes == size);
    require(groups.size() <= 16);
    std::string errors;
    const TextWriter append = [&errors](std::string_view text) { errors.append(text); };
    writeErrorJsonLines(groups, append);
    require(isUtf8(errors));
    require(static_cast<size_t>(std::count(errors.begin(), errors.end(), '\n')) == groups.size());
    writeErrorTable(groups, chosen.size(), failedOnly, append);
    if (!failedOnly)
      allGroups = groups;
  }

  // Two logs' texts grouped together: the lines of the first half of the
  // input as one log's, the rest as another's, with sessions that the
  // input's bytes number. Each group's sessions are listed per log, whole
  // lines of UTF-8, and the table escapes the logs' names.
  {
    ErrorGroups two(16, 64);
    two.countFiles({"a.log", "b\x1b[2J.log"});
    LogStamp none;
    size_t line = 0;
    for (size_t from = 0, feed; (feed = log.find('\n', from)) != std::string_view::npos;
         from = feed + 1, ++line) {
      two.setSource(from < size / 2 ? 1 : 2, static_cast<int64_t>(line % 3));
      const uint32_t session = static_cast<uint8_t>(log[from == feed ? from : feed - 1]) % 40;
      two.add(line % 2 == 0 ? ErrorKind::Stderr : ErrorKind::Error, log.substr(from, feed - from),
              session, none);
    }
    std::string json, table;
    writeErrorJsonLines(two, [&json](std::string_view text) { json.append(text); });
    require(isUtf8(json));
    require(static_cast<size_t>(std::count(json.begin(), json.end(), '\n')) == two.size());
    writeErrorTable(two, 80, false, [&table](std::string_view text) { table.append(text); });
    require(table.find("\x1b[2J") == std::string::npos);
    for (const ErrorGroup* group : two.sorted()) {
      uint64_t listed = 0, lastKey = 0;
      group->sessions.forEach([&](uint64_t key) {
        require(listed == 0 || key > lastKey);
        require(fileOfKey(key) == 1 || fileOfKey(key) == 2);
        lastKey = key;
        ++listed;
      });
      require(group->sessions.cut() ? listed <= group->sessions.count()
                                    : listed == group->sessions.count());
      require(group->files >= 1 && group->files <= 2);
    }
  }

  // days and the report of every session: a page that is UTF-8, holds no
  // control byte but the line feed and the tab, and no markup but its own.
  DayTally days;
  ReportBuilder report({"fuzz.log"}, [](const LogSummary&, const SessionSummary&, uint32_t,
                                        const TextWriter&) { return false; });
  for (size_t i = 0; i < summary.sessions.size(); ++i) {
    days.take(summary, summary.sessions[i]);
    report.take(summary, i, 0);
  }
  std::string daysOut, page;
  writeDaysJsonLines(days, [&daysOut](std::string_view text) { daysOut.append(text); });
  require(isUtf8(daysOut));
  writeDaysTable(days, [&daysOut](std::string_view text) { daysOut.append(text); });
  report.write(allGroups, [&page](std::string_view text) { page.append(text); });
  require(isUtf8(page) && onlyReportMarkup(page));
  require(std::none_of(page.begin(), page.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t';
  }));

  options.failed = true;
  options.last = 3;
  options.since = parseBound("2025-01-01", true);
  (void)viewOf(summary, options);
  options.certain = true;
  (void)viewOf(summary, options);

  // --follow's reader, replacing the log where the second byte says.
  followGrowingLog(log, chunk, size < 2 ? 0 : data[1] % (size + 1), size > 0 && data[0] & 1);

  // show reads the log again from a file: its first and last sessions,
  // each line of them within the log.
  if (!summary.sessions.empty()) {
    static std::string path;
    if (path.empty()) {
      char name[] = "/tmp/mivo-log-fuzz-XXXXXX";
      const int fd = ::mkstemp(name);
      require(fd >= 0);
      ::close(fd);
      path = name;
      std::atexit([] { ::unlink(path.c_str()); });
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    require(out != nullptr && std::fwrite(data, 1, size, out) == size && std::fclose(out) == 0);
    LogFile file;
    require(!file.open(path));
    const bool english = size > 0 && (data[0] & 0x80) != 0;
    const bool raw = size > 0 && (data[0] & 0x40) != 0;
    for (const SessionSummary* session : {&summary.sessions.front(), &summary.sessions.back()}) {
      size_t shown = 0;
      const bool json = size > 1 && (data[1] & 0x80) != 0;
      const ShowForm form{english && !json, raw && !json, json};
      const std::string failure =
          showSession(file, splitter, summary, *session, form, [&](std::string_view text) {
            shown += text.size();
            if (json)
              require(isUtf8(text) && text.ends_with('\n'));
          });
      require(failure.empty() && shown > 0);
    }
  }
  return 0;
}
