// Runs converters that owe nothing to kelbo (netpbm's ilbmtoppm, ppmtoilbm, pnmtopng, ...) on
// files, so that the tests can let real programs make the pictures a user would edit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelbo::test {

// The path of `name` on PATH, if it is installed.
std::optional<std::filesystem::path> findProgram(const std::string& name);

struct FilterRun {
  bool ok = false;       // it ran and ended with status 0
  std::string messages;  // its standard error, and its status when it failed
};

// Runs `program` with `args`, `input` as standard input and `output` as standard output.
FilterRun runFilter(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace kelbo::test
