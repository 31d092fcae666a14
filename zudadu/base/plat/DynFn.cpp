/*
 * Finds an optional function by trying library files one after another until one of them has a
 * wanted symbol. open() turns the list into file names and passes each to tryLibrary(), which asks
 * the installed hook or else the system loader. One mutex guards the hook and the loader calls, so
 * setHook() waits for a lookup in progress.
 */
#include "zudadu/base/plat/DynFn.h"

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Mutex.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace plat {

namespace {

LogSrc vlog("DynamicFn");

Mutex& loaderMutex() {
  // Allocated and not deleted, so the mutex still works for code that runs during static
  // destruction.
  static Mutex* m = new Mutex;
  return *m;
}

DynFn::Hook hook = nullptr;

// Splits at commas that are not inside brackets.
std::vector<std::string> splitEntries(const char* spec, bool bracketsGroup) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (const char* p = spec; *p; p++) {
    if (bracketsGroup && *p == '[') depth++;
    // A stray ']' must not push the depth below zero, or later commas would no longer split.
    if (bracketsGroup && *p == ']' && depth > 0) depth--;
    if (*p == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  // Empty entries are kept, even for an empty list, so callers skip them.
  out.push_back(cur);
  return out;
}

bool tryLibrary(const char* file, const char* symbols, void** fnOut, void** handleOut) {
  Lock l(loaderMutex());
  if (hook) return hook(file, symbols, fnOut, handleOut);
  void* h = dlopen(file, RTLD_LAZY | RTLD_GLOBAL);
  if (!h) {
    vlog.trace(" [DynFnOpen(%s) failed]", file);
    return false;
  }
  for (const std::string& sym : splitEntries(symbols, false)) {
    if (sym.empty()) continue;
    void* f = dlsym(h, sym.c_str());
    if (f) {
      vlog.trace("found '%s' in '%s'", sym.c_str(), file);
      *fnOut = f;
      *handleOut = h;
      return true;
    }
    vlog.trace("  [DynFnFind(%s) failed]", sym.c_str());
  }
  // Reached when the library loaded but has none of the symbols; the caller then tries the next
  // file.
  dlclose(h);
  return false;
}

} // namespace

void DynFn::setHook(Hook h) {
  Lock l(loaderMutex());
  hook = h;
}

bool DynFn::open(const char* libSpec, const char* symbols, bool literalNames) {
  // Overwrites any earlier handle without unloading, so call close() before opening again.
  fn = nullptr;
  handle = nullptr;
  if (!libSpec || !symbols) return false;
  for (const std::string& entry : splitEntries(libSpec, !literalNames)) {
    if (entry.empty()) continue;
    std::vector<std::string> files;
    if (!literalNames && entry.find('/') == std::string::npos) {
      size_t open = entry.find('[');
      if (open != std::string::npos && entry.back() == ']') {
        std::string base = entry.substr(0, open);
        // For "c[6,7]" the bracket is at 1 and the size is 6, so 3 characters from position 2 give
        // "6,7".
        std::string versions = entry.substr(open + 1, entry.size() - open - 2);
        for (const std::string& v : splitEntries(versions.c_str(), false))
          if (!v.empty()) files.push_back("lib" + base + ".so." + v);
      } else {
        files.push_back("lib" + entry + ".so");
      }
    } else {
      files.push_back(entry);
    }
    for (const std::string& file : files) {
      void* f = nullptr;
      void* h = nullptr;
      // A hook may answer true without a function; that counts as not found.
      if (tryLibrary(file.c_str(), symbols, &f, &h) && f) {
        fn = f;
        handle = h;
        return true;
      }
    }
  }
  return false;
}

void DynFn::close() {
  if (handle) {
    Lock l(loaderMutex());
    // A hook's handle need not come from dlopen, so with a hook installed it is only forgotten.
    if (!hook) dlclose(handle);
  }
  handle = nullptr;
  fn = nullptr;
}

} // namespace plat
