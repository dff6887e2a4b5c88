/*
 * Draws a package's contact sheet into a named file after a fixed run of checks: open the package,
 * discover its layout keeping the pieces, refuse a rejected layout, refuse a sheet that is the
 * package itself, open the output target, draw, finish, then see whether the package changed. Each
 * failure puts one line on `errors` and gives kStatusNotUnpacked. The only other outcome besides
 * success is kStatusChanged, after the sheet has been finished.
 */
#include "main/package_sheet.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <variant>

#include "io/new_file.h"
#include "io/standard_streams.h"
#include "main/diagnostics.h"
#include "package/discover_layout.h"
#include "pictures/contact_sheet.h"

namespace kelbo {

namespace {

// The header check's message: why the package was rejected.
std::string rejection(const Layout& layout) {
  // A layout rejected without a reason is shown as plain "rejected".
  const std::string why = layout.rejection();
  return why.empty() ? "rejected" : why;
}

void say(std::FILE* errors, const std::string& line) {
  std::fputs(line.c_str(), errors);
  std::fflush(errors);
}

}  // namespace

int drawPackageSheet(const std::string& packagePath, const std::string& sheet, bool oldFontMode,
                     std::FILE* errors) {
  int error = 0;
  const std::optional<PackageReader> package = openPackage(packagePath, &error);
  if (!package) {
    say(errors, openFailureLine(packagePath, openFailureOf(error)));
    return kStatusNotUnpacked;
  }
  const Layout layout = discoverLayout(*package, oldFontMode, Keep::Pieces);
  if (layout.rejected()) {
    say(errors, "kelbo: " + packagePath + ": " + rejection(layout) + "\n");
    return kStatusNotUnpacked;
  }
  // Compared by file identity rather than by name, so another path to the package's own file is
  // refused too.
  if (FileIdentity::at(sheet).sameAs(package->identity())) {
    say(errors, "kelbo: " + shownName(sheet) + ": the sheet would be the package; not drawn\n");
    return kStatusNotUnpacked;
  }
  std::string why;
  std::optional<OutputTarget> out = OutputTarget::open(sheet, package->identity(), why);
  if (!out) {
    say(errors, "kelbo: " + shownName(sheet) + ": " + why + "\n");
    return kStatusNotUnpacked;
  }
  std::string reason;
  // A sheet that fails leaves the file that stood under its name.
  const bool drawn = writeImageSheet(out->out(), *package, layout, reason);
  if (!drawn) {
    // The unfinished target is dropped before the line is said, so it is never finished.
    out.reset();
    say(errors, "kelbo: " + sheet + ": " + reason + "\n");
    return kStatusNotUnpacked;
  }
  if (!out->finish(package->identity())) {
    say(errors, fileErrorLine(sheet, "cannot be written", errno));
    return kStatusNotUnpacked;
  }
  // Checked last: the finished sheet stays in place, yet the status reports the change.
  if (package->changedSinceOpened()) {
    say(errors, changedLine(packagePath));
    return kStatusChanged;
  }
  return kStatusUnpacked;
}

}  // namespace kelbo
