// kelbo --json prints its document in parts while discovery goes on: the same bytes as the
// document made the plain way, as one tree from the collected layout, on the sample layouts
// and on thousands of generated packages in both font modes.
#include <gtest/gtest.h>

#include <string>

#include "io/console.h"
#include "io/package_reader.h"
#include "main/layout_json.h"
#include "package/discover_layout.h"
#include "support/package_bytes.h"
#include "support/plain_json.h"
#include "support/random_packages.h"
#include "support/sample_layouts.h"

namespace kelbo {
namespace {

using test::packageBytesOf;
constexpr uint64_t kSeed = 20261217;
constexpr size_t kPackageCount = 600;

TEST(LayoutJsonTwin, SampleLayouts) {
  const std::vector<uint8_t> demo = test::demoLikeBytes();
  const std::vector<uint8_t> none;
  Layout noDelta = test::demoLikeLayout();
  noDelta.addressMap->addrDelta.reset();
  const struct {
    const char* name;
    Layout layout;
    const std::vector<uint8_t>& bytes;
  } cases[] = {{"demo", test::demoLikeLayout(), demo},
               {"no addrDelta", noDelta, demo},
               {"cut short", test::cutShortLayout(), none},
               {"rejected", test::rejectedLayout(), none},
               {"seek failure", test::seekFailureLayout(), none},
               {"nothing", Layout{}, none}};
  for (const auto& c : cases) {
    EXPECT_EQ(layoutJson(c.layout, packageBytesOf(c.bytes)),
              test::plainLayoutJson(c.layout, packageBytesOf(c.bytes)))
        << c.name;
  }
}

TEST(LayoutJsonTwin, GeneratedPackagesInBothFontModes) {
  size_t differing = 0;
  std::string first;
  for (size_t i = 0; i < kPackageCount; ++i) {
    const test::GeneratedPackage package = test::randomPackage(kSeed, i);
    const PackageReader reader{build::Bytes(package.bytes)};
    for (const bool oldFontMode : {false, true}) {
      Console console;
      const int status = printLayoutJson(reader, oldFontMode, console);
      const Layout layout = discoverLayout(reader, oldFontMode);
      const std::string plain = test::plainLayoutJson(layout, packageBytesOf(package.bytes));
      const bool same = console.text() == plain && status == runOutcome(layout).status;
      if (!same && ++differing == 1) {
        first = package.label + (oldFontMode ? " (/old)" : "");
      }
    }
  }
  EXPECT_EQ(differing, 0u) << "the first: " << first;
}

}  // namespace
}  // namespace kelbo
