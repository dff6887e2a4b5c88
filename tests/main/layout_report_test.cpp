// The layout as --list and --json show it, from layouts built by hand: the run that a layout
// stands for (messages, pieces, status), the listing's text and the JSON document, which a
// real validator checks against docs/layout.schema.json.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "main/layout_json.h"
#include "main/layout_listing.h"
#include "main/run_outcome.h"
#include "support/filter_program.h"
#include "support/package_bytes.h"
#include "support/run_kelbo.h"
#include "support/sample_layouts.h"
#include "support/scratch_dir.h"

namespace kelbo {
namespace {

using test::packageBytesOf;
using Strings = std::vector<std::string>;

// Parses the text that layoutJson returns, so the tests compare structured values rather than
// formatting, and a document that is not valid JSON throws from parse and fails the test.
Json layoutDocument(const Layout& layout, const PackageBytes& bytes) {
  return Json::parse(layoutJson(layout, bytes));
}

// Concatenates the messages with no separator. Each message carries its own trailing newline, so
// the result reads as the run's printed output and can be compared with one string literal.
std::string joined(const Strings& messages) {
  std::string text;
  for (const std::string& message : messages) {
    text += message;
  }
  return text;
}

// Collects the piece names in the order the outcome lists them. Each pointer is dereferenced
// without a check, so every entry of outcome.pieces must point to a live Piece.
Strings names(const RunOutcome& outcome) {
  Strings out;
  for (const Piece* piece : outcome.pieces) {
    out.push_back(piece->name);
  }
  return out;
}

TEST(RunOutcomeOf, DemoPrintsTheCorrectionTheQAndTheCandidates) {
  const Layout layout = test::demoLikeLayout();
  const RunOutcome outcome = runOutcome(layout);
  EXPECT_EQ(outcome.status, 0);
  // The names follow the layout's step order, not the offsets: image003.lbm sits at 00020000h in
  // the listing yet comes after the language pieces.
  EXPECT_EQ(names(outcome), (Strings{"header.bin", "loader.bin", "bootseg.bin", "fw_all.bin",
                                     "lang_001.txt", "lang_002.txt", "image001.lbm", "image002.lbm",
                                     "image003.lbm", "font001.bin", "font002.bin"}));
  // The messages are matched byte for byte, down to "QLooking for fonts" and the correction line
  // that comes before the firmware line. Any change to a message's wording, order or hex width
  // breaks this check.
  EXPECT_EQ(joined(outcome.messages),
            "CRC corrected from 31 to 6B\n"
            "Firmware image at 0000704Bh\n"
            "refStart = 0003E7DBh\n"
            "fwOffset = 10000000h\n"
            "String Segment at offset 0003E82Bh\n"
            "String Segment at segment 100377E0h\n"
            "String Reference at offset 0003E7DFh\n"
            "String Reference at address 10037794h\n"
            "QLooking for fonts\n"
            "Found: 0003F99Bh\n"
            "Found2\n"
            "codePage = 437\n"
            "Font at address 10038950h\n"
            "Font len: 08h\n"
            "Font codepage: 437\n"
            "Found: 0003F9A3h\n"
            "Found: 0003FB1Bh\n"
            "Found2\n"
            "codePage = 1250\n"
            "Font at address 10038AD0h\n"
            "Font len: 50h\n"
            "Font codepage: 1250\n"
            "Font is vector\n"
            "Found: 0003FB23h\n");
}

TEST(RunOutcomeOf, RightChecksumPrintsNothing) {
  Layout layout = test::cutShortLayout();
  // The stored and corrected bytes are both set to 9A, so no correction is due and the firmware
  // line comes first. std::get throws bad_variant_access unless step 3 of the cut-short layout is
  // a Piece.
  std::get<Piece>(layout.steps[3]).checksum = ChecksumByte{0x9A, 0x9A};
  EXPECT_EQ(runOutcome(layout).messages.front(), "Firmware image at 0000704Bh\n");
}

// A rejected package stops before any piece: status 1, no pieces, and the magic message as the
// only output.
TEST(RunOutcomeOf, RejectedPackageIsStatusOne) {
  const Layout layout = test::rejectedLayout();
  const RunOutcome outcome = runOutcome(layout);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.pieces.empty());
  EXPECT_EQ(outcome.messages, Strings{"Invalid magic\n"});
}

// The failing step is loader.bin at 3Ch with count FFFFC100h. Its end, 3Ch + FFFFC100h = FFFFC13Ch
// in 32 bits (−16068 signed), is the printed position. The failed piece is still listed, and no
// piece after it appears.
TEST(RunOutcomeOf, EndsAtTheFirstFailedPositioning) {
  const Layout layout = test::seekFailureLayout();
  const RunOutcome outcome = runOutcome(layout);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(names(outcome), (Strings{"header.bin", "loader.bin"}));
  EXPECT_EQ(outcome.messages, Strings{"fseek Error at pos FFFFC13Ch\n"});
}

TEST(FirmwareAddresses, OnlyInTheFirmwareAndWithADelta) {
  Layout layout = test::demoLikeLayout();
  // Finds a piece by name among the layout's Piece steps and returns a reference into
  // layout.steps. The reset below touches only addressMap, so these references stay valid. An
  // unknown name throws, which fails the test instead of yielding a bad reference.
  const auto pieceNamed = [&](const std::string& name) -> const Piece& {
    for (const LayoutEntry& step : layout.steps) {
      if (const auto* piece = std::get_if<Piece>(&step); piece && piece->name == name) {
        return *piece;
      }
    }
    throw std::logic_error(name);
  };
  // Pieces ahead of the firmware image have no address. The expected values fit address = offset −
  // addrDelta: fw_all.bin gives 704Bh + FFF8FB5h = 10000000h, and font002.bin gives 3FB1Bh +
  // FFF8FB5h = 10038AD0h.
  EXPECT_EQ(firmwareAddress(pieceNamed("header.bin"), layout), std::nullopt);
  EXPECT_EQ(firmwareAddress(pieceNamed("bootseg.bin"), layout), std::nullopt);
  EXPECT_EQ(firmwareAddress(pieceNamed("fw_all.bin"), layout), 0x10000000u);
  EXPECT_EQ(firmwareAddress(pieceNamed("font002.bin"), layout), 0x10038AD0u);
  // Without addrDelta no address is formed, even though fwOffset is still set.
  layout.addressMap->addrDelta.reset();
  EXPECT_EQ(firmwareAddress(pieceNamed("font002.bin"), layout), std::nullopt);
}

TEST(StringCount, CountsTheRangeOnlyAcrossBlocks) {
  std::vector<uint8_t> bytes(200000, 'a');
  // Traced for count(100, 149900): the range 100..149999 holds the zeros at 100, 65635 and 65636.
  // That gives an empty string, a string up to 65635, another empty one and an unterminated last
  // string. The result is 3 zero bytes, 4 strings, all 149900 bytes used and no room.
  for (const size_t at : {0u, 99u, 100u, 65635u, 65636u, 150000u, 199999u}) {
    bytes[at] = 0;
  }
  const PackageBytes read = packageBytesOf(bytes);
  const auto count = [&](int64_t pos, int64_t n) {
    const LanguageCount c = countLanguage(read, pos, n);
    return std::vector<int64_t>{c.zeroBytes, c.strings, c.used, c.room()};
  };
  // 100, 65635, 65636: across a block; the range ends inside a string, its last.
  EXPECT_EQ(count(100, 150000 - 100), (std::vector<int64_t>{3, 4, 149900, 0}));
  // One byte more takes in the zero at 150000, which ends the last string. The zero count rises to
  // 4 while the string count stays 4.
  EXPECT_EQ(count(100, 150001 - 100), (std::vector<int64_t>{4, 4, 149901, 0}));
  // A zero or negative length counts nothing rather than failing.
  EXPECT_EQ(count(0, 0), (std::vector<int64_t>{0, 0, 0, 0}));
  EXPECT_EQ(count(0, -5), (std::vector<int64_t>{0, 0, 0, 0}));
  // Only 199990..199999 exist, so the range is cut to 10 bytes. Its last byte is the zero at
  // 199999, giving one zero byte and one string.
  EXPECT_EQ(count(199990, 100), (std::vector<int64_t>{1, 1, 10, 0}));  // past the end
  // A start beyond the package yields all zeros.
  EXPECT_EQ(count(300000, 100), (std::vector<int64_t>{0, 0, 0, 0}));
  // Zero bytes after the last string, across a block, are room.
  std::fill(bytes.begin() + 65000, bytes.begin() + 70000, 0);
  // Traced: from 100 the strings are the empty one at 100 and 101..64999, ended by the zero at
  // 65000. So used covers 100..65000, which is 64901 bytes. The zeros 65001..69999 after it are
  // the 4999 bytes of room, and 64901 + 4999 = 69900, the whole range.
  EXPECT_EQ(count(100, 70000 - 100), (std::vector<int64_t>{5001, 2, 64901, 4999}));
  // The first string: its head, and its whole length across blocks, up to its zero byte.
  const FirstString first = firstString(read, 101, 70000, 8);
  EXPECT_EQ(first.head, std::vector<uint8_t>(8, 'a'));
  EXPECT_EQ(first.length, 65000 - 101);
  EXPECT_EQ(firstString(read, 199990, 100, 8).length, 9);  // up to its zero byte
  EXPECT_EQ(firstString(read, 199995, 3, 8).length, 3);    // up to the piece's end
}

TEST(LayoutListing, DemoLineByLine) {
  const std::vector<uint8_t> bytes = test::demoLikeBytes();
  // Each column is as wide as its widest cell plus two spaces. FILE is 14 here because
  // lang_001.txt has 12 characters, and ADDRESS is 10 because of its 8-digit values, against 13
  // and 9 in the cut-short listing. For lang_002.txt, the 24 shown characters plus 443 more make
  // 467, one less than the 468 bytes used.
  EXPECT_EQ(
      layoutListing(test::demoLikeLayout(), packageBytesOf(bytes)),
      "package   262144 bytes, magic KpGr, firmware image at 0000704Bh\n"
      "FILE          ROLE      OFFSET    COUNT     ADDRESS   AT A GLANCE\n"
      "header.bin    region    00000000  0000003C  -\n"
      "loader.bin    region    0000003C  00003000  -\n"
      "bootseg.bin   region    0000303C  00004000  -\n"
      "fw_all.bin    firmware  0000704B  00038FB5  10000000  checksum byte 31, corrected to 6B\n"
      // A language: its strings up to the last non-empty one, the bytes they take, the room
      // left, and its first string, cut at 24 characters.
      "lang_001.txt  language  0003E82B  0000018D  100377E0  5 strings, 397 of 397 bytes, 0 "
      "left, \"" +
          std::string(7, '\xAA') +
          "\"\n"
          "lang_002.txt  language  0003E9B8  000001D4  1003796D  1 string, 468 of 468 bytes, 0 "
          "left, "
          "\"" +
          std::string(24, '\xAA') +
          "... (443 more bytes)\"\n"
          "image001.lbm  image     0003F6EF  0000002D  100386A4  11 x 11, depth 2\n"
          "image002.lbm  image     0003F71F  0000001C  100386D4  16 x 8, depth 8, one plane only "
          "(Q)\n"
          "image003.lbm  image     00020000  00004010  10018FB5  200 x 300, depth 31, not "
          "converted "
          "(empty file)\n"
          "font001.bin   font      0003F99B  00000100  10038950  old layout, code page 437\n"
          "font002.bin   font      0003FB1B  000004AA  10038AD0  new layout, code page 1250, "
          "vector\n"
          "address map\n"
          "  refStart      0003E7DBh\n"
          "  strSegAddr    100377E0h\n"
          "  strSegOffset  0003E82Bh\n"
          "  fwOffset      10000000h\n"
          "  addrDelta     F000704Bh\n"
          "  strRefOffset  0003E7DFh\n");
}

TEST(LayoutListing, CutShortPackageShowsTheAbsentValues) {
  const std::vector<uint8_t> bytes(100000, 0xAA);
  // The firmware piece ends at 704Bh + 38FB5h = 40000h, past the 100000-byte package. So it is
  // padded with FF, and its final byte, the checksum, reads FF. With no delta it has no address,
  // and only refStart and strSegAddr of the address map are present.
  EXPECT_EQ(
      layoutListing(test::cutShortLayout(), packageBytesOf(bytes)),
      "package   100000 bytes, magic KpGr, firmware image at 0000704Bh\n"
      "FILE         ROLE      OFFSET    COUNT     ADDRESS  AT A GLANCE\n"
      "header.bin   region    00000000  0000003C  -\n"
      "loader.bin   region    0000003C  00003000  -\n"
      "bootseg.bin  region    0000303C  00004000  -\n"
      "fw_all.bin   firmware  0000704B  00038FB5  -        checksum byte FF, corrected to 9A, "
      "padded with FF\n"
      "address map\n"
      "  refStart      00000000h\n"
      "  strSegAddr    00000000h\n"
      "  strSegOffset  absent\n"
      "  fwOffset      absent\n"
      "  addrDelta     absent\n"
      "  strRefOffset  absent\n");
}

TEST(LayoutListing, RejectedAndFailingPackages) {
  const std::vector<uint8_t> none;
  // The size and magic shown come from the layout, since the bytes passed are empty. Magic bytes
  // that are not printable appear as \xNN escapes. With no pieces listed, each heading is only its
  // own width plus two spaces.
  EXPECT_EQ(layoutListing(test::rejectedLayout(), packageBytesOf(none)),
            "package   7 bytes, magic PK\\x03\\x04\n"
            "rejected  Invalid magic\n"
            "FILE  ROLE  OFFSET  COUNT  ADDRESS  AT A GLANCE\n"
            "address map: none\n");
  // The header line names no firmware image. The failed piece carries the seek message and the end
  // of the run, and no address map follows.
  EXPECT_EQ(
      layoutListing(test::seekFailureLayout(), packageBytesOf(none)),
      "package   512 bytes, magic KpGr\n"
      "FILE        ROLE    OFFSET    COUNT     ADDRESS  AT A GLANCE\n"
      "header.bin  region  00000000  0000003C  -\n"
      "loader.bin  region  0000003C  FFFFC100  -        fseek Error at pos FFFFC13Ch: the run "
      "ends here\n"
      "address map: none\n");
}

TEST(LayoutListing, EmptyPackage) {
  // A default Layout with only a message step is listed as rejected, with size 0 and magic (none).
  Layout layout;
  layout.steps.push_back(test::line("Invalid magic\n"));
  const std::vector<uint8_t> none;
  EXPECT_EQ(layoutListing(layout, packageBytesOf(none)),
            "package   0 bytes, magic (none)\n"
            "rejected  Invalid magic\n"
            "FILE  ROLE  OFFSET  COUNT  ADDRESS  AT A GLANCE\n"
            "address map: none\n");
}

TEST(LayoutJson, DemoDocument) {
  const std::vector<uint8_t> bytes = test::demoLikeBytes();
  const Json doc = layoutDocument(test::demoLikeLayout(), packageBytesOf(bytes));

  // These are decimal forms of the listing's hex: fwStart 28747 = 704Bh, and the checksum sits at
  // 262143, the package's last byte. Its stored value is 49 = 31h and its corrected value 107 =
  // 6Bh.
  EXPECT_EQ(doc["package"], Json::parse(R"({"size": 262144, "magic": "KpGr", "magicHex": "4B704772",
              "firstRecord": {"offset": 45, "blockSize": 28682, "payloadSize": 28672,
                              "consistent": true},
              "secondRecord": {"offset": 28732, "blockSize": 233407, "payloadSize": 233397,
                               "consistent": true},
              "fwStart": 28747,
              "checksum": {"offset": 262143, "stored": 49, "corrected": 107}})"));
  // addrDelta is signed here. −268406709 is the listing's F000704Bh read as 32-bit two's
  // complement, which equals fwStart − fwOffset = 28747 − 268435456.
  EXPECT_EQ(doc["addressMap"],
            Json::parse(R"({"refStart": 255963, "strSegAddr": 268662752, "strSegOffset": 256043,
              "fwOffset": 268435456, "addrDelta": -268406709, "strRefOffset": 255967})"));
  // ASSERT stops the test before the indexed lookups below could read past the array.
  ASSERT_EQ(doc["pieces"].size(), 11u);
  // The first piece is compared as a whole object. A region has address and seekFailure as null,
  // not absent, and paddedWithFF false.
  EXPECT_EQ(doc["pieces"][0], Json::parse(R"({"name": "header.bin", "role": "region",
              "kind": "RAW", "offset": 0, "count": 60, "address": null, "seekFailure": null,
              "paddedWithFF": false})"));
  EXPECT_EQ(doc["pieces"][3]["checksum"], Json::parse(R"({"stored": 49, "corrected": 107})"));
  EXPECT_EQ(doc["pieces"][4]["language"],
            Json::parse(R"({"tableOffset": 255975, "tableWord": 268663149, "strings": 5,
                            "bytes": 397, "stringsInUse": 5, "room": 0})"));
  EXPECT_EQ(doc["pieces"][6]["image"],
            Json::parse(R"({"tableOffset": 260512, "descriptorOffset": 259856,
              "descriptor": {"pixelAddress": 268666532, "width": 11, "height": 11, "depth": 2,
                             "rest": [1, 3, 0]},
              "dataOffset": 259823, "pixelBytes": 33, "converted": true, "shortBody": false,
              "palette": {"entries": 4, "heldInFull": true, "greys": [0, 85, 170, 255]}})"));
  // image002 has depth 8 and a palette of 256 grey entries; only its two ends are checked.
  EXPECT_EQ(doc["pieces"][7]["image"]["palette"]["greys"].size(), 256u);
  EXPECT_EQ(doc["pieces"][7]["image"]["palette"]["greys"][0], 0);
  EXPECT_EQ(doc["pieces"][7]["image"]["palette"]["greys"][255], 255);
  // image003, listed as not converted, keeps a palette object whose entries is null and which has
  // no other fields.
  EXPECT_EQ(doc["pieces"][8]["image"]["palette"], Json::parse(R"({"entries": null})"));
  EXPECT_EQ(doc["pieces"][9]["font"],
            Json::parse(R"({"headerOffset": 260507, "layout": "old", "layoutTag": 32,
              "fontFlags": 0, "vector": false, "totalLength": 256, "layoutCheck": 32,
              "codePage": 437, "fontMagic": 2018915346, "fontLen": 8})"));
  EXPECT_EQ(doc["pieces"][10]["font"]["vector"], true);
  EXPECT_EQ(doc["pieces"][10]["address"], 0x10038AD0);
  EXPECT_EQ(doc["status"], 0);
  // The document's messages join to the same text as a fresh run of the same layout, so the JSON
  // carries the run's full output.
  EXPECT_EQ(joined(doc["messages"].get<Strings>()),
            joined(runOutcome(test::demoLikeLayout()).messages));
}

TEST(LayoutJson, RejectedAndFailingDocuments) {
  const std::vector<uint8_t> none;
  const Json rejected = layoutDocument(test::rejectedLayout(), packageBytesOf(none));
  // magic keeps the escaped text, while magicHex gives the four raw bytes as hex.
  EXPECT_EQ(rejected["package"]["magic"], "PK\\x03\\x04");
  EXPECT_EQ(rejected["package"]["magicHex"], "504B0304");
  EXPECT_TRUE(rejected["package"]["firstRecord"].is_null());
  EXPECT_TRUE(rejected["addressMap"].is_null());
  EXPECT_EQ(rejected["status"], 1);

  const Json failing = layoutDocument(test::seekFailureLayout(), packageBytesOf(none));
  EXPECT_EQ(failing["pieces"].size(), 2u);
  // Both values are the listing's hex read as signed 32-bit: FFFFC100h = −16128 and FFFFC13Ch =
  // −16068, which is offset 60 plus that count.
  EXPECT_EQ(failing["pieces"][1]["count"], -16128);
  EXPECT_EQ(failing["pieces"][1]["seekFailure"], -16068);
  EXPECT_EQ(failing["package"]["secondRecord"], nullptr);
  EXPECT_EQ(failing["status"], 2);

  const Json cut = layoutDocument(test::cutShortLayout(), packageBytesOf(none));
  // Only the firmware piece runs past the package's end, so only it is padded.
  EXPECT_EQ(cut["pieces"][2]["paddedWithFF"], false);
  EXPECT_EQ(cut["pieces"][3]["paddedWithFF"], true);
  // The bytes the package lacks: its farthest padded piece's end, less its size.
  int64_t end = cut["package"]["size"].get<int64_t>();
  // Starting from the size keeps end at least the size. EXPECT_GT below then requires some padded
  // piece to reach past it, so missingBytes cannot pass as 0 by default.
  for (const Json& piece : cut["pieces"]) {
    if (piece["paddedWithFF"].get<bool>()) {
      end = std::max(end, piece["offset"].get<int64_t>() + piece["count"].get<int64_t>());
    }
  }
  EXPECT_GT(end, cut["package"]["size"].get<int64_t>());
  EXPECT_EQ(cut["missingBytes"], end - cut["package"]["size"].get<int64_t>());
  // version is 1 whatever the outcome, and a layout with no pieces is missing no bytes.
  EXPECT_EQ(cut["version"], 1);
  EXPECT_EQ(rejected["missingBytes"], 0);
  EXPECT_EQ(failing["version"], 1);
}

// Runs tools/validate_json.py (Python's jsonschema) on the documents: with every object closed,
// as this version's documents are, or against the schema as it stands, open to the fields that
// later versions add.
test::ProcessResult validate(const std::vector<std::filesystem::path>& documents,
                             bool closed = true) {
  // Without python3 the result is status 127 with the reason in errors. Tests that expect status 0
  // or 1 then fail and print that reason rather than pass.
  const std::optional<std::filesystem::path> python = test::findProgram("python3");
  if (!python) {
    return {127, "", "python3 is not installed"};
  }
  // The argument order is the script, an optional --closed, the schema, then every document, all
  // checked in one process.
  std::vector<std::string> args{std::string(KELBO_SOURCE_DIR) + "/tools/validate_json.py"};
  if (closed) {
    args.push_back("--closed");
  }
  args.push_back(std::string(KELBO_SOURCE_DIR) + "/docs/layout.schema.json");
  for (const auto& document : documents) {
    args.push_back(document.string());
  }
  return test::runProgram(std::filesystem::current_path(), python->string(), args);
}

TEST(LayoutSchema, EveryDocumentValidates) {
  test::ScratchDir dir;
  const std::vector<uint8_t> demoBytes = test::demoLikeBytes();
  const std::vector<uint8_t> none;
  // noDelta drops addrDelta and fwOffset, so the schema is also checked with those address-map
  // values absent.
  Layout noDelta = test::demoLikeLayout();
  noDelta.addressMap->addrDelta.reset();
  noDelta.addressMap->fwOffset.reset();
  const std::vector<std::pair<std::string, std::string>> documents{
      {"demo.json", layoutJson(test::demoLikeLayout(), packageBytesOf(demoBytes))},
      {"no-delta.json", layoutJson(noDelta, packageBytesOf(demoBytes))},
      {"cut.json", layoutJson(test::cutShortLayout(), packageBytesOf(none))},
      {"rejected.json", layoutJson(test::rejectedLayout(), packageBytesOf(none))},
      {"failing.json", layoutJson(test::seekFailureLayout(), packageBytesOf(none))}};
  std::vector<std::filesystem::path> paths;
  for (const auto& [name, text] : documents) {
    // The temporary ofstream is flushed and closed at the end of this statement, so each file is
    // complete before the validator reads it.
    std::ofstream(dir / name) << text;
    paths.push_back(dir / name);
  }
  const test::ProcessResult result = validate(paths);
  // Both a zero status and an empty error text are required, so output printed alongside status 0
  // also fails.
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
}

TEST(LayoutSchema, TheValidatorRejectsWhatTheSchemaForbids) {
  test::ScratchDir dir;
  const std::vector<uint8_t> bytes = test::demoLikeBytes();
  const Json good = layoutDocument(test::demoLikeLayout(), packageBytesOf(bytes));
  // Copies the good document, applies one change, writes it under name and returns the path, so
  // each file breaks exactly one rule.
  const auto broken = [&](const std::string& name, auto change) {
    Json doc = good;
    change(doc);
    std::ofstream(dir / name) << doc.dump();
    return dir / name;
  };
  // There are four separate breaks: a missing top-level field and a piece without its image
  // object. The others are an offset of 80000000h, one past the largest signed 32-bit value, and a
  // role outside the known ones.
  const std::vector<std::filesystem::path> paths{
      broken("no-status.json", [](Json& d) { d.erase("status"); }),
      broken("image-without-fields.json", [](Json& d) { d["pieces"][6].erase("image"); }),
      broken("offset-too-large.json", [](Json& d) { d["pieces"][0]["offset"] = 0x80000000; }),
      broken("unknown-role.json", [](Json& d) { d["pieces"][0]["role"] = "picture"; })};
  const test::ProcessResult result = validate(paths);
  EXPECT_EQ(result.status, 1) << result.errors;
  // Every path must appear in the errors, so each file is refused on its own, not only the first
  // one the validator meets.
  for (const auto& path : paths) {
    EXPECT_NE(result.errors.find(path.string()), std::string::npos) << result.errors;
  }
}

// The promise of the schema: a later version may add fields to any object, and a reader that
// validates against this schema still takes the document; this version's documents hold no
// field the schema does not list (the closed check), and another version is refused.
TEST(LayoutSchema, LaterVersionsMayAddFields) {
  test::ScratchDir dir;
  const std::vector<uint8_t> bytes = test::demoLikeBytes();
  const Json good = layoutDocument(test::demoLikeLayout(), packageBytesOf(bytes));
  // Fields are added at three depths: the top level, the package and a nested descriptor.
  Json added = good;
  added["buildDate"] = "2027-01-01";
  added["package"]["vendor"] = "x";
  added["pieces"][6]["image"]["descriptor"]["alpha"] = false;
  Json otherVersion = good;
  otherVersion["version"] = 2;
  std::ofstream(dir / "added.json") << added.dump();
  std::ofstream(dir / "other-version.json") << otherVersion.dump();
  // The open check accepts the additions. The closed check refuses them and names both the
  // top-level field and the deepest added one.
  const test::ProcessResult open = validate({dir / "added.json"}, false);
  EXPECT_EQ(open.status, 0) << open.errors;
  const test::ProcessResult closed = validate({dir / "added.json"});
  EXPECT_EQ(closed.status, 1) << closed.errors;
  EXPECT_NE(closed.errors.find("buildDate"), std::string::npos) << closed.errors;
  EXPECT_NE(closed.errors.find("alpha"), std::string::npos) << closed.errors;
  // A version other than 1 is refused even with the schema open.
  EXPECT_EQ(validate({dir / "other-version.json"}, false).status, 1);
}

}  // namespace
}  // namespace kelbo
