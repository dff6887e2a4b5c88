// kelbo [OPTION]... PACKAGE [/old]: unpacks a device firmware package into the current
// directory (or the one -C names), or prints its layout.
#include "main/run.h"

int main(int argc, char** argv) {
  return kelbo::kelboMain(argc, argv);
}
