#pragma once
// score::Mode: the modes the installed server runs in, and which mode this
// process works in. The mode decides which control channel a client
// addresses: in service mode the one of the user "quzservice", whose peer
// must be root; otherwise the current user's, whose peer must have the
// client's own effective uid.

namespace score {

class Mode {
public:
  enum { user = 0, service = 1, virtualMode = 2 };

  // The process's mode: 0 ("user") until its owner stores another (the
  // elevated helper stores 1 at its start).
  static int current;
  // Instance numbers of the server addressed (process-id part and counter
  // part of the control channel's path); 0 adds no suffix.
  static int instancePid;
  static int instanceCounter;

  // "user", "service" or "virtual".
  static const char* currentModeName();
  // The localised label: service for 1, virtual for 2, user for any other
  // number. The text belongs to the translation registry.
  static const char* modeLabel(int mode);
  // Whether name is "user", "service" or "virtual", case ignored.
  static bool isModeName(const char* name);
  // 0, 1 or 2 by name (case ignored); plat::Exception "Bad mode name" for
  // anything else.
  static int modeFromName(const char* name);
};

} // namespace score
