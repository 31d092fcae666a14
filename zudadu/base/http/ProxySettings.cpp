/*
 * Finds the proxy for a target host and port, first from the environment, then from the system
 * proxy file, and otherwise decides on a direct connection. Each source fills a table keyed by
 * entry kind, which proxyForHost reads: the bypass list first, then the SOCKS, HTTPS and HTTP
 * entries in that order. A null result means that the source has no usable entry and sends
 * fromSystem on to the next one. The two tables are never merged.
 */
#include "zudadu/base/http/ProxySettings.h"

#include "zudadu/base/http/NetMask.h"
#include "zudadu/base/io/Endpoint.h"
#include "zudadu/base/io/IpInfo.h"
#include "zudadu/base/io/Uri.h"
#include "zudadu/base/os/UnixUtil.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Numbers.h"
#include "zudadu/base/plat/strUtil.h"
#include "zudadu/base/rdr/Exceptions.h"
#include "zudadu/base/rdr/FileStreams.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>

namespace http {

namespace {

plat::LogSrc vlog("ProxySettings");

const char* const DefaultSystemFile = "/etc/sysconfig/proxy";
plat::String systemFileOverride;

// The credentials shown in log lines in place of real ones.
const char* const HiddenCredentials = "***:***@";

const char* kindName(int kind) {
  switch (kind) {
  case ProxySettings::HttpProxy: return "HTTP proxy";
  case ProxySettings::HttpsProxy: return "HTTPS proxy";
  case ProxySettings::SocksProxy: return "SOCKS proxy";
  case ProxySettings::SocksVersion: return "SOCKS version";
  default: return "Bypass list";
  }
}

// The value of an environment variable, else of its whole name in the other
// case (lower case when the name starts with an upper-case letter).
const char* getEnvEitherCase(const char* name) {
  // A variable that is set but empty counts as found, so the name in the other case is then not
  // tried.
  if (const char* v = getenv(name)) return v;
  std::string flipped = name;
  bool toLower = name[0] >= 'A' && name[0] <= 'Z';
  for (char& c : flipped) {
    if (toLower && c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (!toLower && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  }
  return getenv(flipped.c_str());
}

// The kind a key of the system file sets, or -1.
int fileKeyKind(const char* key) {
  if (!strcasecmp(key, "HTTP_PROXY")) return ProxySettings::HttpProxy;
  if (!strcasecmp(key, "HTTPS_PROXY")) return ProxySettings::HttpsProxy;
  // Both names set the same entry, so the one that comes later in the file counts.
  if (!strcasecmp(key, "SOCKS_PROXY") || !strcasecmp(key, "SOCKS_SERVER"))
    return ProxySettings::SocksProxy;
  if (!strcasecmp(key, "SOCKS_VERSION")) return ProxySettings::SocksVersion;
  return -1;
}

// Reads the proxy entries of the system file into table. False when the
// file cannot be read, is turned off with PROXY_ENABLED=no, or fails part
// way (a line too long, a read error).
bool readSystemFile(ProxySettings::Table& table) {
  std::unique_ptr<rdr::FileInStream> in;
  try {
    in = std::make_unique<rdr::FileInStream>(ProxySettings::systemFile());
  } catch (plat::Exception&) {
    return false;
  }
  plat::DString line;
  // The lines may carry proxy passwords.
  struct Wipe {
    // wipe is declared after line and therefore destroyed before it, while the buffer still
    // exists. This covers the early return and the exceptions as well as the normal end.
    plat::DString& line;
    ~Wipe() {
      if (line.buf()) plat::secureZero(line.buf(), (size_t)line.length());
    }
  } wipe{line};
  try {
    // The loop is left only by a return or an exception; EndOfStream is the normal end and the
    // only way to a true result.
    for (;;) {
      const char* value = os::readShellAssignment(*in, line);
      const char* key = line.get() ? line.get() : "";
      if (!strcmp(key, "PROXY_ENABLED")) {
        // This works wherever the key stands: a "no" on the last line still discards the entries
        // read so far, because fromSystem ignores the table on false.
        if (value && !strcasecmp(value, "no")) return false;
        continue;
      }
      int kind = fileKeyKind(key);
      // For the keys that do count, the last assignment of a kind wins, and one with a null value
      // erases what an earlier line set.
      if (kind < 0) continue;
      if (value)
        table[kind].url = plat::String(value);
      else
        table.erase(kind);
    }
  } catch (rdr::EndOfStream&) {
    return true;
  } catch (plat::Exception&) {
    return false;
  }
}

// The caller's credentials with those of the chosen entry in their place.
ProxyCredentials mergeCredentials(const ProxyCredentials& caller, const plat::String& userName,
                                  const plat::String& password) {
  // The copy carries the prompt along. Each part is replaced by itself, so an entry with only a
  // user name is paired with the caller's password.
  ProxyCredentials merged = caller;
  if (userName && plat::strCmpNullSafe(userName.get(), merged.userName.get()) != 0)
    merged.userName = userName;
  if (password) merged.password = password;
  return merged;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
  // The sizes are compared first, as strncasecmp over a.size() characters alone would accept a
  // longer b that merely starts with a.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

const char* ProxySettings::systemFile() {
  return systemFileOverride ? systemFileOverride.get() : DefaultSystemFile;
}

void ProxySettings::setSystemFileForTest(const char* path) { systemFileOverride = plat::String(path); }

ProxySettings::ProxySettings(const char* host, uint32_t port) : host_(host), port_(port) {
  readEnvironment();
}

ProxySettings::ProxySettings(const char* host, uint32_t port, Table table)
  : host_(host), port_(port), table_(std::move(table)) {}

void ProxySettings::readEnvironment() {
  // The order matters where two names share a kind: ALL_PROXY comes after SOCKS_SERVER and
  // replaces it when both are set.
  static const struct {
    const char* name;
    int kind;
  } vars[] = {
    {"http_proxy", HttpProxy},      {"https_proxy", HttpsProxy}, {"SOCKS_SERVER", SocksProxy},
    {"SOCKS_VERSION", SocksVersion}, {"no_proxy", BypassList},   {"ALL_PROXY", SocksProxy},
  };
  table_.clear();
  for (const auto& v : vars) {
    const char* value = getEnvEitherCase(v.name);
    if (value) table_[v.kind].url = plat::String(value);
  }
}

bool ProxySettings::has(int kind) const {
  auto it = table_.find(kind);
  // An entry without a URL counts as not set. After a true result table_.at(kind) cannot throw.
  return it != table_.end() && it->second.url;
}

std::unique_ptr<ProxyFetcherSync> ProxySettings::fromSystem(const char* host, uint32_t port,
                                                            const ProxyCredentials& credentials) {
  {
    // A bypass match also returns here, as a direct decision, and the file is then not read. A
    // no_proxy that does not match has no influence on the file's entries, which are tested
    // against the file's own table.
    ProxySettings env(host, port);
    if (auto fetcher = env.proxyForHost(credentials)) return fetcher;
  }
  Table table;
  if (readSystemFile(table)) {
    vlog.debug("Using proxy settings from %s", systemFile());
    ProxySettings file(host, port, std::move(table));
    if (auto fetcher = file.proxyForHost(credentials)) return fetcher;
  }
  return ProxyFetcherSync::direct();
}

std::unique_ptr<ProxyFetcherSync> ProxySettings::proxyForHost(
  const ProxyCredentials& credentials) const {
  if (isBypassed()) {
    vlog.debug("Host appears in proxy bypass list");
    return ProxyFetcherSync::direct();
  }

  plat::String userName, password;
  plat::String endpoint = entryFor(SocksProxy, "socks", "socks5", userName, password);
  if (endpoint) {
    // Only a version that parses to its end and differs from 5 rules SOCKS out: "4" does, while
    // "4a" leaves the entry in use. When ruled out, the search goes on with the HTTP entries.
    bool supported = true;
    if (has(SocksVersion)) {
      const char* text = table_.at(SocksVersion).url.get();
      const char* p = text;
      int version = 0;
      if (plat::parseInt(version, &p, 10) && *p == 0 && version != 5) {
        vlog.debug("Socks version %s is not supported", text);
        supported = false;
      }
    }
    if (supported)
      return ProxyFetcherSync::socks(endpoint.get(),
                                     mergeCredentials(credentials, userName, password));
  }

  // Both kinds end in an "http" decision, which is carried out with CONNECT. An "https" scheme in
  // the entry changes the default port, 443 instead of 80.
  endpoint = entryFor(HttpsProxy, "http", "https", userName, password);
  if (!endpoint) endpoint = entryFor(HttpProxy, "http", "https", userName, password);
  if (endpoint)
    return ProxyFetcherSync::http(endpoint.get(),
                                  mergeCredentials(credentials, userName, password));
  return nullptr;
}

plat::String ProxySettings::entryFor(int kind, const char* scheme1, const char* scheme2,
                                     plat::String& userName, plat::String& password) const {
  // The outputs change only when the entry yields an address.
  const char* name = kindName(kind);
  if (!has(kind)) {
    vlog.debug("%s is not set", name);
    return plat::String();
  }
  const Entry& entry = table_.at(kind);
  try {
    io::EndpointUri uri(entry.url.get());
    // A password with an unescaped '@', '/', '?' or '#' leaves part of the
    // credentials in the host or the path; such a URL is refused before it
    // could be logged.
    if (strchr(uri.hostAndPort.c_str(), '@') || (!uri.user && strchr(entry.url.get(), '@')))
      throw plat::Exception("Credentials outside the user information");
    // A URL without a scheme is read as scheme1, which also fixes its default port: 1080 for
    // "socks", 80 for "http".
    const char* scheme = uri.scheme ? uri.scheme.get() : scheme1;
    // User name and password are taken as a pair from one source: a URL that names only a user
    // does not borrow the password stored in the entry.
    bool fromUri = uri.user || uri.password;
    const plat::String& user = fromUri ? uri.user : entry.userName;
    const plat::String& pass = fromUri ? uri.password : entry.password;
    vlog.debug("%s is %s://%s%s", name, scheme, (user || pass) ? HiddenCredentials : "",
               uri.hostAndPort.c_str());
    // An entry with a foreign scheme, such as "socks" in the HTTP entry, is treated like one that
    // is not set.
    if (uri.scheme && strcmp(scheme, scheme1) != 0 && strcmp(scheme, scheme2) != 0)
      return plat::String();
    if (!*uri.hostAndPort.c_str()) return plat::String();
    plat::String endpoint = normaliseEndpoint(uri.hostAndPort.get(), schemeDefaultPort(scheme));
    // Assigned only after normaliseEndpoint, which may throw; user and pass can refer into uri, so
    // the copying has to happen inside this block.
    userName = user;
    password = pass;
    return endpoint;
  } catch (plat::Exception&) {
    vlog.debug("%s is invalid", name);
    return plat::String();
  }
}

// Walks the list and returns at the first match. Each token first loses its port, then is tried as
// "*", as a net mask and last as a host name. A parse that throws is the ordinary sign that a
// token does not have that form, not an error of the list.
bool ProxySettings::isBypassed() const {
  if (!has(BypassList)) return false;
  const char* list = table_.at(BypassList).url.get();
  vlog.debug("Bypass list is %s", list);

  // Numeric hosts match only net masks and "*"; host names never match a
  // net mask.
  std::optional<io::IpInfo> numeric;
  try {
    // numeric stays unset when the host is a name.
    numeric.emplace(io::IpInfo::fromNumericHost(host_.c_str(), 0));
  } catch (plat::Exception&) {
  }
  std::string host = host_.c_str();
  // "gateway.example." has to compare equal to "gateway.example"; the tokens lose a final dot in
  // the same way below.
  if (!host.empty() && host.back() == '.') host.pop_back();

  // Splitting needs a writable buffer, so it works on a copy and leaves the table's text whole.
  plat::String copy(list);
  char* cursor = copy.buf();
  while (char* item = plat::strTokenAny(&cursor, ", \t", nullptr, true)) {
    std::string token = item;
    // "name:port" applies only to targets on that port. A bare IPv6
    // address ("::1", "fe80::1") names no port: its last group is part of
    // the address; "[::1]:8080" is the form with a port.
    bool bareIpv6 = false;
    if (item[0] != '[' && strchr(item, ':')) {
      // "::1" parses as a whole and is bare. "gateway:8080" throws, since its colon sends it to
      // the IPv6 parser, and goes on to the port check.
      try {
        NetMask whole;
        whole.parse(item);
        bareIpv6 = true;
      } catch (NetMask::Exception&) {
      }
    }
    if (!bareIpv6) {
      try {
        plat::String tokenHost;
        int tokenPort = 0;
        // The default of -1 stands for no default: a token without a port throws, stays as written
        // and applies to every port. "gateway:8080" is skipped for a target on port 443.
        io::parseEndpointName(item, tokenHost, &tokenPort, -1, 0);
        if ((uint32_t)tokenPort != port_) continue;
        token = io::stripBrackets(tokenHost.c_str()).c_str();
      } catch (plat::Exception&) {
      }
    }
    // NetMask would parse an empty token as the empty mask, which matches every address, so it
    // must be dropped here.
    if (token.empty()) continue;
    if (token == "*") return true;

    NetMask mask;
    bool isMask = true;
    try {
      mask.parse(token.c_str());
    } catch (NetMask::Exception&) {
      isMask = false;
    }
    if (isMask) {
      if (numeric && mask.matches(*numeric)) return true;
      continue;
    }
    if (numeric) continue;

    if (token.back() == '.') token.pop_back();
    // "*.example" becomes ".example", the suffix form tested below.
    if (token.size() >= 2 && token[0] == '*' && token[1] == '.') token.erase(0, 1);
    // A lone "." is empty by now and would otherwise equal an empty host.
    if (token.empty()) continue;
    if (token == "<local>") {
      // Matches a host name without a dot; since the final dot is already gone, "gateway." matches
      // too.
      if (host.find('.') == std::string::npos) return true;
    } else if (token[0] == '.') {
      // The suffix has to be shorter than the host: ".example" covers "a.example" but not
      // "example" itself, and its leading dot keeps "myexample" out.
      if (token.size() < host.size() &&
          equalsNoCase(host.substr(host.size() - token.size()), token))
        return true;
    } else if (equalsNoCase(host, token)) {
      return true;
    }
  }
  return false;
}

} // namespace http
