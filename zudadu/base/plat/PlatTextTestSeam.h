#pragma once
// The test seam of the text layer (module platText): hooks only tests and
// fuzz targets call. Only they and the files that implement the hooks
// include this header.

namespace plat {

// RegexDfa.cpp: turns the automaton off and on for every regex, so that
// tests can compare both ways of matching.
void setRegexDfaEnabled(bool enabled);

} // namespace plat
