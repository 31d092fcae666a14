#pragma once
// Privilege elevation: puts in front of a child's argument vector the
// external command that runs it as root. The choice, in this order: the
// command of "ElevateCmd"; "pkexec" when it is in PATH and
// DBUS_SESSION_BUS_ADDRESS is set; "su" or "sudo" inside the first terminal
// emulator found ("xterm", "lxterminal", "konsole", "xfce4-terminal",
// "gnome-terminal"). Nothing is run here.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <vector>

namespace plat {
class StringParameter;
class BoolParameter;
} // namespace plat

namespace os {

extern plat::StringParameter elevateCmd;           // "ElevateCmd"
extern plat::BoolParameter elevateCmdSingleArg;    // "ElevateCmdSingleArg"

// Which elevation command was put in front, which decides what its exit
// status means: only pkexec ends with 126 when the user dismissed its
// prompt; for su or sudo in a terminal and for a configured command 126 is
// the shell's "cannot execute".
enum class ElevateKind { none, configured, pkexec, terminalSu, terminalSudo };

// Modifies args in place (args[0] is the program to run; title may be null)
// and returns the kind chosen. Throws plat::Exception "Elevation not
// supported: no su or sudo found" or "Elevation not supported: no terminal
// found".
ElevateKind getElevateProg(std::vector<plat::String>& args, const char* title);

// The words as one shell text: each wrapped in single quotes (a quote
// inside written '\'') and joined by one space.
plat::String shellQuoteWords(const std::vector<plat::String>& words);

// Without singleArg the prefix words go before the arguments. With it the
// arguments become one text (shellQuoteWords) after the prefix words.
void prependCommand(std::vector<plat::String>& args, const std::vector<plat::String>& prefix,
                    bool singleArg);

namespace detail {

// What the choice asks of the system; tests replace the parts they need.
struct ElevateProbe {
  // The file whose existence makes su preferred over sudo.
  const char* redhatRelease = "/etc/redhat-release";
  // The distribution text (null: the system's own).
  bool (*getDistribution)(plat::DString& out) = nullptr;
};

ElevateKind getElevateProg(std::vector<plat::String>& args, const char* title,
                           const ElevateProbe& probe);

// The terminal window title: the translated "<title> - <prog> password
// required" when a title is given, else prog.
plat::String elevateTitle(const char* title, const char* prog);

} // namespace detail

} // namespace os
