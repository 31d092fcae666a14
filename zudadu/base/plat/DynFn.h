#pragma once
// Optional functions looked up in shared libraries at run time.
//
// A library list is a comma-separated list of entries. Unless the names are
// literal, an entry without a '/' is a short library name, optionally with
// a bracketed version list: "c[6,7]" tries libc.so.6 then libc.so.7, "m"
// tries libm.so. An entry with a '/' (or any entry, with literal names) is
// a file name handed to dlopen as it stands.

namespace plat {

class DynFn {
public:
  DynFn() : fn(nullptr), handle(nullptr) {}
  // The library stays loaded (and fn usable) until close(); destruction
  // does not unload it.
  ~DynFn() = default;

  // Tries each library of libSpec in order; in the first one that loads,
  // looks up each name of the comma-separated symbols in order. The first
  // symbol found becomes fn and the library stays open in handle. Returns
  // whether a symbol was found; when none was, fn and handle are null (the
  // caller falls back to something else).
  bool open(const char* libSpec, const char* symbols, bool literalNames = false);
  // Unloads the library (when one is open) and clears fn and handle.
  void close();

  template <typename F> F get() const { return reinterpret_cast<F>(fn); }

  void* fn;
  void* handle;

  // Replacement for dlopen/dlsym: gets each library file name tried and the
  // symbol list; answers true with fn and handle set when it found one.
  // Null (the default) uses the system's loader.
  using Hook = bool (*)(const char* file, const char* symbols, void** fn, void** handle);
  static void setHook(Hook hook);
};

} // namespace plat
