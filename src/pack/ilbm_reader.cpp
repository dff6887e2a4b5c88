/*
 * Decodes an IFF FORM ILBM file into an RGB picture. readIlbm checks the FORM header and ILBM
 * type, then takeChunks walks the chunks once and keeps BMHD, CMAP, BODY, CAMG and a DCOL flag in
 * a Chunks record, whatever their order. checkKind refuses every kind the decoder cannot show, and
 * the BODY's size is weighed against the unpacked size the BMHD implies, all before pixel memory
 * is allocated. Only then are rows unpacked plane by plane, each pixel's bits gathered into a
 * value and coloured through the colour map, or taken as RGB for 24 planes.
 */
#include "pack/ilbm_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pack/byte_cursor.h"
#include "pack/checked_size.h"
#include "pack/message.h"

namespace kelbo {

namespace {

// CAMG display modes that change what the planes mean.
constexpr uint32_t kCamgHam = 0x800;
constexpr uint32_t kCamgHalfBright = 0x80;

// ByteRun1 makes at most 128 bytes of 2.
constexpr uint64_t kMaxByteRunGain = 64;

struct Bmhd {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t planes = 0;
  uint8_t masking = 0;
  uint8_t compression = 0;
};

// What the chunks of the FORM hold, in whatever order they came.
struct Chunks {
  std::optional<Bmhd> bmhd;
  std::optional<std::span<const uint8_t>> cmap;
  std::optional<std::span<const uint8_t>> body;
  std::optional<uint32_t> camg;
  bool directColour = false;
};

bool isTag(std::span<const uint8_t> id, const char (&tag)[5]) {
  return id.size() == 4 && std::memcmp(id.data(), tag, 4) == 0;
}

// A chunk or form id as text, with every byte that is not printable as '?'.
std::string tagText(std::span<const uint8_t> id) {
  std::string text;
  for (const uint8_t c : id) {
    text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return text;
}

PictureResult failure(std::string error) {
  return {std::nullopt, std::move(error)};
}

// Takes the chunks of the FORM's body (behind the form type); an error, or nothing.
std::optional<std::string> takeChunks(ByteCursor& in, size_t base, Chunks& chunks) {
  // Each pass reads a 4-byte id, a big-endian length and the data; unknown ids are read past, so
  // the cursor stays on chunk boundaries. `at` adds `base`, so offsets in messages count from the
  // start of the file.
  while (in.remaining() > 0) {
    const size_t at = base + in.offset();
    const std::optional<std::span<const uint8_t>> id = in.take(4);
    const std::optional<uint32_t> length = in.be32();
    if (!id || !length) {
      return message("chunk header cut short at offset %zu", at);
    }
    const std::optional<std::span<const uint8_t>> data = in.take(*length);
    if (!data) {
      return message("chunk '%s' at offset %zu declares %u bytes, but only %zu follow",
                     tagText(*id).c_str(), at, *length, in.remaining());
    }
    // An odd-length chunk is padded to an even size: a 5-byte chunk is followed by one pad byte
    // before the next header.
    if (*length % 2 == 1) {
      in.skip(1);
    }
    // BMHD, CMAP and BODY may each appear once; a second CAMG has no such check and replaces the
    // first.
    const auto once = [&](bool seen) -> std::optional<std::string> {
      if (seen) {
        return message("a second '%s' chunk at offset %zu", tagText(*id).c_str(), at);
      }
      return std::nullopt;
    };
    if (isTag(*id, "BMHD")) {
      if (auto error = once(chunks.bmhd.has_value())) {
        return error;
      }
      // Only 11 of the 20 bytes are read; this size check is what lets the unchecked dereferences
      // below succeed.
      if (data->size() < 20) {
        return message("BMHD chunk holds %zu bytes, 20 needed", data->size());
      }
      ByteCursor fields(*data);
      Bmhd bmhd;
      bmhd.width = *fields.be16();
      bmhd.height = *fields.be16();
      fields.skip(4);  // x and y position
      bmhd.planes = *fields.u8();
      bmhd.masking = *fields.u8();
      bmhd.compression = *fields.u8();
      chunks.bmhd = bmhd;
    } else if (isTag(*id, "CMAP")) {
      if (auto error = once(chunks.cmap.has_value())) {
        return error;
      }
      chunks.cmap = *data;
    } else if (isTag(*id, "BODY")) {
      if (auto error = once(chunks.body.has_value())) {
        return error;
      }
      chunks.body = *data;
    } else if (isTag(*id, "CAMG")) {
      if (data->size() < 4) {
        return message("CAMG chunk holds %zu bytes, 4 needed", data->size());
      }
      ByteCursor mode(*data);
      chunks.camg = *mode.be32();
    } else if (isTag(*id, "DCOL")) {
      chunks.directColour = true;
    }
  }
  return std::nullopt;
}

// What the BMHD and the other chunks say, checked before anything is decoded.
std::optional<std::string> checkKind(const Chunks& chunks) {
  // The order of the checks decides which message a file with several faults gets: a HAM picture
  // with 30 planes reports HAM, not its plane count.
  if (!chunks.bmhd) {
    return "no BMHD chunk";
  }
  if (chunks.camg && (*chunks.camg & kCamgHam) != 0) {
    return message(
        "HAM picture (CAMG %08X): only colour-mapped and 24-bit RGB pictures can be "
        "read",
        *chunks.camg);
  }
  if (chunks.camg && (*chunks.camg & kCamgHalfBright) != 0) {
    return message(
        "half-bright picture (CAMG %08X): only colour-mapped and 24-bit RGB pictures "
        "can be read",
        *chunks.camg);
  }
  if (chunks.directColour) {
    return "direct-colour picture (DCOL chunk): only colour-mapped and 24-bit RGB pictures can "
           "be read";
  }
  const Bmhd& bmhd = *chunks.bmhd;
  // Accepts 1 to 8 planes (up to 256 pixel values) or exactly 24; 9 to 23 and 25 or more are
  // refused.
  if (bmhd.planes == 0 || (bmhd.planes > 8 && bmhd.planes != 24)) {
    return message(
        "BMHD gives %u planes: only 1 to 8 colour-mapped planes or 24 planes of RGB "
        "can be read",
        bmhd.planes);
  }
  if (bmhd.masking > 2) {
    return message(
        "masking %u is not supported: only 0 (none), 1 (mask plane) and 2 "
        "(transparent colour)",
        bmhd.masking);
  }
  if (bmhd.compression > 1) {
    return message("compression %u is not supported: only 0 (none) and 1 (ByteRun1)",
                   bmhd.compression);
  }
  if (!chunks.body) {
    return "no BODY chunk";
  }
  return std::nullopt;
}

// Unpacks one ByteRun1 row into `out`; an error, or nothing.
std::optional<std::string> unpackRow(ByteCursor& in, std::span<uint8_t> out, uint32_t row) {
  // Fills exactly out.size() bytes; a run may not straddle two rows, which keeps each plane row
  // aligned with the next.
  size_t filled = 0;
  while (filled < out.size()) {
    const std::optional<uint8_t> head = in.u8();
    if (!head) {
      return message("ByteRun1 data ends in row %u", row);
    }
    const auto n = static_cast<int8_t>(*head);
    if (n == -128) {
      continue;  // no operation
    }
    // Header 5 means the next 6 bytes are literal; header -3 means the next byte repeated 4 times.
    const size_t count = n >= 0 ? static_cast<size_t>(n) + 1 : static_cast<size_t>(1 - n);
    if (count > out.size() - filled) {
      return message("ByteRun1 run of %zu bytes crosses the end of row %u", count, row);
    }
    if (n >= 0) {
      const std::optional<std::span<const uint8_t>> literal = in.take(count);
      if (!literal) {
        return message("ByteRun1 data ends in row %u", row);
      }
      std::memcpy(out.data() + filled, literal->data(), count);
    } else {
      const std::optional<uint8_t> value = in.u8();
      if (!value) {
        return message("ByteRun1 data ends in row %u", row);
      }
      std::memset(out.data() + filled, *value, count);
    }
    filled += count;
  }
  return std::nullopt;
}

// The colours of the pixel values of a colour-mapped picture, and how many there are.
struct ColourMap {
  std::array<Rgb, 256> colours{};
  uint32_t entries = 0;
};

// With more than 8 planes the map stays empty: 24-plane pixels are converted directly and never
// look it up.
ColourMap colourMap(const Chunks& chunks) {
  ColourMap map;
  const unsigned planes = chunks.bmhd->planes;
  if (planes > 8) {
    return map;
  }
  if (!chunks.cmap) {
    // No CMAP gives even greys over 2^planes entries: 1 plane gives 0 and 255, 2 planes 0, 85, 170
    // and 255.
    map.entries = uint32_t{1} << planes;
    for (uint32_t i = 0; i < map.entries; ++i) {
      const auto grey = static_cast<uint8_t>(i * 255 / (map.entries - 1));
      map.colours[i] = {grey, grey, grey};
    }
    return map;
  }
  const std::span<const uint8_t> cmap = *chunks.cmap;
  // A 48-byte CMAP gives 16 colours; a trailing partial triple is ignored and entries past 256 are
  // dropped. A CMAP with fewer than 2^planes entries leaves higher values without a colour, which
  // fails only if a pixel uses one.
  map.entries = static_cast<uint32_t>(std::min<size_t>(cmap.size() / 3, 256));
  for (uint32_t i = 0; i < map.entries; ++i) {
    map.colours[i] = {cmap[3 * i], cmap[3 * i + 1], cmap[3 * i + 2]};
  }
  return map;
}

}  // namespace

PictureResult readIlbm(std::span<const uint8_t> file) {
  ByteCursor whole(file);
  const std::optional<std::span<const uint8_t>> formTag = whole.take(4);
  if (!formTag || !isTag(*formTag, "FORM")) {
    return failure("not an IFF file: it does not begin with FORM");
  }
  const std::optional<uint32_t> formLength = whole.be32();
  if (!formLength) {
    return failure("the file ends inside the FORM header");
  }
  const std::optional<std::span<const uint8_t>> form = whole.take(*formLength);
  if (!form) {
    return failure(message("FORM length %u runs past the end of the file (%zu bytes)", *formLength,
                           file.size()));
  }
  ByteCursor in(*form);
  const std::optional<std::span<const uint8_t>> formType = in.take(4);
  if (!formType) {
    return failure(message("FORM of %u bytes holds no form type", *formLength));
  }
  if (!isTag(*formType, "ILBM")) {
    return failure(message("FORM type '%s', not ILBM", tagText(*formType).c_str()));
  }

  Chunks chunks;
  // 8 is the size of the FORM tag and length, so chunk offsets are counted from the start of the
  // file.
  if (std::optional<std::string> error = takeChunks(in, 8, chunks)) {
    return failure(std::move(*error));
  }
  if (std::optional<std::string> error = checkKind(chunks)) {
    return failure(std::move(*error));
  }

  const Bmhd& bmhd = *chunks.bmhd;
  const uint32_t width = bmhd.width;
  const uint32_t height = bmhd.height;
  const unsigned planes = bmhd.planes;
  // Two 16-bit dimensions cannot overflow 64 bits.
  const uint64_t pixelCount = uint64_t{width} * height;
  if (pixelCount > kMaxPicturePixels) {
    return failure(message("picture of %u x %u pixels is larger than the limit of %llu pixels",
                           width, height, static_cast<unsigned long long>(kMaxPicturePixels)));
  }
  // Each plane row is padded to whole 16-bit words: width 20 needs 2 words, 4 bytes.
  const size_t rowBytes = 2 * ((size_t{width} + 15) / 16);
  // Masking 1 stores an extra mask row after each line's planes; it is consumed to stay in step,
  // though its bits are dropped.
  const unsigned planeRows = planes + (bmhd.masking == 1 ? 1 : 0);
  const std::span<const uint8_t> body = *chunks.body;
  // Neither factor overflows: rows of 8 KiB, 25 planes, 65,535 rows.
  const uint64_t needed = *checkedProduct({rowBytes, planeRows, height});
  // Uncompressed data must hold every row byte; ByteRun1 data may be up to 64 times smaller. Where
  // the product overflows, the check is skipped.
  const uint64_t gain = bmhd.compression == 1 ? kMaxByteRunGain : 1;
  const std::optional<uint64_t> most = checkedProduct({body.size(), gain});
  if (most && needed > *most) {
    return failure(
        message("BODY of %zu bytes is too short for %u x %u pixels (%llu bytes unpacked)",
                body.size(), width, height, static_cast<unsigned long long>(needed)));
  }

  const ColourMap map = colourMap(chunks);
  // Allocated only after the BODY was shown large enough, so a small BODY cannot make the decoder
  // allocate a large picture.
  Picture picture{width, height, std::vector<Rgb>(static_cast<size_t>(pixelCount))};
  std::vector<uint8_t> unpacked(rowBytes);
  std::vector<uint32_t> values(width);
  ByteCursor data(body);
  for (uint32_t row = 0; row < height; ++row) {
    std::fill(values.begin(), values.end(), 0);
    for (unsigned plane = 0; plane < planeRows; ++plane) {
      std::span<const uint8_t> bits;
      if (bmhd.compression == 0) {
        const std::optional<std::span<const uint8_t>> raw = data.take(rowBytes);
        if (!raw) {
          return failure(message("BODY ends in row %u", row));
        }
        bits = *raw;
      } else {
        if (std::optional<std::string> error = unpackRow(data, unpacked, row)) {
          return failure(std::move(*error));
        }
        bits = unpacked;
      }
      // The mask row was still read or unpacked above, so the cursor is on the next row's first
      // plane.
      if (plane >= planes) {
        continue;  // the mask plane
      }
      for (uint32_t x = 0; x < width; ++x) {
        // Bits run most significant first: pixel 10 is bit 5 of byte 1. Plane p supplies bit p of
        // the value, so plane 0 is the lowest bit.
        values[x] |= static_cast<uint32_t>(bits[x / 8] >> (7 - x % 8) & 1) << plane;
      }
    }
    Rgb* out = picture.pixels.data() + static_cast<size_t>(row) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t value = values[x];
      if (planes == 24) {
        // For 24 planes, planes 0 to 7 form the lowest byte, taken as red; 8 to 15 green; 16 to 23
        // blue.
        out[x] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value >> 16)};
      } else if (value < map.entries) {
        out[x] = map.colours[value];
      } else {
        return failure(message("pixel (%u, %u) has the value %u, but the CMAP holds %u colours", x,
                               row, value, map.entries));
      }
    }
  }
  return {std::move(picture), ""};
}

}  // namespace kelbo
