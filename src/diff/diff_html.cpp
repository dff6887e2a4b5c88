/*
 * Builds the HTML page of differences between two packages, reusing the text report's wording.
 * PageCollector receives each difference callback, has TextDiff print it into a memory stream,
 * splits the printed line into what it is about and what it says, and keeps the HTML-escaped
 * result as a row in one of its lists (pieces, addressMap, strings, images, fonts). One shared
 * counter caps how many rows are kept across all lists, and every callback is still passed on to
 * DiffRelay. writeDiffPage then writes the whole page from those rows: head, names, summary, one
 * table per kind, image sections with PNG panels inlined as base64, and notes for what was left
 * out.
 */
#include "diff/diff_html.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "diff/diff_text.h"
#include "io/capped_list.h"
#include "io/escaped_text.h"
#include "io/utf8.h"

namespace kelbo {

namespace {

// What the text report says about one difference, its lines as they are printed.
template <typename Call>
std::string reportText(Call call) {
  // open_memstream gives a FILE whose buffer grows as TextDiff writes. data and size are read only
  // after fclose flushes them, and the buffer is then freed. If the stream cannot be opened, the
  // result is empty and aboutAndSaid turns it into two empty cells.
  char* data = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  if (stream == nullptr) {
    return {};
  }
  TextDiff text(stream);
  call(text);
  std::fclose(stream);
  std::string lines(data, size);
  std::free(data);
  return lines;
}

// A line of the text report split into what it is about ("fw_all.bin") and what it says.
std::pair<std::string, std::string> aboutAndSaid(std::string_view line) {
  // Strips every trailing newline, so a report line ending in "\n" gives no stray line break in a
  // cell.
  while (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  // Splits at the first ": ", for example "fw_all.bin: moved" gives "fw_all.bin" and "moved". A
  // line with no ": " goes entirely into the second cell.
  const size_t colon = line.find(": ");
  if (colon == std::string_view::npos) {
    return {"", escapeHtml(line)};
  }
  return {escapeHtml(line.substr(0, colon)), escapeHtml(line.substr(colon + 2))};
}

// The first line of a text, without its line end.
std::string_view firstLine(std::string_view text) {
  // find returns npos when there is no newline, and substr(0, npos) then keeps the whole text.
  return text.substr(0, text.find('\n'));
}

// The length of the valid UTF-8 character at the front of `bytes`, 0 when its first byte
// begins none.
size_t utf8Length(std::span<const uint8_t> bytes) {
  // Needs a non-empty span. The length is chosen by the lead byte: below 0x80 gives 1, below 0xE0
  // gives 2, below 0xF0 gives 3, and anything else gives 4. A stray continuation byte 0x80–0xBF
  // falls into the 2-byte class and is left for validation to reject.
  const uint8_t lead = bytes[0];
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  const std::span<const uint8_t> candidate = bytes.first(std::min(length, bytes.size()));
  return firstInvalidUtf8(candidate) == candidate.size() ? length : 0;
}

// Gives four characters such as "\x7F"; the buffer of 8 also has room for the terminator.
std::string byteForm(uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

// Escaped characters are wrapped in a span of class "byte", which kStyle shows bold and orange.
std::string renderCharacters(std::span<const PageCharacter> characters) {
  std::string html;
  for (const PageCharacter& c : characters) {
    if (c.escaped) {
      html += "<span class=\"byte\">" + escapeHtml(c.text) + "</span>";
    } else {
      html += escapeHtml(c.text);
    }
  }
  return html;
}

// A name that may hold any bytes (a package's path), as UTF-8 HTML: bytes that are no part of a
// UTF-8 character as \xHH.
std::vector<PageCharacter> nameCharacters(const std::string& name) {
  // pageCharacters drops one trailing zero byte, so a name ending in a zero byte loses it.
  return pageCharacters({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
}
std::string nameHtml(const std::string& name) {
  return renderCharacters(nameCharacters(name));
}
// The same for the title, which holds text only.
std::string titleHtml(const std::string& name) {
  // A title cannot hold markup, so escaped characters join as their plain \xHH text without the
  // span.
  std::string text;
  for (const PageCharacter& c : nameCharacters(name)) {
    text += c.text;
  }
  return escapeHtml(text);
}

bool sameCharacter(const PageCharacter& a, const PageCharacter& b) {
  // The escaped flag is compared too, so a literal "\x7F" typed in a string differs from the
  // escaped byte 0x7F.
  return a.escaped == b.escaped && a.text == b.text;
}

// A string's bytes as the page keeps them: the first kShownPageStringBytes, and the text
// report's "... (N more bytes)" for the rest.
struct ShownString {
  std::vector<uint8_t> bytes;
  std::string rest;
};

ShownString shown(std::span<const uint8_t> bytes) {
  ShownString s;
  // Only the first kShownPageStringBytes bytes are kept for marking. The rest becomes the count
  // note, except when the rest is just one zero byte, the string's terminator.
  const size_t kept = std::min(bytes.size(), kShownPageStringBytes);
  // The cast to long is for iterator arithmetic, which takes a signed difference.
  s.bytes.assign(bytes.begin(), bytes.begin() + static_cast<long>(kept));
  const std::span<const uint8_t> rest = bytes.subspan(kept);
  if (!rest.empty() && !(rest.size() == 1 && rest[0] == 0)) {
    // Room 0 makes stringText give only the count of bytes left, not any of their text.
    s.rest = stringText(rest, 0);  // with no room, only the count of the bytes left
  }
  return s;
}

// A table of `rows` under `heads`; the cells of the columns from `textFrom` on hold a string's
// text, shown monospaced with its spaces kept.
std::string tableHtml(const std::vector<std::string>& heads,
                      const std::vector<PageCollector::Row>& rows, size_t textFrom = SIZE_MAX) {
  // With no rows, a "No differences." paragraph stands in place of the table. Heads and cells are
  // inserted as they are, so callers pass HTML already escaped.
  if (rows.empty()) {
    return "<p class=\"none\">No differences.</p>\n";
  }
  std::string html = "<table>\n<thead><tr>";
  for (const std::string& head : heads) {
    html += "<th scope=\"col\">" + head + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const PageCollector::Row& row : rows) {
    html += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      // The strings table passes textFrom 2, so its Old and New cells get class "text" (monospace,
      // spaces kept). The default SIZE_MAX marks no column.
      html += (i >= textFrom ? "<td class=\"text\">" : "<td>") + row[i] + "</td>";
    }
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Each 3 bytes become 4 digits, rounded up; for example 4 bytes reserve 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const uint32_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    // Missing bytes count as zero, and their digits become '='. For example the single byte 0x4D
    // gives group 0x4D0000, digits 19 and 16, and so "TQ==".
    const uint32_t group = b0 << 16 | b1 << 8 | b2;
    text += kDigits[group >> 18 & 63];
    text += kDigits[group >> 12 & 63];
    text += i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
  }
  return text;
}

// Inline style, which the page's Content-Security-Policy admits through 'unsafe-inline'.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff}"
    "table{border-collapse:collapse;margin:.5em 0}"
    "th,td{border:1px solid #bbb;padding:.2em .5em;text-align:left;vertical-align:top}"
    "th{background:#e8ecf4}"
    "td.text{font-family:monospace;white-space:pre-wrap;word-break:break-all}"
    "del{background:#f8c8c8;text-decoration:none}"
    "ins{background:#c8f0c8;text-decoration:none}"
    ".byte{color:#a05000;font-weight:bold}"
    "figure{display:inline-block;margin:0 1em .5em 0;text-align:center}"
    "figure img{image-rendering:pixelated;display:block}"
    ".more{font-style:italic}";

// The three labels of an image's panels, in the sheet's order.
constexpr const char* kPanelLabels[] = {"old", "new", "changed pixels"};

}  // namespace

// Replaces the five characters that could end an element's text or a double-quoted attribute (such
// as alt). All other bytes pass through unchanged.
std::string escapeHtml(std::string_view text) {
  std::string html;
  html.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

std::vector<PageCharacter> pageCharacters(std::span<const uint8_t> bytes) {
  // One trailing zero byte is dropped as the string's terminator; any zero bytes before it are
  // shown as escapes.
  if (!bytes.empty() && bytes.back() == 0) {
    bytes = bytes.first(bytes.size() - 1);
  }
  const auto& escapes = textEscapes();
  std::vector<PageCharacter> characters;
  for (size_t at = 0; at < bytes.size();) {
    const uint8_t byte = bytes[at];
    // Control bytes take the text report's own escape form from textEscapes, so page and report
    // spell them alike.
    if (byte < 0x20) {
      characters.push_back({std::string(escapes[byte].text, escapes[byte].size), true});
      ++at;
    } else if (byte == 0x7F) {
      characters.push_back({byteForm(byte), true});
      ++at;
    } else if (const size_t length = utf8Length(bytes.subspan(at)); length > 0) {
      characters.push_back({std::string(bytes.begin() + static_cast<long>(at),
                                        bytes.begin() + static_cast<long>(at + length)),
                            false});
      at += length;
    } else {
      characters.push_back({byteForm(byte), true});
      ++at;
    }
  }
  return characters;
}

std::pair<std::string, std::string> markedStrings(std::span<const uint8_t> old,
                                                  std::span<const uint8_t> now) {
  const std::vector<PageCharacter> a = pageCharacters(old);
  const std::vector<PageCharacter> b = pageCharacters(now);
  // Finds the longest common prefix and then the longest common suffix of characters, and marks
  // only the middle of each side. For example "abc" against "axc" gives front 1 and back 1, so "b"
  // goes in del and "x" in ins.
  size_t front = 0;
  while (front < a.size() && front < b.size() && sameCharacter(a[front], b[front])) {
    ++front;
  }
  size_t back = 0;
  // The bounds subtract front so that prefix and suffix never overlap. For "Datei" against
  // "Dateien", front is 5 and back stays 0, so only "en" is marked, on the new side.
  while (back < a.size() - front && back < b.size() - front &&
         sameCharacter(a[a.size() - 1 - back], b[b.size() - 1 - back])) {
    ++back;
  }
  const auto side = [&](const std::vector<PageCharacter>& s, const char* tag) {
    const std::span<const PageCharacter> all(s);
    std::string html = renderCharacters(all.first(front));
    const std::span<const PageCharacter> middle = all.subspan(front, s.size() - front - back);
    // An empty middle gets no del or ins tag at all, so a side with nothing removed shows no empty
    // mark.
    if (!middle.empty()) {
      html += std::string("<") + tag + ">" + renderCharacters(middle) + "</" + tag + ">";
    }
    return html + renderCharacters(all.last(back));
  };
  return {side(a, "del"), side(b, "ins")};
}

bool PageCollector::room() {
  // One counter serves every kind of difference. The first kShownPageDifferences calls, in call
  // order, get a row, and later calls only raise notShown.
  if (shown_ < kShownPageDifferences) {
    ++shown_;
    return true;
  }
  ++notShown;
  return false;
}

void PageCollector::packageSize(int64_t old, int64_t now) {
  // Each callback follows the same pattern: a row only if room() allows, then always forwarding to
  // DiffRelay, so the relay sees every difference whatever the cap.
  if (room()) {
    const auto [about, said] =
        aboutAndSaid(reportText([&](TextDiff& t) { t.packageSize(old, now); }));
    pieces.push_back({about, said});
  }
  DiffRelay::packageSize(old, now);
}

void PageCollector::pieceAdded(const Piece& now) {
  if (room()) {
    const auto [about, said] = aboutAndSaid(reportText([&](TextDiff& t) { t.pieceAdded(now); }));
    pieces.push_back({about, said});
  }
  DiffRelay::pieceAdded(now);
}

void PageCollector::pieceRemoved(const Piece& old) {
  if (room()) {
    const auto [about, said] = aboutAndSaid(reportText([&](TextDiff& t) { t.pieceRemoved(old); }));
    pieces.push_back({about, said});
  }
  DiffRelay::pieceRemoved(old);
}

void PageCollector::pieceMoved(const Piece& old, const Piece& now) {
  if (room()) {
    const auto [about, said] =
        aboutAndSaid(reportText([&](TextDiff& t) { t.pieceMoved(old, now); }));
    pieces.push_back({about, said});
  }
  DiffRelay::pieceMoved(old, now);
}

void PageCollector::pieceResized(const Piece& old, const Piece& now) {
  if (room()) {
    const auto [about, said] =
        aboutAndSaid(reportText([&](TextDiff& t) { t.pieceResized(old, now); }));
    pieces.push_back({about, said});
  }
  DiffRelay::pieceResized(old, now);
}

void PageCollector::pieceContent(const Piece& now, uint64_t count, uint64_t first) {
  if (room()) {
    const auto [about, said] =
        aboutAndSaid(reportText([&](TextDiff& t) { t.pieceContent(now, count, first); }));
    pieces.push_back({about, said});
  }
  DiffRelay::pieceContent(now, count, first);
}

void PageCollector::checksumByte(const Piece& old, const Piece& now) {
  if (room()) {
    const auto [about, said] =
        aboutAndSaid(reportText([&](TextDiff& t) { t.checksumByte(old, now); }));
    pieces.push_back({about, said});
  }
  DiffRelay::checksumByte(old, now);
}

void PageCollector::addressMapValue(const ValueChange& change) {
  if (room()) {
    const auto side = [](const std::optional<int64_t>& value) {
      // A value that is absent on one side gives an empty cell, and values are shown in hex.
      return value ? hex(*value) : std::string();
    };
    addressMap.push_back({escapeHtml(change.name), side(change.old), side(change.now)});
  }
  DiffRelay::addressMapValue(change);
}

void PageCollector::languageAdded(const Piece& now, int64_t count) {
  if (room()) {
    const auto [about, said] =
        aboutAndSaid(reportText([&](TextDiff& t) { t.languageAdded(now, count); }));
    strings.push_back({about, said, "", ""});
  }
  DiffRelay::languageAdded(now, count);
}

void PageCollector::languageRemoved(const Piece& old, int64_t count) {
  if (room()) {
    const auto [about, said] =
        aboutAndSaid(reportText([&](TextDiff& t) { t.languageRemoved(old, count); }));
    strings.push_back({about, said, "", ""});
  }
  DiffRelay::languageRemoved(old, count);
}

void PageCollector::string(const Piece& language, StringChange change,
                           const std::optional<DiffString>& old,
                           const std::optional<DiffString>& now) {
  if (room()) {
    // The first of the text report's lines: which string, and how it changed.
    const std::string lines =
        reportText([&](TextDiff& t) { t.string(language, change, old, now); });
    // Only the report's first line is used here, because the strings themselves fill the Old and
    // New columns.
    const auto [about, said] = aboutAndSaid(firstLine(lines));
    const ShownString a = old ? shown(old->bytes) : ShownString{};
    const ShownString b = now ? shown(now->bytes) : ShownString{};
    // Marking works only on the kept prefixes. The count note is appended after the marks, outside
    // del and ins.
    auto [oldHtml, newHtml] = markedStrings(a.bytes, b.bytes);
    oldHtml += escapeHtml(a.rest);
    newHtml += escapeHtml(b.rest);
    // A side with no string gets an empty cell rather than the markup of an empty string.
    strings.push_back({about, said, old ? oldHtml : "", now ? newHtml : ""});
  }
  DiffRelay::string(language, change, old, now);
}

void PageCollector::image(const ImageChange& change) {
  if (room()) {
    const std::string lines = reportText([&](TextDiff& t) { t.image(change); });
    std::string said;
    // Every line of the image's report is kept and joined with "; ", but only its said part; the
    // piece name becomes the section heading instead. The min clamps npos on the last line.
    for (size_t at = 0; at < lines.size();) {
      const size_t end = std::min(lines.find('\n', at), lines.size());
      said += (said.empty() ? "" : "; ") +
              aboutAndSaid(std::string_view(lines).substr(at, end - at)).second;
      at = end + 1;
    }
    images.push_back({change, said});
  }
  DiffRelay::image(change);
}

void PageCollector::fontAdded(const Piece& now) {
  if (room()) {
    const auto [about, said] = aboutAndSaid(reportText([&](TextDiff& t) { t.fontAdded(now); }));
    fonts.push_back({about, said, "", ""});
  }
  DiffRelay::fontAdded(now);
}

void PageCollector::fontRemoved(const Piece& old) {
  if (room()) {
    const auto [about, said] = aboutAndSaid(reportText([&](TextDiff& t) { t.fontRemoved(old); }));
    fonts.push_back({about, said, "", ""});
  }
  DiffRelay::fontRemoved(old);
}

void PageCollector::fontField(const Piece& font, const ValueChange& change) {
  if (room()) {
    const auto side = [](const std::optional<int64_t>& value) {
      // Font field values are shown in decimal, unlike the address map's hex.
      return value ? std::to_string(*value) : std::string();
    };
    fonts.push_back(
        {escapeHtml(font.name), escapeHtml(change.name), side(change.old), side(change.now)});
  }
  DiffRelay::fontField(font, change);
}

bool writeDiffPage(OutputFile& out, const PageCollector& page, const DiffSide& old,
                   const DiffSide& now, const DiffCounts& counts, const std::string& oldName,
                   const std::string& newName, std::string& error) {
  // Writes the page in order straight to out. A failed PNG returns false with error as panelPng
  // set it, and by then the page is already partly written.
  const auto put = [&out](const std::string& html) { out.write(html.data(), html.size()); };
  const std::string title = "kelbo-diff " + oldName + " " + newName;
  // The policy lets the page load nothing but data: images and its inline style.
  put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
      "style-src 'unsafe-inline'\">\n<title>" +
      titleHtml(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n");
  put("<h1>What changed</h1>\n<table>\n<tr><th scope=\"row\">A (old)</th><td>" + nameHtml(oldName) +
      "</td></tr>\n<tr><th scope=\"row\">B (new)</th><td>" + nameHtml(newName) +
      "</td></tr>\n</table>\n");

  put("<h2 id=\"summary\">Summary</h2>\n<p>" + escapeHtml(diffSummary(counts)) + "</p>\n");
  // These counts are the totals from counts, so they include differences that got no row.
  put(tableHtml({"Part", "Differences"}, {{"Pieces", std::to_string(counts.pieces)},
                                          {"Address map", std::to_string(counts.addressMap)},
                                          {"Languages", std::to_string(counts.languages)},
                                          {"Strings", std::to_string(counts.strings)},
                                          {"Images", std::to_string(counts.images)},
                                          {"Fonts", std::to_string(counts.fonts)},
                                          {"All", std::to_string(counts.total())}}));

  put("<h2 id=\"pieces\">Pieces</h2>\n" + tableHtml({"Piece", "Change"}, page.pieces));
  put("<h2 id=\"address-map\">Address map</h2>\n" +
      tableHtml({"Value", "Old", "New"}, page.addressMap));
  put("<h2 id=\"strings\">Strings</h2>\n" +
      tableHtml({"Language", "Change", "Old", "New"}, page.strings, 2));

  put("<h2 id=\"images\">Images</h2>\n");
  if (page.images.empty()) {
    put("<p class=\"none\">No differences.</p>\n");
  }
  uint64_t pictureBytes = 0;
  size_t drawn = 0;
  // All panels of a row are encoded before the budget check. The first row whose PNG bytes
  // (counted before base64) would push the total past kShownPictureBytes stops drawing, and it and
  // every later row go into the "more" note.
  for (const PageCollector::ImageRow& row : page.images) {
    const SheetRowShape shape = diffRowShape(row.change);
    const uint32_t scale = sheetScale(shape);
    const std::vector<SheetPanel> panels = diffPanels(old, now, row.change);
    std::vector<std::vector<uint8_t>> pngs;
    uint64_t bytes = 0;
    for (const SheetPanel& panel : panels) {
      pngs.emplace_back();
      // A panel with zero width or height gets no PNG and is shown as "no picture".
      if (panel.width > 0 && panel.height > 0) {
        pngs.back() = panelPng(panel, scale, error);
        if (pngs.back().empty()) {
          return false;
        }
        bytes += pngs.back().size();
      }
    }
    if (pictureBytes + bytes > kShownPictureBytes) {
      break;
    }
    pictureBytes += bytes;
    ++drawn;
    // A removed image has only an old piece, so its name comes from there.
    const Piece& piece = row.change.now ? *row.change.now : *row.change.old;
    put("<section class=\"image\">\n<h3>" + escapeHtml(piece.name) + "</h3>\n<p>" + row.text +
        "</p>\n");
    for (size_t i = 0; i < pngs.size(); ++i) {
      put(std::string("<figure>"));
      if (pngs[i].empty()) {
        put("<div class=\"none\">no picture</div>");
      } else {
        put("<img alt=\"" + escapeHtml(piece.name) + ", " + kPanelLabels[i] +
            "\" src=\"data:image/png;base64,");
        put(base64(pngs[i]));
        put("\">");
      }
      put(std::string("<figcaption>") + kPanelLabels[i] + "</figcaption></figure>\n");
    }
    put("</section>\n");
  }
  // Counts the image rows skipped by the picture budget, with drawn passed as the number shown.
  if (drawn < page.images.size()) {
    put("<p class=\"more\">" +
        escapeHtml(moreFollow(page.images.size() - drawn, "image", "images", drawn)) + "</p>\n");
  }

  put("<h2 id=\"fonts\">Fonts</h2>\n" + tableHtml({"Font", "Field", "Old", "New"}, page.fonts));
  // notShown covers every kind of difference beyond the shared row cap, not images alone.
  if (page.notShown > 0) {
    put("<p class=\"more\">" +
        escapeHtml(moreFollow(page.notShown, "difference", "differences", kShownPageDifferences)) +
        "</p>\n");
  }
  put("</body>\n</html>\n");
  return true;
}

}  // namespace kelbo
