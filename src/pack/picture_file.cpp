#include "pack/picture_file.h"

#include <algorithm>
#include <cstring>

#include "pack/checked_size.h"
#include "pack/message.h"

namespace kelbo {

namespace {

// Chunks other than those of the pixel data are kept up to this size each and this much in all;
// larger ones are passed over unread.
constexpr uint32_t kMaxSideChunk = uint32_t{64} << 10;
constexpr uint64_t kMaxSideChunks = uint64_t{1} << 20;

uint32_t be32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

uint16_t be16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Appends up to `count` bytes of the file to `into`; the number appended, -1 on an error. A
// count that the file cannot hold (a declared length) is cut to what it holds before any room is
// made for it.
int64_t append(PieceFile& file, std::vector<uint8_t>& into, uint64_t count, std::string& error) {
  count = heldLength(count, file.at < file.size ? file.size - file.at : 0);
  const size_t before = into.size();
  into.resize(before + static_cast<size_t>(count));
  const int64_t got = readBlock(file, into.data() + before, static_cast<size_t>(count), error);
  into.resize(before + static_cast<size_t>(std::max<int64_t>(got, 0)));
  return got;
}

std::string otherSize(uint32_t width, uint32_t height, const PictureFrame& frame) {
  return message("the picture is %u x %u pixels, the image %u x %u", width, height, frame.width,
                 frame.height);
}

std::string tooMuchData(const char* what, uint64_t bytes, const PictureFrame& frame) {
  return message("its %s of %llu bytes is more than a picture of %u x %u pixels can need", what,
                 static_cast<unsigned long long>(bytes), frame.width, frame.height);
}

bool isTag(const uint8_t* id, const char (&tag)[5]) {
  return std::memcmp(id, tag, 4) == 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> readIlbmPicture(PieceFile& file, const PictureFrame& frame,
                                                    std::string& error) {
  if (!frame.checkSize) {
    // kelbo's own file, whose FORM length need not count every byte: read whole, up to its size.
    return readWhole(file, frame.limit, error);
  }
  std::vector<uint8_t> bytes;
  int64_t got = append(file, bytes, 12, error);
  if (got < 0) {
    return std::nullopt;
  }
  if (got < 12 || !isTag(bytes.data(), "FORM")) {
    return bytes;  // not a FORM: the reader says so
  }
  const uint32_t formLength = be32(bytes.data() + 4);
  // The BODY of the largest picture of the image's size: 24 planes and a mask, every row
  // uncompressed or made longer by ByteRun1 (at most 129 bytes for 128), and some room.
  const uint64_t rowBytes = 2 * ((uint64_t{frame.width} + 15) / 16);
  const uint64_t maxBody = 2 * *checkedProduct({rowBytes, 25, frame.height}) + (64 << 10);
  uint64_t remaining = formLength >= 4 ? formLength - 4 : 0;
  uint64_t sideKept = 0;
  bool skipped = false;
  while (remaining >= 8) {
    const size_t header = bytes.size();
    got = append(file, bytes, 8, error);
    if (got < 0) {
      return std::nullopt;
    }
    if (got < 8) {
      return bytes;  // the file ends early: the reader says where
    }
    const uint32_t length = be32(bytes.data() + header + 4);
    const uint64_t padded = uint64_t{length} + (length & 1);
    const uint64_t present = std::min<uint64_t>(padded, remaining - 8);
    const bool bmhd = isTag(bytes.data() + header, "BMHD");
    const bool body = isTag(bytes.data() + header, "BODY");
    if (body && std::min<uint64_t>(length, remaining - 8) > maxBody) {
      error = tooMuchData("BODY", length, frame);
      return std::nullopt;
    }
    const bool keep =
        bmhd || body || (present <= kMaxSideChunk && sideKept + present <= kMaxSideChunks);
    if (keep) {
      if (!bmhd && !body) {
        sideKept += present;
      }
      got = append(file, bytes, present, error);
      if (got < 0) {
        return std::nullopt;
      }
      if (bmhd && got >= 4) {
        const uint16_t width = be16(bytes.data() + header + 8);
        const uint16_t height = be16(bytes.data() + header + 10);
        if (width != frame.width || height != frame.height) {
          error = otherSize(width, height, frame);
          return std::nullopt;
        }
      }
      if (static_cast<uint64_t>(got) < present) {
        return bytes;
      }
    } else {
      bytes.resize(header);
      if (!skipBlock(file, present)) {
        return bytes;
      }
      skipped = true;
    }
    remaining -= 8 + present;
  }
  if (remaining > 0 && append(file, bytes, remaining, error) < 0) {
    return std::nullopt;
  }
  if (skipped) {
    // The FORM as kept: its length counts the chunks read.
    const auto kept = static_cast<uint32_t>(bytes.size() - 8);
    bytes[4] = static_cast<uint8_t>(kept >> 24);
    bytes[5] = static_cast<uint8_t>(kept >> 16);
    bytes[6] = static_cast<uint8_t>(kept >> 8);
    bytes[7] = static_cast<uint8_t>(kept);
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> readPngPicture(PieceFile& file, const PictureFrame& frame,
                                                   std::string& error) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> bytes;
  int64_t got = append(file, bytes, 8, error);
  if (got < 0) {
    return std::nullopt;
  }
  if (got < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
    return bytes;  // not a PNG: the reader says so
  }
  // The image data of the largest picture of the image's size: 16-bit RGBA, interlaced, stored
  // uncompressed, and some room.
  const uint64_t rawBytes =
      *checkedProduct({uint64_t{frame.width} * 8 + 8, uint64_t{frame.height} + 7});
  const uint64_t maxData = 2 * rawBytes + (uint64_t{1} << 20);
  uint64_t data = 0;
  uint64_t sideKept = 0;
  for (;;) {
    const size_t header = bytes.size();
    got = append(file, bytes, 8, error);
    if (got < 0) {
      return std::nullopt;
    }
    if (got < 8) {
      return bytes;
    }
    const uint32_t length = be32(bytes.data() + header);
    const uint8_t* type = bytes.data() + header + 4;
    if (length > 0x7FFFFFFF) {
      return bytes;  // the reader refuses the length
    }
    const uint64_t withCrc = uint64_t{length} + 4;
    const bool ihdr = isTag(type, "IHDR");
    const bool idat = isTag(type, "IDAT");
    const bool iend = isTag(type, "IEND");
    const bool critical = (type[0] & 0x20) == 0;
    const bool text = isTag(type, "tEXt") || isTag(type, "zTXt") || isTag(type, "iTXt");
    if (idat) {
      data += length;
      if (data > maxData) {
        error = tooMuchData("image data", data, frame);
        return std::nullopt;
      }
    }
    const bool keep = idat || ((ihdr || iend || critical) && withCrc <= kMaxSideChunk) ||
                      (!text && withCrc <= kMaxSideChunk && sideKept + withCrc <= kMaxSideChunks);
    if (!keep) {
      if (critical) {
        return bytes;  // a critical chunk too large to be sound: the reader refuses it
      }
      bytes.resize(header);
      if (!skipBlock(file, withCrc)) {
        return bytes;
      }
      continue;
    }
    if (!idat && !ihdr && !iend && !critical) {
      sideKept += withCrc;
    }
    got = append(file, bytes, withCrc, error);
    if (got < 0) {
      return std::nullopt;
    }
    if (ihdr && got >= 8) {
      const uint32_t width = be32(bytes.data() + header + 8);
      const uint32_t height = be32(bytes.data() + header + 12);
      if (width != frame.width || height != frame.height) {
        error = otherSize(width, height, frame);
        return std::nullopt;
      }
    }
    if (iend || static_cast<uint64_t>(got) < withCrc) {
      return bytes;  // nothing behind IEND is read
    }
  }
}

}  // namespace kelbo
