#include "launcher_message.h"

#include "log_format.h"
#include "log_format_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace mivolog {

namespace lf = logformat;

namespace {

// The first four bytes of `text` as a number, to tell most formats apart
// with one comparison; texts shorter than that give 0.
constexpr uint32_t leadOf(std::string_view text) {
  if (text.size() < 4)
    return 0;
  uint32_t lead = 0;
  for (size_t i = 0; i < 4; ++i)
    lead |= uint32_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return lead;
}

// The one placeholder of `format` (its verb), or '\0' when it has none,
// more than one, or a %%.
constexpr char onlyPlaceholder(std::string_view format) {
  char verb = '\0';
  for (size_t at = 0; at + 1 < format.size(); ++at) {
    if (format[at] != '%')
      continue;
    if (!isPlaceholderVerb(format[at + 1]) || verb != '\0')
      return '\0';
    verb = format[++at];
  }
  return verb;
}

struct MessageForm {
  std::string_view format;
  Message message;
  std::string_view head = formatHead(format); // to pass over most formats at once
  bool fixed = head.size() == format.size();  // no placeholder: equal or not
  uint32_t lead = leadOf(head);
  char verb = onlyPlaceholder(format); // one placeholder: head, argument, tail
  std::string_view tail = formatTail(format);
};

// Whether `body`, which starts with the form's head, is its format filled;
// its one argument, when it has only one, into `argument`. A format of one
// placeholder is matched without the general matcher: a text of any kind
// matches when the tail follows, a %d when its digits do.
bool matchesForm(const MessageForm& form, std::string_view body, std::string_view& argument) {
  if (form.verb == '\0')
    return matchesFormat(form.format, body);
  const std::string_view rest = body.substr(form.head.size());
  if (form.verb != 'd') {
    if (rest.size() < form.tail.size() || !rest.ends_with(form.tail))
      return false;
    argument = rest.substr(0, rest.size() - form.tail.size());
    return true;
  }
  size_t digits = !rest.empty() && rest.front() == '-' ? 1 : 0;
  const size_t first = digits;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
    ++digits;
  if (digits == first || rest.substr(digits) != form.tail)
    return false;
  argument = rest.substr(0, digits);
  return true;
}

// Fixed messages first: a format with arguments matches more texts.
constexpr std::array kMessages = {
    MessageForm{lf::kLauncherStarted, Message::Started},
    MessageForm{lf::kFilesChecked, Message::FilesChecked},
    MessageForm{lf::kMonitoringStarted, Message::MonitoringStarted},
    MessageForm{lf::kMonitoringDone, Message::MonitoringDone},
    MessageForm{lf::kLauncherDone, Message::LauncherDone},
    MessageForm{lf::kChildStarted, Message::ChildStarted},
    MessageForm{lf::kChildEnded, Message::ChildEnded},
    MessageForm{lf::kLaunchCommand, Message::LaunchCommand},
    MessageForm{lf::kBinaryDirectory, Message::BinaryDirectory},
    MessageForm{lf::kStdoutScanError, Message::ScanError},
    MessageForm{lf::kStderrScanError, Message::ScanError},
    MessageForm{lf::kWaitFailed, Message::WaitFailed},
    MessageForm{lf::kLogSaved, Message::LogSaved},
    MessageForm{lf::kErrorRecord, Message::Error},
    MessageForm{lf::kStdoutPipeFailed, Message::FatalRecord},
    MessageForm{lf::kStderrPipeFailed, Message::FatalRecord},
    MessageForm{lf::kBuffersFailed, Message::FatalRecord},
};

} // namespace

void classifyMessage(LogLine& line) {
  uint32_t lead = 0;
  if (std::endian::native == std::endian::little && line.body.size() >= 4)
    std::memcpy(&lead, line.body.data(), 4); // as leadOf() reads it
  else
    lead = leadOf(line.body);
  for (const MessageForm& form : kMessages) {
    if ((form.lead != 0 && form.lead != lead) || !line.body.starts_with(form.head))
      continue;
    std::string_view argument;
    if (form.fixed ? line.body == form.format : matchesForm(form, line.body, argument)) {
      line.message = form.message;
      line.argument = argument;
      if (form.message == Message::ChildEnded || form.message == Message::ChildStarted) {
        const std::optional<int64_t> number = parseInteger(argument);
        line.hasNumber = number.has_value();
        line.number = number.value_or(0);
      }
      return;
    }
  }
}

} // namespace mivolog
