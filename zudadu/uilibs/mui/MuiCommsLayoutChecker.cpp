/*
 * Counts each problem and formats its path and text into the caller's buffer, using empty strings
 * for nulls.
 */
#include "zudadu/uilibs/mui/MuiCommsLayoutChecker.h"

#include "zudadu/uilibs/mui/MuElement.h"

namespace mui {

void MuiCommsLayoutChecker::reportProblem(MuElement* element, const char* text) {
  problems_++;
  plat::String path = element ? element->path() : plat::String();
  out_.format("%s: %s\n", path.c_str() ? path.c_str() : "", text ? text : "");
}

} // namespace mui
