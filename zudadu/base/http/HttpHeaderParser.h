#pragma once
// Header blocks of HTTP/1.1 messages: a start line, field lines and the
// empty line that ends them, read from a stream that may run dry anywhere.
//
// Every accepted line is committed (the stream's checkpoint) and counted, so
// a run cut short by a would-block (rdr::BlockException, passed through)
// resumes at the first line not yet accepted when parseHeaders is called
// again with more input. A second run after a complete block (trailer
// fields of a chunked body) continues with the same count and map and reads
// no start line.
//
// Limits: a line holds at most 8192 bytes (CR bytes are dropped, the LF is
// not counted); a block holds the start line and at most 499 field lines.
// Failures are HttpParseException (type "HttpParse"); lines accepted before
// a failure stay in the map. The end of the stream before the empty line is
// no complete block: the stream's end-of-stream exception passes through.

#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/FileConfig.h"
#include "zudadu/base/plat/String.h"

#include <map>

namespace rdr {
class InStream;
class ReadBudget;
} // namespace rdr

namespace http {

class HttpParseException : public plat::Exception {
public:
  explicit HttpParseException(const char* text);
  ~HttpParseException() override;
};

class HttpHeaderParser {
public:
  // The longest line accepted, its CR LF not counted.
  static constexpr int MaxLineLength = 8192;
  // lineCount may not reach this: the start line and 499 field lines.
  static constexpr int LineCountLimit = 501;

  HttpHeaderParser();
  virtual ~HttpHeaderParser();
  HttpHeaderParser(const HttpHeaderParser&) = delete;
  HttpHeaderParser& operator=(const HttpHeaderParser&) = delete;

  // Reads lines up to the empty line that ends the block (see above).
  void parseHeaders();
  // The value of the field whose name matches without regard to case (all
  // lines of that name joined with ","), or null.
  const char* getHeader(const char* name) const;

  // The start line, writable; false refuses it ("Bad first line").
  virtual bool parseFirstLine(char* line) = 0;

  // Input, not owned; set by the user before each run.
  rdr::InStream* in = nullptr;
  // The current line.
  plat::DString line;
  // Lines accepted so far, the start line included.
  int lineCount = 0;
  // True: the caller commits the input itself. Such a caller cannot resume
  // after a would-block (the lines since its commit would be read twice);
  // it starts again with a fresh parser.
  bool noCommit = false;
  // The fields by name, names as first written.
  plat::StringMapNoCase headers;
  // The reader's budget for this turn of the loop, or null. Once it is
  // spent after an accepted line, the run ends with rdr::BlockException
  // and resumes at the next line when called again (not with noCommit).
  rdr::ReadBudget* budget = nullptr;

private:
  void readHeaderLine();
  void addHeaderLine(char* text);
  void appendValue(const plat::String& name, plat::String& stored, const char* value);
  void commit();

  // Room of values this run has grown, so that many lines of one name cost
  // linear time: the buffer it was recorded for, its length and capacity.
  struct Room {
    const char* buf;
    int len;
    int cap;
  };
  std::map<plat::String, Room, plat::ConfigNameLess> room_;
};

// Status line: version, SP, status (100-999), SP, reason (may be empty, not
// stored).
class HttpResponseHeaderParser : public HttpHeaderParser {
public:
  HttpResponseHeaderParser();
  ~HttpResponseHeaderParser() override;

  bool parseFirstLine(char* line) override;

  char version[10];  // at most 9 bytes stored
  int status = -1;   // -1 until parsed
};

// Request line: method, SP, target, SP, version (each cut to its field).
class HttpRequestHeaderParser : public HttpHeaderParser {
public:
  HttpRequestHeaderParser();
  ~HttpRequestHeaderParser() override;

  bool parseFirstLine(char* line) override;

  char method[16];   // at most 15 bytes stored
  char target[512];  // at most 511 bytes stored
  char version[10];  // at most 9 bytes stored
};

} // namespace http
