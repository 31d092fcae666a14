/*
 * Rewrites an argument list so that running it starts the given command as root. A prefix goes in
 * front: the configured command if there is one, else pkexec, else a terminal that runs su or
 * sudo. The returned kind tells which was chosen; nothing is started here. When no way is found an
 * exception is thrown and the caller's list is unchanged.
 */
#include "zudadu/base/os/Elevate.h"

#include "zudadu/base/os/OsMessages.h"
#include "zudadu/base/os/Paths.h"
#include "zudadu/base/os/System.h"
#include "zudadu/base/plat/CommandLine.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Exception.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace os {

plat::StringParameter elevateCmd(
  "ElevateCmd",
  "Command to run to obtain root privilege.  Must be an absolute path and will be followed by "
  "arguments specifying the command to be run.  For example \"/usr/bin/xterm -e sudo\"",
  "");
plat::BoolParameter elevateCmdSingleArg(
  "ElevateCmdSingleArg",
  "Whether the ElevateCmd parameter is followed by a single argument with shell quoting (true) "
  "or multiple arguments (false)",
  false);

// Within single quotes a shell takes everything literally except the quote itself, so each one
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// word becomes '' and so stays a word.
plat::String shellQuoteWords(const std::vector<plat::String>& words) {
  plat::DString text;
  for (size_t i = 0; i < words.size(); i++) {
    if (i) text.append(" ");
    text.append("'");
    for (const char* p = words[i].c_str(); *p; p++) {
      if (*p == '\'')
        text.append("'\\''");
      else
        text.append(p, 1);
    }
    text.append("'");
  }
  return plat::String(text.c_str());
}

// With the prefix su -c and the arguments id and -u, singleArg gives three words, the last being
// 'id' '-u' with its quotes; otherwise the result is the four separate words.
void prependCommand(std::vector<plat::String>& args, const std::vector<plat::String>& prefix,
                    bool singleArg) {
  std::vector<plat::String> out(prefix);
  if (singleArg) {
    out.push_back(shellQuoteWords(args));
  } else {
    for (plat::String& a : args) out.push_back(std::move(a));
  }
  args = std::move(out);
}

namespace detail {

plat::String elevateTitle(const char* title, const char* prog) {
  if (!title) return plat::String(prog);
  return plat::String(osFormat("os_launchprocess_title_fmt", title, prog).c_str());
}

namespace {

bool containsNoCase(const char* text, const char* word) {
  size_t n = strlen(word);
  for (const char* p = text; *p; p++)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

void add(std::vector<plat::String>& v, const char* word) { v.emplace_back(word); }

plat::String findProgram(const char* name) { return findInPath(name, true); }

} // namespace

ElevateKind getElevateProg(std::vector<plat::String>& args, const char* title,
                           const ElevateProbe& probe) {
  // A configured command wins over the search below and is not looked up in the path first.
  const char* configured = elevateCmd.getValuePtr();
  if (configured && *configured) {
    std::vector<plat::String> words;
    plat::splitCommandLine(configured, words);
    prependCommand(args, words, elevateCmdSingleArg.getValue());
    return ElevateKind::configured;
  }

  plat::String pkexec = findProgram("pkexec");
  // pkexec is taken only when the environment names a session bus. The title has no use on this
  // path.
  if (pkexec.length() > 0 && getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::vector<plat::String> words;
    words.push_back(std::move(pkexec));
    prependCommand(args, words, false);
    return ElevateKind::pkexec;
  }

  bool haveSu = findProgram("su").length() > 0;
  bool haveSudo = findProgram("sudo").length() > 0;
  bool useSu;
  // With both present, the existence of the probe's file decides for su; with one present, that
  // one is used.
  if (haveSu && haveSudo)
    useSu = access(probe.redhatRelease, F_OK) == 0;
  else if (haveSu)
    useSu = true;
  else if (haveSudo)
    useSu = false;
  else
    throw plat::Exception("Elevation not supported: no su or sudo found");
  const char* prog = useSu ? "su" : "sudo";

  plat::String t = elevateTitle(title, prog);

  // The first terminal found wins. They differ in the option for the title and in the one that
  // marks the start of the command, so each needs its own words, and the marker must come last.
  std::vector<plat::String> prefix;
  plat::String found;
  if ((found = findProgram("xterm")).length() > 0) {
    prefix.push_back(std::move(found));
    add(prefix, "-T");
    add(prefix, t.c_str());
    add(prefix, "-e");
  } else if ((found = findProgram("lxterminal")).length() > 0) {
    prefix.push_back(std::move(found));
    add(prefix, "-t");
    add(prefix, t.c_str());
    add(prefix, "-e");
  } else if ((found = findProgram("konsole")).length() > 0) {
    prefix.push_back(std::move(found));
    add(prefix, "--title");
    add(prefix, t.c_str());
    // Keeps konsole in the process that was started instead of detaching from it.
    add(prefix, "--nofork");
    add(prefix, "-e");
  } else if ((found = findProgram("xfce4-terminal")).length() > 0) {
    prefix.push_back(std::move(found));
    add(prefix, "-T");
    add(prefix, t.c_str());
    add(prefix, "-x");
  } else if ((found = findProgram("gnome-terminal")).length() > 0) {
    prefix.push_back(std::move(found));
    add(prefix, "--title");
    add(prefix, t.c_str());
    plat::DString dist;
    // A probe function, when given, stands in for the real distribution lookup.
    bool haveDist = probe.getDistribution ? probe.getDistribution(dist) : getDistribution(dist);
    if (haveDist && containsNoCase(dist.c_str(), "ubuntu")) add(prefix, "--disable-factory");
    add(prefix, "--");
  } else {
    throw plat::Exception("Elevation not supported: no terminal found");
  }

  // su -c takes the command as one string for root's shell, so the arguments are quoted into a
  // single word; sudo takes them as separate words. That is why useSu also serves as singleArg.
  if (useSu) {
    add(prefix, "su");
    add(prefix, "-");
    add(prefix, "root");
    add(prefix, "-c");
  } else {
    add(prefix, "sudo");
  }
  prependCommand(args, prefix, useSu);
  return useSu ? ElevateKind::terminalSu : ElevateKind::terminalSudo;
}

} // namespace detail

ElevateKind getElevateProg(std::vector<plat::String>& args, const char* title) {
  return detail::getElevateProg(args, title, detail::ElevateProbe());
}

} // namespace os
