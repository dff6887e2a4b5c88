// Points in a run of kelbo-pack at which a test can stop it, to change ORIGINAL, signal or kill
// it there; and the choice of the named temporary file that file systems without unnamed files
// get. kelbo-pack itself sets neither: without a hook each point does nothing.
#pragma once

namespace kelbo {

enum class PackStep {
  kListed,    // ORIGINAL opened and its pieces listed, no piece's file compared yet
  kCompared,  // every piece's file compared, nothing written yet
  kWritten,   // OUT written, not yet flushed nor given its name
  kFlushed,   // OUT flushed to disk, not yet given its name
};

using PackHook = void (*)(PackStep step);

void setPackHook(PackHook hook);
void reachPackStep(PackStep step);

// Write OUT to a named temporary file even where an unnamed one can be made.
void setNamedTemporary(bool named);
bool namedTemporary();

}  // namespace kelbo
