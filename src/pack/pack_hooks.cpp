/*
 * Keeps one hook and one named-temporary choice per process in file-scope variables; reachPackStep
 * calls the hook only when one is installed.
 */
#include "pack/pack_hooks.h"

namespace kelbo {

namespace {

PackHook installedHook = nullptr;
bool useNamedTemporary = false;

}  // namespace

void setPackHook(PackHook hook) {
  installedHook = hook;
}

void reachPackStep(PackStep step) {
  if (installedHook != nullptr) {
    installedHook(step);
  }
}

void setNamedTemporary(bool named) {
  useNamedTemporary = named;
}

bool namedTemporary() {
  return useNamedTemporary;
}

}  // namespace kelbo
