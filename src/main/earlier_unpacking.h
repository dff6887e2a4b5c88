// The folder a run is about to write, as an earlier unpacking left it: the files that
// unpacking wrote and those of them the user changed since. A run changes nothing where an
// edit would be lost (unless forced), and afterwards removes what the earlier unpacking wrote
// and this one did not, so that every file standing in the folder belongs to the package in
// extract.log, and notes what it wrote for the next run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

struct EarlierUnpacking {
  bool present = false;             // an extract.log stands in the folder
  bool recorded = false;            // with kelbo's record of what it wrote: only then is a
                                    // file of it ever removed
  std::vector<std::string> files;   // what the earlier unpacking wrote, extract.log aside
  std::vector<std::string> edited;  // the files changed since (of those, or side files)
};

class PackageReader;
struct FileIdentity;

// The line the header check gives where it rejects the package ("Invalid magic", "Size's
// Mismatch"), found without writing anything; nothing for a package it takes.
std::optional<std::string> headerRejection(const PackageReader& package);

// Looks at the folder `folderFd` (AT_FDCWD: the current one).
EarlierUnpacking lookAtFolder(int folderFd);

// "kelbo: FILE was edited since it was unpacked; pack it, move it away, or give --force".
std::string editedLine(std::string_view path);

// After a run that wrote the folder: its files are those its extract.log lists (but the
// package at `packagePath`, which is never written) and the side files changed since
// `startedAt` (the time the file system gave extract.log when the run created it, in its own
// granularity), looked for only where `sideFiles` says the run was asked for some. Removes the
// files of a recorded earlier unpacking that this run did not write again (an edited one only with
// `force`), and writes the record of what this run wrote. False, with errno set, when the record
// could not be written.
bool settleFolder(int folderFd, const EarlierUnpacking& earlier, bool force, int64_t startedAt,
                  bool sideFiles, const std::string& packagePath, const FileIdentity& package);

}  // namespace kelbo
