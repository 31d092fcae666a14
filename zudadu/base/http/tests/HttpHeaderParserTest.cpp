// Header blocks fed whole, byte by byte, and read in turns cut short by a
// spent read budget must give the same result: the parser resumes at the
// first line it has not yet accepted.

#include "zudadu/base/http/HttpHeaderParser.h"
#include "zudadu/base/rdr/ReadBudget.h"
#include "zudadu/base/rdr/tests/TrickleInStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What a run ended with, in one comparable text: "ok" or the error, the
// start-line fields, the count, every field and the bytes left unread.
std::string describe(const http::HttpResponseHeaderParser& p, const std::string& end,
                     rdr::InStream& in) {
  // The read position is part of the text, so a run that takes one byte more or less than another
  // differs even when its fields agree. lineCount includes the start line: one field gives 2.
  std::string s = end + " | " + p.version + " " + std::to_string(p.status) + " | " +
                  std::to_string(p.lineCount) + " |";
  if (p.headers.size() > 8) {
    s += " " + std::to_string(p.headers.size()) + " fields";
  } else {
    for (const auto& [name, value] : p.headers)
      s += " [" + std::string(name.c_str()) + "=" + value.c_str() + "]";
  }
  s += " | at " + std::to_string(in.pos());
  return s;
}

// A result of blocked means that the same parser may be run again once there is more input or a
// new budget. The end of the stream is not caught here and reaches the caller.
std::string runOnce(http::HttpResponseHeaderParser& p) {
  try {
    p.parseHeaders();
    return "ok";
  } catch (rdr::BlockException&) {
    return "blocked";
  } catch (http::HttpParseException& e) {
    EXPECT_STREQ(e.typeName, "HttpParse");
    return e.message;
  }
}

// A response parser over a stream that already holds all of text.
struct Fed {
  // p.in points into this very object, so a Fed has to stay where it was built; a copy would read
  // from the original's stream.
  explicit Fed(const std::string& text) : in(std::vector<uint8_t>(text.begin(), text.end())) {
    in.feedAll();
    p.in = &in;
  }
  TrickleInStream in;
  http::HttpResponseHeaderParser p;
};

std::string parseWhole(const std::string& text) {
  Fed f(text);
  std::string end = runOnce(f.p);
  return describe(f.p, end, f.in);
}

std::string parseByteByByte(const std::string& text) {
  TrickleInStream in(std::vector<uint8_t>(text.begin(), text.end()));
  http::HttpResponseHeaderParser p;
  p.in = &in;
  std::string end = "blocked";
  // Parser and stream live across the loop, so each run resumes where the last one blocked. Cuts
  // fall everywhere, even between CR and LF, and a block that is still unfinished after the last
  // byte keeps blocked as its result.
  for (size_t fed = 0; end == "blocked" && fed < text.size(); fed++) {
    in.feed(1);
    end = runOnce(p);
  }
  return describe(p, end, in);
}

// All input there, but a budget of one byte: every turn ends after one
// accepted line. *turns receives the number of runs.
std::string parseInTurns(const std::string& text, int* turns) {
  Fed f(text);
  rdr::ReadBudget budget(1, 60000);
  f.p.budget = &budget;
  std::string end = "blocked";
  *turns = 0;
  // Lack of input and a spent budget both look like blocked. The position tells them apart: with
  // all input present, a turn that moves nothing means the block is unfinished. Starting from -1
  // lets the first turn run even at position 0.
  for (int before = -1; end == "blocked" && f.in.pos() != before; ++*turns) {
    before = f.in.pos();
    budget.begin(&f.in);
    end = runOnce(f.p);
  }
  return describe(f.p, end, f.in);
}

std::string fields(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "F" + std::to_string(i) + ": v\r\n";
  return s;
}

struct Case {
  const char* what;
  std::string input;
  std::string expect;  // the start of describe()'s text
};

TEST(HttpHeaderParser, BlocksGiveTheSameResultWholeAndByteByByte) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string longValue(8192 - 3, 'a');  // "X: " + value = 8192 bytes
  // In the first case 17 bytes of status line, 26 of Content-Type and 2 of the empty line give
  // position 45, with BODY unread. At the limit, the 500th field line is stored and counted before
  // the refusal, hence 501 lines and 500 fields. Fields are listed in name order, not in order of
  // arrival, so E stands before X.
  const std::vector<Case> cases = {
      {"status line with reason", ok + "Content-Type: text/plain\r\n\r\nBODY",
       "ok | HTTP/1.1 200 | 2 | [Content-Type=text/plain] | at 45"},
      {"empty reason after the space", "HTTP/1.1 200 \r\n\r\n", "ok | HTTP/1.1 200 | 1 | | at 17"},
      {"no space after the code", "HTTP/1.1 200\r\n\r\n", "Bad first line | "},
      {"two spaces before the code", "HTTP/1.1  200 OK\r\n\r\n", "Bad first line | "},
      {"empty version", " 200 OK\r\n\r\n", "Bad first line | "},
      {"code below 100", "HTTP/1.1 99 Low\r\n\r\n", "Bad first line | "},
      {"code above 999", "HTTP/1.1 1000 High\r\n\r\n", "Bad first line | "},
      {"code with a letter", "HTTP/1.1 20x OK\r\n\r\n", "Bad first line | "},
      {"version cut to 9 bytes", "HTTP/1.1000 204 No\r\n\r\n", "ok | HTTP/1.10 204 | 1 |"},
      {"bare LF line ends", "HTTP/1.0 404 Not Found\nA: b\n\n", "ok | HTTP/1.0 404 | 2 | [A=b]"},
      {"folded continuation line", ok + "A: 1\r\n  more\r\n\r\n",
       "Unsupported 'obs-fold' header | HTTP/1.1 200 | 2 | [A=1] | "},
      {"continuation with a tab", ok + "\tmore: x\r\n\r\n", "Unsupported 'obs-fold' header | "},
      {"missing colon", ok + "A: 1\r\nNoColonHere\r\n\r\n", "No colon in header | HTTP/1.1 200 | 2 | [A=1]"},
      {"NUL in a field line", ok + "A: x" + std::string(1, '\0') + "y\r\n\r\n", "Line has embedded nul | "},
      {"NUL in the status line", "HTTP/1.1 200 O" + std::string(1, '\0') + "K\r\n\r\n",
       "Line has embedded nul | "},
      {"line of 8192 bytes", ok + "X: " + longValue + "\r\n\r\n", "ok | HTTP/1.1 200 | 2 | [X=aaa"},
      {"line of 8193 bytes", ok + "X: " + longValue + "a\r\n\r\n", "Line exceeds maximum length | "},
      {"CR bytes do not count", ok + "X: " + longValue + "\r\r\n\r\n", "ok | HTTP/1.1 200 | 2 |"},
      {"499 field lines", ok + fields(499) + "\r\n", "ok | HTTP/1.1 200 | 500 | 499 fields"},
      {"the 500th field line", ok + fields(500) + "\r\n", "Too many headers | HTTP/1.1 200 | 501 | 500 fields"},
      {"same name in another case", ok + "Via: a\r\nVIA: b\r\nvia: c\r\n\r\n",
       "ok | HTTP/1.1 200 | 4 | [Via=a,b,c] | at 43"},
      {"blanks before the value dropped, after it kept", ok + "X: \t v  \r\nE:\r\n\r\n",
       "ok | HTTP/1.1 200 | 3 | [E=] [X=v  ]"},
      {"colon inside the value", ok + "Location: http://h:1/\r\n\r\n", "ok | HTTP/1.1 200 | 2 | [Location=http://h:1/]"},
      {"block not finished", ok + "A: 1\r\n", "blocked | HTTP/1.1 200 | 2 | [A=1] | at 23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whole = parseWhole(c.input);
    EXPECT_EQ(whole.compare(0, c.expect.size(), c.expect), 0) << whole;
    EXPECT_EQ(parseByteByByte(c.input), whole);
    int turns = 0;
    EXPECT_EQ(parseInTurns(c.input, &turns), whole);
    // One turn per field line at most (the first also takes the start line).
    if (whole.compare(0, 2, "ok") == 0) {
      // The first case has three line ends, so it needs at least two turns; a parser that ignored
      // the budget would finish in one.
      EXPECT_GE(turns, (int)std::count(c.input.begin(), c.input.end(), '\n') - 1);
    }
  }
}

TEST(HttpHeaderParser, LookupIgnoresCaseAndKeepsTheFirstName) {
  std::string text = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                     "proxy-authenticate: Basic realm=\"x\"\r\n"
                     "Proxy-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n";
  Fed f(text);
  f.p.parseHeaders();
  EXPECT_EQ(f.p.status, 407);
  EXPECT_STREQ(f.p.getHeader("PROXY-AUTHENTICATE"), "Basic realm=\"x\",Negotiate");
  // The map is ordered by name, so Content-Length comes first though it arrived last. Both
  // authenticate lines share one entry under the spelling that came first.
  EXPECT_STREQ(f.p.headers.begin()->first.c_str(), "Content-Length");
  EXPECT_STREQ(std::next(f.p.headers.begin())->first.c_str(), "proxy-authenticate");
  EXPECT_EQ(f.p.getHeader("Missing"), nullptr);
  EXPECT_EQ(f.p.getHeader(nullptr), nullptr);
}

// A second run reads trailer fields into the same map, counting on.
TEST(HttpHeaderParser, SecondRunReadsTrailersWithTheSameCount) {
  std::string text = "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n5\r\nhello\r\n0\r\nA: 2\r\nT: x\r\n\r\n";
  Fed f(text);
  f.p.parseHeaders();
  EXPECT_EQ(f.p.lineCount, 2);
  f.in.skip(13);  // the chunks, as the body reader would
  f.p.parseHeaders();
  EXPECT_EQ(f.p.lineCount, 4);
  EXPECT_STREQ(f.p.getHeader("a"), "1,2");
  EXPECT_STREQ(f.p.getHeader("T"), "x");

  // The limit counts the trailer lines too.
  std::string many = "HTTP/1.1 200 OK\r\n" + fields(498) + "\r\n" + fields(2) + "\r\n";
  // 498 fields and 2 trailers make 500 field lines. The trailers repeat the names F0 and F1, so it
  // is lines that are limited, not distinct names.
  Fed f2(many);
  f2.p.parseHeaders();
  try {
    f2.p.parseHeaders();
    ADD_FAILURE() << "the 500th field line was accepted";
  } catch (http::HttpParseException& e) {
    EXPECT_STREQ(e.message, "Too many headers");
  }
}

// The stream ending before the empty line is no complete block.
TEST(HttpHeaderParser, EndOfStreamBeforeTheEmptyLinePassesThrough) {
  for (std::string text : {"", "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nA: 1\r\n"}) {
    Fed f(text);
    f.in.close();
    EXPECT_THROW(f.p.parseHeaders(), rdr::EndOfStream) << text;
  }
}

// Many lines of one name are joined in linear time; the joined value is
// exact.
TEST(HttpHeaderParser, ManyLinesOfOneNameJoinExactly) {
  std::string text = "HTTP/1.1 200 OK\r\n";
  std::string expect;
  // 499 is the largest number of field lines accepted, and each line stays below 8192 bytes, so
  // nearly 4 MB are joined without touching a limit. The index and the changing letter in each
  // value would reveal a lost or misplaced piece.
  for (int i = 0; i < 499; i++) {
    std::string v = std::to_string(i) + std::string(8000, 'a' + i % 26);
    text += (i % 2 ? "x-many: " : "X-Many: ") + v + "\r\n";
    expect += (i ? "," : "") + v;
  }
  text += "\r\n";
  Fed f(text);
  f.p.parseHeaders();
  ASSERT_EQ(f.p.headers.size(), 1u);
  EXPECT_EQ(std::string(f.p.getHeader("x-many")), expect);

  // A value the caller replaced between runs is appended to as it now is.
  f.p.headers.begin()->second.assign("replaced");
  std::string trailer = "X-MANY: t\r\n\r\n";
  Fed f2(trailer);
  f.p.in = &f2.in;
  // After 499 fields the count stands at 500 and the next line would be refused. Setting 1 makes
  // room again and still marks the start line as read, so X-MANY is taken as a field.
  f.p.lineCount = 1;
  f.p.parseHeaders();
  EXPECT_STREQ(f.p.getHeader("x-many"), "replaced,t");
}

TEST(HttpHeaderParser, NoCommitLeavesTheCheckpointToTheCaller) {
  std::string text = "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n";
  Fed f(text);
  f.p.noCommit = true;
  f.p.parseHeaders();
  // rewind() returns to the last checkpoint. With noCommit the parser has set none, so that is the
  // start of the stream.
  f.in.rewind();
  EXPECT_EQ(f.in.pos(), 0);
}

// Overlong parts are cut, not refused: the method to 15 characters and the version to 9, which is
// why text after HTTP/1.1 leaves just a blank there.
TEST(HttpHeaderParser, RequestLine) {
  struct {
    const char* line;
    bool ok;
    const char *method, *target, *version;
  } cases[] = {
      {"GET /index.html HTTP/1.1", true, "GET", "/index.html", "HTTP/1.1"},
      {"CONNECT h:443 HTTP/1.1", true, "CONNECT", "h:443", "HTTP/1.1"},
      {"GET  HTTP/1.1", true, "GET", "", "HTTP/1.1"},
      {"GET / HTTP/1.1 extra", true, "GET", "/", "HTTP/1.1 "},
      {"GET /", false, "", "", ""},
      {"GET", false, "", "", ""},
      {"VERYLONGMETHODNAME123 / HTTP/1.1", true, "VERYLONGMETHODN", "/", "HTTP/1.1"},
  };
  for (const auto& c : cases) {
    // A new parser for each line, so fields expected to be empty after a refusal cannot hold text
    // from the line before.
    http::HttpRequestHeaderParser p;
    std::string line = c.line;
    EXPECT_EQ(p.parseFirstLine(line.data()), c.ok) << c.line;
    EXPECT_STREQ(p.method, c.method) << c.line;
    EXPECT_STREQ(p.target, c.target) << c.line;
    EXPECT_STREQ(p.version, c.version) << c.line;
  }
  http::HttpRequestHeaderParser p;
  // 601 characters of target, the slash included, are cut to 511.
  std::string longTarget = "GET /" + std::string(600, 't') + " HTTP/1.1";
  ASSERT_TRUE(p.parseFirstLine(longTarget.data()));
  EXPECT_EQ(strlen(p.target), 511u);
}

TEST(HttpHeaderParser, RequestBlock) {
  std::string text = "POST /a?b=c HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc";
  TrickleInStream in(std::vector<uint8_t>(text.begin(), text.end()));
  http::HttpRequestHeaderParser p;
  p.in = &in;
  // The empty line completes the block at byte 52, so the body abc is not fed. The assertion in
  // the handler ends the test should the parser still block after the whole text.
  for (size_t i = 0;; i++) {
    in.feed(1);
    try {
      p.parseHeaders();
      break;
    } catch (rdr::BlockException&) {
      ASSERT_LT(i, text.size());
    }
  }
  EXPECT_STREQ(p.method, "POST");
  EXPECT_STREQ(p.target, "/a?b=c");
  EXPECT_STREQ(p.getHeader("content-length"), "3");
  EXPECT_EQ(p.lineCount, 3);
}

} // namespace
