// A package's layout: everything kelbo prints and writes for it, step by step, as discovery
// finds it. Discovery reads the package and reports each step, in order, to a LayoutSink; it
// writes nothing and prints nothing. kelbo's writer is one sink (it prints the messages and
// writes the pieces as they come), a collected Layout value another (for kelbo-pack, the
// listings and the tests).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "io/extract_kind.h"
#include "package/segment_record.h"
#include "resources/font_header.h"
#include "resources/image_descriptor.h"

namespace kelbo {

// The GAP column of every line of extract.log.
inline constexpr int kGap = 255;

// What a RAW piece holds for each byte past the end of the package.
inline constexpr uint8_t kPastEnd = 0xFF;

// The one piece whose final byte is corrected when its bytes do not add up to 0.
inline constexpr const char* kFirmwareImageName = "fw_all.bin";

// Printf-style output name with a counter: "lang_%03d.txt" and 7 give "lang_007.txt".
std::string numberedName(const char* pattern, int number);

// A file beside a piece's (a picture, a PO file), of the same name with another extension:
// "lang_002.txt" and ".po" give "lang_002.po"; a path keeps its folder.
std::string sideFileName(std::string_view pieceName, std::string_view extension);

// fw_all.bin's final byte: the one the package holds (FF past its end) and the one that makes
// the image's bytes add up to 0 modulo 256, which the file gets.
struct ChecksumByte {
  uint8_t stored = 0;
  uint8_t corrected = 0;
  bool operator==(const ChecksumByte&) const = default;
};

// A language: the entry of the string reference table whose word ends its string segment.
struct LanguageDetail {
  int32_t tableOffset = 0;  // package offset of the entry
  uint32_t tableWord = 0;   // the firmware address it holds: where the next segment begins
  bool operator==(const LanguageDetail&) const = default;
};

// An image: the table entry that leads to it, its descriptor and how it is written.
struct ImageDetail {
  int32_t tableOffset = 0;       // package offset of the image reference table's entry
  int32_t descriptorOffset = 0;  // package offset of the ImageDescriptor
  ImageDescriptor descriptor;
  // The ILBM writer takes the image (pixel data of at most 16 KiB, depth 30 or less); when it
  // does not, the file is created and left empty.
  bool converted = false;
  // The writer prints "Q" after the file: the BODY holds fewer bytes than it declares.
  bool shortBody = false;
  bool operator==(const ImageDetail&) const = default;
};

// A font: its header, read in the layout its first byte selects. The header's offset is the
// piece's offset.
struct FontDetail {
  bool oldLayout = false;
  FontHeader header;
  bool operator==(const FontDetail&) const = default;
};

using PieceDetail = std::variant<std::monostate, LanguageDetail, ImageDetail, FontDetail>;

// One piece: a file of its own and a line of extract.log.
struct Piece {
  std::string name;
  ExtractKind kind = ExtractKind::RAW;
  int32_t pos = 0;
  int32_t count = 0;
  // Where positioning fails: pos + count or pos when either is negative. A run that creates
  // the piece's file ends there with status 2 ("fseek Error at pos %lXh"); a run that cannot
  // create it goes on.
  std::optional<int32_t> seekFailure;
  std::optional<ChecksumByte> checksum;  // fw_all.bin only
  PieceDetail detail;
  bool operator==(const Piece&) const = default;

  // A piece of `count` bytes at `pos`, with where its positioning fails.
  static Piece at(std::string name, ExtractKind kind, int32_t pos, int32_t count);

  // The bytes a RAW piece's file holds, from `pos` on: max(count, 1), since a count of 0 or
  // less still writes the byte at `pos`.
  int64_t rawBytes() const { return count > 1 ? count : 1; }
  // The package offset of a RAW piece's last byte (fw_all.bin's checksum byte).
  int64_t lastByteOffset() const { return int64_t{pos} + rawBytes() - 1; }
  // fw_all.bin: the one piece with a checksum byte.
  bool isFirmwareImage() const { return checksum.has_value(); }
};

// A line of standard output that discovery decides, exactly as printed (with its line end, if
// it has one).
struct Message {
  std::string text;
  bool operator==(const Message&) const = default;

  // The text as printf formats it.
  [[gnu::format(printf, 1, 2)]] static Message printf(const char* format, ...);
  // `text` and a line end.
  static Message line(std::string_view text) { return Message{std::string(text) + "\n"}; }
};

// A candidate of the font scan: "Found: %08lXh\n" with its offset. Kept apart from the other
// messages because a package can hold millions of them.
struct FontCandidate {
  int32_t offset = 0;
  bool operator==(const FontCandidate&) const = default;
};

using LayoutStep = std::variant<Message, FontCandidate, Piece>;

// Font candidates that follow one another with no other step between them, as a collected
// layout keeps them: their offsets alone, 4 bytes each, however many a package holds.
struct FontCandidates {
  std::vector<int32_t> offsets;
  bool operator==(const FontCandidates&) const = default;
};

// A step as a collected layout keeps it.
using LayoutEntry = std::variant<Message, FontCandidates, Piece>;

// The package header as discovery read it.
struct PackageFacts {
  int64_t size = 0;
  std::string magic;  // the first four bytes (fewer in a shorter package)
  std::optional<SegmentRecord> firstRecord;
  std::optional<SegmentRecord> secondRecord;  // when the first record passed its test
  std::optional<int32_t> fwStart;             // when both records passed
  bool operator==(const PackageFacts&) const = default;
};

// The address map's values; each is absent where the run does not define it.
struct AddressMapValues {
  int32_t refStart = 0;
  int32_t strSegAddr = 0;
  std::optional<int32_t> strSegOffset;
  std::optional<int32_t> fwOffset;
  std::optional<int32_t> addrDelta;
  std::optional<int32_t> strRefOffset;
  bool operator==(const AddressMapValues&) const = default;
};

// Receives the layout step by step, in the order of the run. Each call returns false to end
// discovery there (kelbo's writer does after a failed positioning).
class LayoutSink {
 public:
  virtual ~LayoutSink() = default;
  virtual bool step(const LayoutStep& step) = 0;
  // Font candidates that follow one another with no other step between them: the same as a
  // step for each, which is what a sink that keeps no faster way gets.
  virtual bool candidates(std::span<const int32_t> offsets);
  // False for a sink that has no use for the candidates: discovery hands it none (it still
  // walks them, since the fonts are found among them).
  virtual bool wantsCandidates() const { return true; }
  // A piece whose place and size are known before its step: the firmware image, whose
  // checksum byte takes a pass over the image first. Its step follows before any other, with
  // the same name, offset and count; meanwhile a sink may begin on the piece's bytes.
  virtual void placed(const Piece& piece) { (void)piece; }
  // Once the header has been read, before the first piece.
  virtual void package(const PackageFacts& facts) { (void)facts; }
  // Once the address map is known, before the languages.
  virtual void addressMap(const AddressMapValues& values) { (void)values; }
};

// The whole layout as one value.
struct Layout {
  PackageFacts package;
  std::optional<AddressMapValues> addressMap;  // absent when the header rejected the package
  // The steps in order; candidates that follow one another are one entry.
  std::vector<LayoutEntry> steps;
  // Appends a step: a candidate joins the candidates before it.
  void add(const LayoutStep& step);
  void addCandidates(std::span<const int32_t> offsets);
  // The header check failed ("Invalid magic", "Size's Mismatch"): the run ends after it.
  bool rejected() const { return !package.fwStart.has_value(); }
  // Why: the last message of a rejected package's layout, without its line end.
  std::string rejection() const;
  bool operator==(const Layout&) const = default;
};

// The pieces that a run able to create every file writes, in order: all of them, up to and
// including the first whose positioning fails (status 2 there).
std::vector<Piece> writtenPieces(const Layout& layout);

// What a collected layout keeps. A reader of the pieces alone (the check of a package that
// kelbo-pack built, --list) keeps the pieces and the messages of the header's check (a rejected
// package's reason), not the font candidates and the messages of the scans: a package can hold
// millions of candidates, and a font's messages for each of thousands that pass the layout test.
enum class Keep { Everything, Pieces };

// Reports every step to two sinks: the first leads (discovery stops when it asks to), the second
// follows it up to there.
class SinkPair : public LayoutSink {
 public:
  SinkPair(LayoutSink& first, LayoutSink& second) : first_(first), second_(second) {}
  bool step(const LayoutStep& step) override {
    second_.step(step);
    return first_.step(step);
  }
  bool candidates(std::span<const int32_t> offsets) override {
    second_.candidates(offsets);
    return first_.candidates(offsets);
  }
  bool wantsCandidates() const override {
    return first_.wantsCandidates() || second_.wantsCandidates();
  }
  void placed(const Piece& piece) override {
    first_.placed(piece);
    second_.placed(piece);
  }
  void package(const PackageFacts& facts) override {
    first_.package(facts);
    second_.package(facts);
  }
  void addressMap(const AddressMapValues& values) override {
    first_.addressMap(values);
    second_.addressMap(values);
  }

 private:
  LayoutSink& first_;
  LayoutSink& second_;
};

// Reports a collected layout to `sink` as discovery reported it: the package facts, the address
// map, then the steps, until a call returns false.
void replayLayout(const Layout& layout, LayoutSink& sink);

// A sink that keeps every step, or the pieces.
class LayoutCollector : public LayoutSink {
 public:
  explicit LayoutCollector(Keep keep = Keep::Everything) : keep_(keep) {}
  bool step(const LayoutStep& step) override;
  bool candidates(std::span<const int32_t> offsets) override;
  bool wantsCandidates() const override { return keep_ == Keep::Everything; }
  void package(const PackageFacts& facts) override { layout.package = facts; }
  void addressMap(const AddressMapValues& values) override { layout.addressMap = values; }
  Layout layout;

 private:
  Keep keep_;
};

}  // namespace kelbo
