#include "support/random_packages.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "package_builder/font_builder.h"
#include "package_builder/image_encoder.h"
#include "package_builder/string_table.h"
#include "support/plain_discovery.h"

namespace kelbo::test {

namespace {

using build::ByteImage;
using build::Bytes;

// splitmix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1 (0 when n is 0).
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
  size_t between(size_t low, size_t high) { return low + below(high - low + 1); }
  bool chance(unsigned percent) { return below(100) < percent; }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  uint32_t word() { return static_cast<uint32_t>(next()); }
  template <class T>
  const T& pick(std::initializer_list<T> items) {
    return items.begin()[below(items.size())];
  }

 private:
  uint64_t state_;
};

constexpr std::array<uint8_t, 3> kFontSignBytes{0x24, 0x00, 0x00};
constexpr std::array<uint8_t, 3> kOldFontSignBytes{0x20, 0x00, 0x00};
constexpr std::array<uint8_t, 8> kImageSignBytes{0x0B, 0x00, 0x0B, 0x00, 0x02, 0x01, 0x03, 0x00};

// Bytes that differ from their neighbours by 7: no two zero bytes in a row, so no sign.
Bytes patterned(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  }
  return bytes;
}

struct Shape {
  std::string label;
  void add(const std::string& part) { label += (label.empty() ? "" : ", ") + part; }
};

class Generator {
 public:
  Generator(uint64_t seed, Shape& shape) : rng_(seed), shape_(shape) {}

  Bytes build() {
    loaderSize_ = rng_.chance(70) ? rng_.below(64) : rng_.below(3000);
    fwStart_ = 75 + loaderSize_ + build::kBootSegmentSize;
    fillFirmware();
    load_ = rng_.pick<uint32_t>(
        {0x10000000u, 0u, rng_.word(), static_cast<uint32_t>(fwStart_), 0x80000000u});
    // The image walk finds its table through addrDelta, which comes from the languages' pair
    // and string sign (or is 0 without them): images come with languages mostly.
    const bool withImages = rng_.chance(55);
    if (rng_.chance(withImages ? 85 : 45)) {
      languages();
    }
    if (rng_.chance(25)) {
      strayMarkers();
    }
    if (withImages) {
      images();
    }
    if (rng_.chance(60)) {
      fonts();
    }
    if (rng_.chance(30)) {
      sprinkleSigns();
    }
    if (rng_.chance(30)) {
      oldThenNew();
    }
    return wrap();
  }

 private:
  size_t size() const { return firmware_.size(); }

  void fillFirmware() {
    const unsigned sizeKind = static_cast<unsigned>(rng_.below(100));
    size_t size = 0;
    if (sizeKind < 70) {
      size = rng_.between(16, 6000);
    } else if (sizeKind < 95) {
      size = rng_.between(0x7000, 0x11000);  // one or two findPattern windows
    } else if (sizeKind < 97) {
      size = rng_.between(0x3E000, 0x42000);  // about one read chunk
    } else {
      size = rng_.below(16);
    }
    firmware_ = ByteImage(size);
    Bytes& bytes = firmware_.bytes();
    const unsigned fill = static_cast<unsigned>(rng_.below(size > 0x10000 ? 3 : 5));
    switch (fill) {
      case 0:
        shape_.add("zero fill");
        break;
      case 1:
        shape_.add("patterned fill");
        bytes = patterned(size, rng_.byte());
        break;
      case 2:
        shape_.add("random fill");
        for (uint8_t& b : bytes) {
          b = rng_.byte();
        }
        break;
      default: {
        // Bytes that begin signs and markers everywhere: dense candidates.
        shape_.add("dense fill");
        for (uint8_t& b : bytes) {
          b = rng_.pick<uint8_t>({0x00, 0x00, 0x00, 0x20, 0x24, 0xE4, 0x04, 0x0B, 0x41});
        }
        break;
      }
    }
  }

  // An offset for something `length` bytes long, often close to a border of the scan's blocks,
  // of findPattern's windows or of the read chunks, counted from the firmware image's start or
  // from the package's.
  size_t place(size_t length) {
    const size_t room = size() > length ? size() - length : 0;
    if (room == 0 || rng_.chance(45)) {
      return rng_.below(room + 1);
    }
    const size_t unit = rng_.pick<size_t>({16, 32, 64, 0x7E00, 0x8000, 0x40000});
    const size_t shift = rng_.chance(50) ? 0 : fwStart_ % unit;
    const size_t k = rng_.below(room / unit + 2);
    const auto border = static_cast<int64_t>(k * unit) - static_cast<int64_t>(shift);
    const int64_t at = border + static_cast<int64_t>(rng_.below(33)) - 16;
    return static_cast<size_t>(std::clamp<int64_t>(at, 0, static_cast<int64_t>(room)));
  }

  // An offset as place() gives, `align`ed, whose `length` bytes meet no region reserved
  // before (the languages' and the images' blocks), which it then reserves; past the image's
  // end when no such place turns up.
  size_t placeFree(size_t length, size_t align = 1) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const size_t at = place(length) / align * align;
      if (isFree(at, length)) {
        reserved_.push_back({at, at + length});
        return at;
      }
    }
    const size_t at = (size() + align - 1) / align * align;
    reserved_.push_back({at, at + length});
    return at;
  }
  bool isFree(size_t at, size_t length) const {
    return std::none_of(reserved_.begin(), reserved_.end(), [&](const auto& region) {
      return at < region.second && region.first < at + length;
    });
  }
  // Mostly where it disturbs no reserved region; anywhere at times.
  size_t placeLoose(size_t length) {
    for (int attempt = 0; attempt < 10 && rng_.chance(90); ++attempt) {
      const size_t at = place(length);
      if (isFree(at, length)) {
        return at;
      }
    }
    return place(length);
  }

  uint32_t addressOf(size_t offset) const { return load_ + static_cast<uint32_t>(offset); }

  Bytes randomBytes(size_t count) {
    Bytes out(count);
    for (uint8_t& b : out) {
      b = rng_.chance(20) ? rng_.pick<uint8_t>({0x00, 0x09, 0x0A, 0x0D, 0x1B, 0x7F, 0xFF})
                          : rng_.byte();
    }
    return out;
  }

  void languages() {
    const size_t count = rng_.pick<size_t>({0, 1, 2, 3, 5, 19, 20, 21, 25});
    build::LanguageLayout layout;
    layout.loadAddress = load_;
    for (size_t i = 0; i < count + 1; ++i) {
      Bytes segment = randomBytes(rng_.below(rng_.chance(80) ? 60 : 400));
      if (i == 0 && rng_.chance(90)) {
        const Bytes sign = build::stringSign();
        segment.insert(segment.begin(), sign.begin(), sign.end());
      }
      layout.segments.push_back(std::move(segment));
    }
    size_t total = 0;
    for (const Bytes& segment : layout.segments) {
      total += segment.size();
    }
    // The pair's first marker, a table word per boundary (one more than the segments, the first
    // of them the pair's middle word), and the word after the table.
    const size_t tableBytes = 16 + 8 * layout.segments.size();
    if (size() < total + tableBytes + 16) {
      firmware_.resize(total + tableBytes + 16 + rng_.below(64));
    }
    // The pair on a 4-byte step from the image's start, mostly; at its very start at times.
    const size_t gap = rng_.below(8);
    size_t pairAt = 0;
    if (rng_.chance(10) && isFree(0, total + tableBytes + gap)) {
      reserved_.push_back({0, total + tableBytes + gap});
    } else {
      pairAt = placeFree(total + tableBytes + gap, 4);
      if (rng_.chance(8)) {
        pairAt |= 2;  // off the 4-byte steps: no pair there
      }
    }
    layout.pairOffset = pairAt;
    layout.segmentsOffset = pairAt + tableBytes + gap;
    if (rng_.chance(15) && pairAt > total + 8) {
      const size_t ahead = rng_.below(pairAt - total - 4);  // strings ahead of the pair
      if (isFree(ahead, total)) {
        layout.segmentsOffset = ahead;
      }
    }
    const build::LanguagePlacement placed = build::putLanguages(firmware_, layout);
    shape_.add("languages " + std::to_string(count));
    const size_t table = placed.tableOffset;
    const size_t end = table + 8 * placed.boundaries.size();
    // A word after the table's last: often one that leads out of the image, sometimes one that
    // leads to its very end or back.
    switch (rng_.below(6)) {
      case 0:
        firmware_.putLe32(end, load_ - 1 - static_cast<uint32_t>(rng_.below(3)));
        break;
      case 1:
        firmware_.putLe32(end, rng_.word());
        break;
      case 2:
        firmware_.putLe32(end, addressOf(placed.boundaries.front()));  // back: a negative count
        break;
      case 3:
        firmware_.putLe32(end, addressOf(placed.boundaries.back()));  // the same: count 0
        break;
      default:
        break;
    }
    if (rng_.chance(15)) {
      firmware_.putLe32(pairAt + 4, rng_.word());  // a pair word that is no string's address
      shape_.add("wrong pair word");
    }
    if (rng_.chance(10) && size() >= 4) {
      // The table running into the end of the package.
      firmware_.resize(std::min(size(), table + 8 * rng_.between(1, 4) + rng_.below(4)));
      shape_.add("table cut");
    }
  }

  void strayMarkers() {
    const Bytes marker = build::referenceMarker();
    const size_t count = rng_.between(1, 4);
    const size_t base = placeLoose(16) & ~size_t{3};
    size_t at = base;
    for (size_t i = 0; i < count; ++i) {
      firmware_.put(at, marker);
      at += rng_.pick<size_t>({4, 8, 12, 16});
    }
    if (rng_.chance(20)) {
      firmware_.put(0, marker).putLe32(4, rng_.word()).put(8, marker);  // a pair at fwStart
      shape_.add("pair at the image's start");
    }
    shape_.add("markers");
  }

  build::ImageRecipe randomImage() {
    const auto depth = rng_.pick<uint8_t>({1, 1, 2, 4, 0, 3, 5, 8, 12, 31, 200});
    const auto width = static_cast<uint16_t>(rng_.below(rng_.chance(90) ? 40 : 300));
    const auto height = static_cast<uint16_t>(rng_.below(rng_.chance(90) ? 40 : 300));
    build::ImageRecipe recipe;
    if (rng_.chance(80)) {
      recipe = build::ImageRecipe::of(build::Picture::random(width, height, depth, rng_.word()));
    } else {
      recipe.pixels = randomBytes(rng_.below(100));
      recipe.width = width;
      recipe.height = height;
      recipe.depth = depth;
    }
    if (rng_.chance(3)) {
      recipe.pixels = randomBytes(rng_.between(0x3FFF, 0x4002));  // about the writer's limit
    }
    return recipe;
  }

  void images() {
    std::vector<build::ImageRecipe> images;
    images.push_back(build::ImageRecipe::signedImage(build::signedPicture(rng_.word())));
    const size_t count = rng_.below(rng_.chance(85) ? 6 : 40);
    for (size_t i = 0; i < count; ++i) {
      images.push_back(randomImage());
    }
    size_t bytes = 0;
    for (const build::ImageRecipe& image : images) {
      bytes += image.pixels.size() + 12;
    }
    std::vector<uint32_t> extra;
    const int64_t delta = static_cast<int64_t>(fwStart_) - load_;
    switch (rng_.below(4)) {
      case 0:
        extra.push_back(static_cast<uint32_t>(-delta - 4));  // a descriptor before offset 0
        break;
      case 1:
        extra.push_back(rng_.word());
        break;
      case 2:  // a descriptor whose pixel address lies behind it
        extra.push_back(addressOf(rng_.below(size() + 1)));
        break;
      default:
        break;
    }
    if (size() < bytes + 4 * images.size() + 64) {
      firmware_.resize(bytes + 4 * images.size() + 64 + rng_.below(64));
    }
    const size_t imagesAt = placeFree(bytes + 16 + 4 * (images.size() + extra.size()));
    size_t tableAt = imagesAt + bytes + rng_.below(16);
    if (rng_.chance(10)) {
      tableAt = rng_.below(imagesAt + 1);  // the table ahead of the signed image: not found
    }
    // At times no table at all: it is laid past the image's end and cut off.
    const bool noTable = rng_.chance(10);
    if (noTable) {
      tableAt = std::max(size(), imagesAt + bytes) + 400;
    }
    const build::ImageTableLayout laid =
        build::layImageTable(firmware_, imagesAt, tableAt, load_, images, extra);
    if (noTable) {
      firmware_.resize(laid.tableOffset - 400);
    }
    shape_.add("images " + std::to_string(images.size()));
    if (rng_.chance(10) && laid.descriptorOffsets.size() > 1) {
      // A pixel address that leads behind its descriptor.
      firmware_.putLe32(laid.descriptorOffsets[1], addressOf(laid.descriptorOffsets[1] + 1));
    }
  }

  build::FontRecipe randomFont() {
    build::FontRecipe recipe;
    recipe.oldLayout = rng_.chance(40);
    recipe.flags = rng_.byte();
    recipe.codePage = rng_.pick<uint16_t>({1252, 437, 866, 932, 0xFFFF, 0});
    recipe.fontLen = static_cast<uint16_t>(rng_.word());
    recipe.unusedFill = rng_.pick<uint8_t>({0x00, 0x5A, 0x20, 0x24});
    recipe.glyphs = rng_.chance(70) ? build::plainGlyphs(rng_.below(200), rng_.byte())
                                    : randomBytes(rng_.below(200));
    switch (rng_.below(10)) {
      case 0:
        recipe.layoutCheck = recipe.oldLayout ? 36 : 32;  // the other layout's check
        break;
      case 1:
        recipe.layoutCheck = rng_.pick<uint32_t>({0x124, 0x20000, rng_.word()});
        break;
      case 2:
        recipe.totalLength = rng_.pick<uint32_t>({0x7FFF, 0x8000, 0xFFFFFFFF, 0, 1});
        break;
      case 3:
        recipe.fontMagic = rng_.pick<uint32_t>({0x12345678, 0});
        break;
      default:
        break;
    }
    return recipe;
  }

  void fonts() {
    const size_t count = rng_.between(1, 6);
    for (size_t i = 0; i < count; ++i) {
      const Bytes font = build::buildFont(randomFont());
      size_t at = placeLoose(font.size());
      if (rng_.chance(5)) {
        at = 0;  // at the image's first byte: not found
      } else if (rng_.chance(10) && size() > 20) {
        at = size() - rng_.between(3, std::min<size_t>(size(), 45));  // cut short by the end
      }
      firmware_.put(at, font);
    }
    shape_.add("fonts " + std::to_string(count));
  }

  void sprinkleSigns() {
    const size_t count = rng_.between(1, 12);
    for (size_t i = 0; i < count; ++i) {
      switch (rng_.below(12)) {
        case 0:
        case 1:
        case 2:
          firmware_.put(placeLoose(3), kFontSignBytes);
          break;
        case 3:
        case 4:
        case 5:
          firmware_.put(placeLoose(3), kOldFontSignBytes);
          break;
        case 6:
          firmware_.put(placeLoose(12), build::stringSign());
          break;
        case 7:
          firmware_.put(placeLoose(8), kImageSignBytes);
          break;
        default:
          firmware_.put(placeLoose(4), build::referenceMarker());
          break;
      }
    }
    if (size() >= 3 && rng_.chance(20)) {
      // A sign that ends on the image's last byte (the package's, when nothing follows).
      firmware_.put(size() - 3, rng_.chance(50) ? kFontSignBytes : kOldFontSignBytes);
    }
    shape_.add("signs");
  }

  // An old font sign, then a font sign 1 to 16 bytes later, at the image's end or near its
  // start: in old font mode the font sign is a candidate once the scan has passed the last old
  // font sign. Often with another font sign a few bytes ahead of the old one, the first font
  // sign of the image at times.
  void oldThenNew() {
    const size_t distance = rng_.between(1, 16);
    build::FontRecipe font = randomFont();
    font.oldLayout = false;
    const Bytes bytes = build::buildFont(font);
    const size_t length = bytes.size() + distance;
    size_t at = size() + rng_.below(64);  // behind everything else
    if (rng_.chance(30)) {
      at = placeLoose(length);
    } else if (rng_.chance(30)) {
      at = rng_.between(1, 40);
    }
    if (rng_.chance(50)) {
      build::FontRecipe old = randomFont();
      old.oldLayout = true;
      firmware_.put(at, build::buildFont(old));
    }
    if (rng_.chance(60) && at >= 3) {
      const size_t before = rng_.between(3, std::min<size_t>(at, 31));
      firmware_.put(at - before, kFontSignBytes);
      shape_.add("font sign " + std::to_string(before) + " bytes ahead");
    }
    firmware_.put(at, kOldFontSignBytes);
    firmware_.put(at + distance, bytes);
    shape_.add("old font sign then font sign +" + std::to_string(distance));
  }

  // The package around the image: header, records, loader, boot segment, trailer; with
  // records that disagree, odd counts and cuts at times.
  Bytes wrap() {
    build::PackageRecipe recipe;
    recipe.loader = patterned(loaderSize_, 0x10);
    recipe.bootSegment = patterned(build::kBootSegmentSize, 0x80);
    recipe.firmware = firmware_.bytes();
    if (rng_.chance(50)) {
      build::fixChecksum(recipe.firmware);
    }
    if (rng_.chance(20)) {
      recipe.trailer = randomBytes(rng_.below(40));
      if (rng_.chance(40)) {
        const Bytes sign = rng_.chance(50) ? build::stringSign() : Bytes{0x24, 0, 0, 0};
        recipe.trailer.insert(recipe.trailer.end(), sign.begin(), sign.end());
      }
    }
    if (rng_.chance(8)) {
      // Signs ahead of the image, in the loader: never found.
      recipe.loader = patterned(64, 0x10);
      const Bytes sign = build::stringSign();
      std::copy(sign.begin(), sign.end(), recipe.loader.begin() + 4);
      recipe.loader[30] = 0x24;
      recipe.loader[31] = recipe.loader[32] = 0;
      std::copy(kImageSignBytes.begin(), kImageSignBytes.end(), recipe.loader.begin() + 40);
      shape_.add("signs in the loader");
    }
    recordVariants(recipe);
    Bytes package = build::buildPackage(recipe);
    if (rng_.chance(12)) {
      const size_t cut = rng_.chance(25) ? rng_.below(std::min<size_t>(package.size(), 100))
                                         : rng_.below(package.size() + 1);
      package.resize(cut);
      shape_.add("cut at " + std::to_string(cut));
    }
    return package;
  }

  void recordVariants(build::PackageRecipe& recipe) {
    if (!rng_.chance(20)) {
      return;
    }
    const int32_t fw = static_cast<int32_t>(recipe.firmware.size());
    switch (rng_.below(11)) {
      case 0:
        recipe.magic = rng_.pick<std::string>({"kpGr", "KPGR", "KpG", ""});
        shape_.add("wrong magic");
        break;
      case 1:
        recipe.firstBlockSize = rng_.word();
        shape_.add("first record mismatch");
        break;
      case 2:
        recipe.secondBlockSize = static_cast<uint32_t>(fw) + 9;
        shape_.add("second record mismatch");
        break;
      case 3:  // a loader of one byte, or a negative count whose seek fails
        recipe.loader.clear();
        recipe.bootSegment = patterned(rng_.pick<size_t>({0x3FC4, 0x3FF0, 0x4000, 0x100}), 0x80);
        shape_.add("first payload " + std::to_string(recipe.bootSegment.size()));
        break;
      case 4:
        recipe.secondPayloadSize = rng_.pick<int32_t>({-1, -5, 0, 1});
        shape_.add("second payload " + std::to_string(*recipe.secondPayloadSize));
        break;
      case 5:
        recipe.secondPayloadSize = -static_cast<int32_t>(fwStart_) - 1;  // ends before offset 0
        shape_.add("second payload ending before the package");
        break;
      case 6:
        recipe.secondPayloadSize = 0x7FFFFFF0;  // its end wraps past 2^31
        shape_.add("second payload huge");
        break;
      case 7:
        recipe.secondPayloadSize = fw + static_cast<int32_t>(rng_.below(5000));  // past the end
        shape_.add("second payload past the end");
        break;
      case 8:
        recipe.secondPayloadSize = fw / 2;
        shape_.add("second payload half");
        break;
      case 9: {
        // The second record read from the package header itself: P1 = -60.
        recipe.firstPayloadSize = -60;
        const Bytes payload = build::le32(0x7247704Bu - 10);
        std::copy(payload.begin(), payload.end(), recipe.headerRest.begin() + 7);
        shape_.add("second record in the header");
        break;
      }
      default:
        recipe.firstPayloadSize = static_cast<int32_t>(rng_.word());
        recipe.firstBlockSize = static_cast<uint32_t>(*recipe.firstPayloadSize) + 10;
        shape_.add("first payload random");
        break;
    }
  }

  Rng rng_;
  Shape& shape_;
  size_t loaderSize_ = 0;
  size_t fwStart_ = 0;
  uint32_t load_ = 0;
  ByteImage firmware_;
  std::vector<std::pair<size_t, size_t>> reserved_;  // [begin, end) offsets in the image
};

// The bytes a run writes for a layout, up to where it ends: bounded, so that no generated
// package asks for gigabytes of files.
uint64_t bytesWritten(const Layout& layout) {
  uint64_t total = 0;
  for (const LayoutEntry& step : layout.steps) {
    const auto* piece = std::get_if<Piece>(&step);
    if (piece == nullptr) {
      continue;
    }
    if (piece->seekFailure) {
      break;
    }
    const uint64_t count = piece->count > 0 ? static_cast<uint64_t>(piece->count) : 1;
    if (const auto* image = std::get_if<ImageDetail>(&piece->detail)) {
      const ImageDescriptor& d = image->descriptor;
      if (image->converted) {
        total += 56 + 3 * (uint64_t{1} << d.depth) +
                 uint64_t{d.height} * 4 * 2 * ((uint64_t{d.width} + 15) / 16);
      }
    } else {
      total += piece->kind == ExtractKind::TEXT ? 4 * count : count;
    }
  }
  return total;
}

// Font candidates, in the mode that has more of them.
size_t candidates(const Layout& layout) {
  size_t count = 0;
  for (const LayoutEntry& step : layout.steps) {
    if (const auto* run = std::get_if<FontCandidates>(&step)) {
      count += run->offsets.size();
    }
  }
  return count;
}

}  // namespace

GeneratedPackage randomPackage(uint64_t seed, size_t index) {
  constexpr uint64_t kMaxWritten = 8 << 20;
  constexpr size_t kMaxCandidates = 4000;
  for (uint64_t attempt = 0;; ++attempt) {
    Shape shape;
    Generator generator(seed * 0x100000001B3ull + index * 0x9E3779B97F4A7C15ull + attempt, shape);
    Bytes bytes = generator.build();
    Layout old = discoverLayoutPlainly(bytes, true);
    Layout plain = discoverLayoutPlainly(bytes, false);
    if (bytesWritten(old) <= kMaxWritten && bytesWritten(plain) <= kMaxWritten &&
        candidates(old) + candidates(plain) <= kMaxCandidates) {
      return {"package " + std::to_string(index) + ": " + shape.label, std::move(bytes),
              std::move(plain), std::move(old)};
    }
  }
}

std::vector<GeneratedPackage> randomPackages(uint64_t seed, size_t count) {
  std::vector<GeneratedPackage> packages;
  packages.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    packages.push_back(randomPackage(seed, i));
  }
  return packages;
}

Bytes oldSignThenFontSign(size_t distance) {
  ByteImage firmware(16 + distance + build::kFontHeaderSize + 8, 0x11);
  firmware.put(4, kFontSignBytes);
  firmware.put(8, kOldFontSignBytes);
  firmware.put(8 + distance, build::buildFont(build::FontRecipe{}));
  build::PackageRecipe recipe;
  recipe.loader.clear();
  recipe.bootSegment = patterned(build::kBootSegmentSize, 0x80);
  recipe.firmware = firmware.bytes();
  build::fixChecksum(recipe.firmware);
  return build::buildPackage(recipe);
}

}  // namespace kelbo::test
