#pragma once
// plat::FileConfig: the plain-text settings format, a file of "key=value"
// lines.
//
// Reading: a line ends at LF and every CR is dropped; leading blanks (space,
// tab, LF, VT, FF, CR) are removed; "\n", "\r" and "\\" are decoded (any
// other backslash stays as it is); the line splits at its first '=' into the
// key (trailing blanks kept, may be empty) and the value (further '='
// included). A line without '=' is a key without value. There are no
// comments and no quoting. Invalid UTF-8 becomes U+FFFD; a line longer than
// 262144 bytes fails with "String exceeds maximum length".
//
// Writing: one line per entry in map order: the key, then, when the value
// is not null, '=' and the value with LF, CR and backslash escaped.
// Every write replaces the file whole through a transacted file, so a
// failed write leaves the old file as it was.
//
// Which file to read is always the caller's choice; nothing here looks for
// files.

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/String.h"

#include <map>

namespace rdr {
class InStream;
class OutStream;
} // namespace rdr

namespace plat {

// Keys compared case-insensitively; a value may be null (key without '=').
using StringMapNoCase = std::map<String, String, ConfigNameLess>;
// The alias table of a configuration (Configuration::getAliases).
using AliasTable = std::map<String, ParameterAlias*, ConfigNameLess>;

class FileConfig {
public:
  // Sets each line's key to its value at priority in config (the global
  // configuration when null); names of no parameter are ignored. Logs on
  // "FileConfig". Opening or reading failures propagate (a missing file is
  // a plat::SystemException with code ENOENT).
  static void load(Configuration* config, const char* path, int priority);
  // The same from a stream already open; path only names it in the log.
  static void load(Configuration* config, rdr::InStream& in, const char* path, int priority);

  // Reads lines to the end of the stream into map: a new key is inserted,
  // an existing one (case ignored) takes the new value. A key naming an
  // alias of aliases (when given) stores the value under the alias's
  // targets instead.
  static void readEntries(rdr::InStream& in, StringMapNoCase& map, const AliasTable* aliases);
  static void readFile(const char* path, StringMapNoCase& map, const AliasTable* aliases);

  // Reads one line and splits it in place: line becomes the key; the result
  // points at the value inside line, or is null without '='. The end of the
  // stream before any byte throws rdr::EndOfStream.
  static const char* parseLine(rdr::InStream& in, String& line);

  static void writeEntries(rdr::OutStream& out, const StringMapNoCase& map);
  // Replaces path with the entries (flags: plat::StdioFile flags, e.g.
  // FlagPrivate).
  static void writeFile(const char* path, const StringMapNoCase& map, int flags);

  // Stores in path, for every parameter of config (children included)
  // whose effective text differs from the parameter of that name in
  // reference, its text. Other entries of the file are kept. Writes only
  // when something changed.
  static void saveParameters(Configuration* config, const char* path,
                             const Configuration& reference, int flags);
  // Where a failure of setValue's came from: reading the file there, or
  // writing the new one in its place.
  enum class Step { reading, writing };
  // Sets key to value (null: a key without value) in path, creating the
  // file when missing. A key the format cannot hold as one name (see
  // checkName) is refused before the file is touched. Where step is given,
  // it tells, when something is thrown, the step that failed.
  static void setValue(const char* path, const char* key, const char* value, int flags,
                       Step* step = nullptr);
  // setValue on the entry name of the folder open at dirFd (an O_PATH
  // descriptor will do), every step relative to that descriptor: whatever
  // is put at the folder's path meanwhile, the file read is the one in
  // that folder and the new one lands there. The entry is opened without
  // following a symbolic link of another user (refused as a read with
  // EACCES; the user's or root's link is read through, and one leading
  // nowhere reads as a missing file); a folder there is refused with
  // EISDIR, anything else that is no regular file with EINVAL. The new
  // file is made beside it under a fresh name (openat, O_EXCL |
  // O_NOFOLLOW; 0600 with FlagPrivate, else 0664 less the umask, an
  // existing file's mode kept), synced, and renamed over the entry with
  // renameat. Failures throw SystemExceptionFmt "Error reading \"%s\"" or
  // "Error writing \"%s\"" with path (the file's path, for the message
  // only), the temporary file removed.
  static void setValueAt(int dirFd, const char* name, const char* path, const char* key,
                         const char* value, int flags, Step* step = nullptr);
  // Throws plat::Exception "Bad setting name" unless the length bytes of
  // name make one key of a line: not empty, no '=', LF, CR or NUL, no blank
  // (space, tab, LF, VT, FF, CR) at either end.
  static void checkName(const char* name, size_t length);
  // Removes key from path; a missing file stays missing.
  static void removeValue(const char* path, const char* key, int flags);
};

// text with LF written as "\n", CR as "\r" and backslash as "\\".
String escapeLineBreaks(const char* text);

} // namespace plat
