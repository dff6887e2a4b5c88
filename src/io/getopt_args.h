// A command line as getopt_long takes it: writable C strings behind argv[0], the program's name,
// and a null pointer after the last.
#pragma once

#include <string>
#include <vector>

namespace kelbo {

class GetoptArgs {
 public:
  GetoptArgs(const char* program, const std::vector<std::string>& args) {
    storage_.reserve(args.size() + 1);
    storage_.emplace_back(program);
    storage_.insert(storage_.end(), args.begin(), args.end());
    for (std::string& arg : storage_) {
      argv_.push_back(arg.data());
    }
    argv_.push_back(nullptr);
  }
  GetoptArgs(const GetoptArgs&) = delete;
  GetoptArgs& operator=(const GetoptArgs&) = delete;

  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

}  // namespace kelbo
