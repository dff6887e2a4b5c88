/*
 * Turns discovery's findings into layout values: it feeds candidates to a sink one by one, builds
 * output names, places pieces and records where their positioning fails, picks out the pieces a
 * writing run emits, recovers a rejected package's reason and formats messages. Only
 * `writtenPieces` and `Layout::rejection` read a collected layout; the others make its parts.
 */
#include "package/layout.h"

#include <cstdarg>
#include <cstdio>

#include "io/wrap32.h"

namespace kelbo {

bool LayoutSink::candidates(std::span<const int32_t> offsets) {
  // Stops at the first step that returns false, so the offsets after it are never reported.
  for (const int32_t offset : offsets) {
    if (!step(FontCandidate{offset})) {
      return false;
    }
  }
  return true;
}

std::string numberedName(const char* pattern, int number) {
  char name[64];
  // A name longer than 63 characters is cut short.
  std::snprintf(name, sizeof name, pattern, number);
  return name;
}

std::string sideFileName(std::string_view pieceName, std::string_view extension) {
  const size_t slash = pieceName.rfind('/');
  const size_t dot = pieceName.rfind('.');
  // A dot counts only after the last slash: "out.d/font" and ".png" give "out.d/font.png", not
  // "out.png".
  const size_t end =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
          ? dot
          : pieceName.size();
  return std::string(pieceName.substr(0, end)) + std::string(extension);
}

Piece Piece::at(std::string name, ExtractKind kind, int32_t pos, int32_t count) {
  Piece piece;
  piece.name = std::move(name);
  piece.kind = kind;
  piece.pos = pos;
  piece.count = count;
  // The end of the range is positioned first, then its start: a negative one fails.
  const int32_t end = add32(pos, count);
  // When both are negative the end is reported: pos -5 and count 2 give -3.
  if (end < 0) {
    piece.seekFailure = end;
  } else if (pos < 0) {
    piece.seekFailure = pos;
  }
  return piece;
}

std::vector<Piece> writtenPieces(const Layout& layout) {
  std::vector<Piece> pieces;
  for (const LayoutEntry& step : layout.steps) {
    if (const auto* piece = std::get_if<Piece>(&step)) {
      pieces.push_back(*piece);
      // The failing piece is kept before the stop, since its file is created before positioning
      // fails.
      if (piece->seekFailure) {
        break;
      }
    }
  }
  return pieces;
}

std::string Layout::rejection() const {
  // From the back, so the message that ended the run is the one found.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (const auto* message = std::get_if<Message>(&*it)) {
      std::string text = message->text;
      // Strips any mix of trailing "\r" and "\n".
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
      }
      return text;
    }
  }
  return "";
}

Message Message::printf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return Message{std::string(text, length > 0 ? static_cast<size_t>(length) : 0)};
}

}  // namespace kelbo
