// What a whole run of the binary is expected to leave behind: its standard output, its exit
// status, every file by name and extract.log, built up in the order in which the run writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "package_builder/package_builder.h"
#include "support/log_header.h"
#include "support/run_kelbo.h"
#include "support/scratch_dir.h"

namespace kelbo::test {

// One line of extract.log, with its CR LF.
inline std::string expectedLogLine(const std::string& name, int32_t pos, int32_t count) {
  char line[96];
  std::snprintf(line, sizeof line, "%-20s %08X %08X FF\r\n", name.c_str(),
                static_cast<uint32_t>(pos), static_cast<uint32_t>(count));
  return line;
}

class ExpectedRun {
 public:
  // The split of `package`, built from `recipe` with consistent records: the four region files
  // and "Firmware image at". The firmware image's bytes must add up to 0 (build::fixChecksum),
  // so that fw_all.bin is a plain copy.
  static ExpectedRun afterSplit(const build::PackageRecipe& recipe, const build::Bytes& package) {
    ExpectedRun run;
    const auto fwStart = static_cast<int32_t>(build::firmwareStart(recipe));
    const auto loaderSize = static_cast<int32_t>(recipe.loader.size());
    const auto bootSize = static_cast<int32_t>(recipe.bootSegment.size());
    run.file("header.bin", 0, 60, slice(package, 0, 60));
    run.file("loader.bin", 60, loaderSize, recipe.loader);
    run.file("bootseg.bin", 60 + loaderSize, bootSize, recipe.bootSegment);
    run.file("fw_all.bin", fwStart, static_cast<int32_t>(recipe.firmware.size()), recipe.firmware);
    char line[64];
    std::snprintf(line, sizeof line, "Firmware image at %08Xh\n", static_cast<uint32_t>(fwStart));
    run.print(line);
    return run;
  }

  void print(const std::string& text) { output_ += text; }

  // A written piece: its log line and the file's content.
  void file(const std::string& name, int32_t pos, int32_t count, build::Bytes content) {
    log_ += expectedLogLine(name, pos, count);
    files_[name] = std::move(content);
  }

  // Compares everything: status 0, standard output, the set of files, each file, the log.
  void check(const ScratchDir& dir, const ProcessResult& result,
             const std::string& packageName) const {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, output_);
    std::vector<std::string> names = {packageName, "extract.log", "extract.record"};
    for (const auto& [name, content] : files_) {
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.files(), names);
    for (const auto& [name, content] : files_) {
      if (dir.exists(name)) {
        EXPECT_EQ(asText(dir.read(name)), asText(content)) << name;
      }
    }
    EXPECT_EQ(dir.readText("extract.log"), kLogHeader + log_);
  }

  static build::Bytes slice(const build::Bytes& bytes, size_t pos, size_t count) {
    return build::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + count));
  }

 private:
  std::string output_;
  std::string log_;
  std::map<std::string, build::Bytes> files_;
};

}  // namespace kelbo::test
