#include "html_text.h"

#include "text_escape.h"

namespace mivolog {

void appendHtml(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out.push_back(c);
    }
  }
}

void appendLogText(std::string& out, std::string_view text) {
  appendHtml(out, terminalLine(text));
}

} // namespace mivolog
