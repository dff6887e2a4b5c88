/*
 * Writes extract.log either through an OutputFile or into a string, both started with the header
 * line by create and inMemory. Every line goes through append, which writes to the file when one
 * is held and adds to text_ otherwise; writeLine adds CR LF to formatLogLine's text.
 */
#include "io/extraction_log.h"

#include <cstdio>
#include <string_view>

#include "io/wrap32.h"

namespace kelbo {

std::optional<ExtractionLog> ExtractionLog::create(const OutputFolder& folder,
                                                   const std::string& name,
                                                   const FileIdentity& package) {
  std::optional<OutputFile> file = folder.create(name, package);
  if (!file) {
    return std::nullopt;
  }
  ExtractionLog log(std::move(*file));
  log.append(kLogHeaderLine);
  return log;
}

ExtractionLog ExtractionLog::inMemory() {
  ExtractionLog log(std::nullopt);
  log.append(kLogHeaderLine);
  return log;
}

void ExtractionLog::append(std::string_view text) {
  if (file_) {
    file_->write(text.data(), text.size());
  } else {
    text_ += text;
  }
}

std::string formatLogLine(const std::string& name, int32_t pos, int32_t count, int gap) {
  char columns[64];
  const int length = std::snprintf(columns, sizeof columns, " %08X %08X %02X", hex32(pos),
                                   hex32(count), static_cast<unsigned>(gap));
  std::string line = name;
  // Names of 20 characters or more are kept whole and push the columns right rather than being
  // cut; a 5-character name gets 15 spaces, so its offset starts at column 21.
  if (line.size() < 20) {
    line.resize(20, ' ');
  }
  line.append(columns, static_cast<size_t>(length));
  return line;
}

void ExtractionLog::writeLine(const std::string& name, int32_t pos, int32_t count, int gap) {
  std::string line = formatLogLine(name, pos, count, gap);
  line += "\r\n";
  append(line);
}

}  // namespace kelbo
