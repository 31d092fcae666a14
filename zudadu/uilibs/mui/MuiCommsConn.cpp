/*
 * Serves one automation client: readable gathers bytes into line_ up to a line end, runLine
 * executes the line, and reply sends the answer. The commands are handled by run and its helpers,
 * which append plain lines to a body; finishReply then frames that body so that an empty line
 * marks the end of each answer. The connection deletes itself in shutdownComplete, or is deleted
 * by the server. closing_ stops both reading and replying once a shutdown has begun.
 */
#include "zudadu/uilibs/mui/MuiCommsConn.h"

#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/base/rdr/InStream.h"
#include "zudadu/base/rdr/OutStream.h"
#include "zudadu/uilibs/mui/MuContainer.h"
#include "zudadu/uilibs/mui/MuDialog.h"
#include "zudadu/uilibs/mui/MuElement.h"
#include "zudadu/uilibs/mui/MuPopupMenuTx.h"
#include "zudadu/uilibs/mui/Mui.h"
#include "zudadu/uilibs/mui/MuiComms.h"
#include "zudadu/uilibs/mui/MuiCommsLayoutChecker.h"
#include "zudadu/uilibs/ui/Menu.h"
#include "zudadu/uilibs/ui/MenuBar.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace mui {

namespace {

const char* const failed = "0\n";
const char* const succeeded = "1\n";

// A whole decimal number fitting 32 bits ("-" allowed), nothing after it.
bool parseNumber(const std::string& text, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    i++;
  }
  // Refuses an empty text and a lone "-".
  if (i == text.size()) return false;
  long long value = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    // Checked per digit so that long input cannot overflow value. One above INT32_MAX is let
    // through because -2147483648 is valid; the range check below refuses the positive 2147483648.
    if (value > (long long)INT32_MAX + 1) return false;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = (int32_t)value;
  return true;
}

// The line split at single spaces, with where each token starts.
struct Tokens {
  // Splitting yields at least one word, so words[0] exists even for an empty line. Two spaces in a
  // row give an empty word between them, which counts towards size.
  explicit Tokens(const char* line) : line(line) {
    size_t start = 0, len = strlen(line);
    for (;;) {
      const char* space = (const char*)memchr(line + start, ' ', len - start);
      size_t stop = space ? (size_t)(space - line) : len;
      words.emplace_back(line + start, stop - start);
      starts.push_back(start);
      if (!space) break;
      start = stop + 1;
    }
  }
  size_t size() const { return words.size(); }
  // The text after token i and its space, or null when the line ends with
  // token i.
  const char* restAfter(size_t i) const {
    // For "settext 3.name hello world", restAfter(1) is "hello world" with its spaces intact. A
    // line ending in a space after the token gives an empty text, not null.
    size_t end = starts[i] + words[i].size();
    return line[end] ? line + end + 1 : nullptr;
  }

  // Borrowed: restAfter points into it, so the line must outlive the tokens and what they return.
  const char* line;
  std::vector<std::string> words;
  std::vector<size_t> starts;
};

MuDialog* findDialog(Mui* mui, const std::string& part) {
  int32_t number;
  // Text that parses as a number is looked up as a number and not tried as a name.
  if (parseNumber(part, number)) {
    auto it = mui->dialogs().find(number);
    return it == mui->dialogs().end() ? nullptr : it->second;
  }
  // The map is ordered by number, so among dialogs of the same name the one registered first wins.
  for (const auto& entry : mui->dialogs()) {
    const char* name = entry.second->name();
    if (name && part == name) return entry.second;
  }
  return nullptr;
}

// A dialog number or name, then optionally "." and an element path.
MuElement* resolve(Mui* mui, const std::string& ref) {
  // Splits at the first dot: "3.a.b" is dialog 3 with the path "a.b". Without a dot the reference
  // is the dialog itself; "3." names nothing.
  size_t dot = ref.find('.');
  MuDialog* dialog = findDialog(mui, ref.substr(0, dot));
  if (!dialog || dot == std::string::npos) return dialog;
  std::string path = ref.substr(dot + 1);
  if (path.empty()) return nullptr;
  return dialog->findElement(path.c_str());
}

void listNamed(MuContainer* container, plat::DString& out) {
  for (int i = 0; i < container->childCount(); i++) {
    MuElement* child = container->childAt(i);
    if (!child) continue;
    // A nameless child is not listed, but a nameless container is still searched, so its named
    // descendants appear.
    if (child->name() && *child->name()) {
      plat::String path = child->path();
      out.format("%s (%s)\n", path.c_str(), child->typeName() ? child->typeName() : "");
    }
    if (auto* inner = dynamic_cast<MuContainer*>(child)) listNamed(inner, out);
  }
}

bool containsIgnoringCase(const char* text, const std::string& needle) {
  if (!text) return false;
  // Folds ASCII letters alone; bytes of other UTF-8 characters must match exactly.
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  std::string hay(text);
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [&](char a, char b) { return lower(a) == lower(b); });
  return it != hay.end();
}

// An index from 0, or the first item whose text contains the text in any
// case.
ui::Menu::Item* findItem(const std::vector<ui::Menu::Item*>& items, const char* spec) {
  if (!spec || !*spec) return nullptr;
  int32_t index;
  // A number out of range fails here and is not tried as item text.
  if (parseNumber(spec, index))
    return index >= 0 && (size_t)index < items.size() ? items[index] : nullptr;
  for (ui::Menu::Item* item : items)
    if (containsIgnoringCase(item->text(), spec)) return item;
  return nullptr;
}

// The menu command in rest (null: none) on a copy of the items.
void menuCommand(std::vector<ui::Menu::Item*> items, const char* rest, plat::DString& out) {
  // Null means the line ended before any menu command.
  if (!rest) {
    out.append(failed);
    return;
  }
  Tokens t(rest);
  if (t.words[0] == "listitems" && t.size() == 1) {
    for (ui::Menu::Item* item : items) out.format("%s\n", item->text() ? item->text() : "");
    return;
  }
  if (t.words[0] == "state") {
    ui::Menu::Item* item = findItem(items, t.restAfter(0));
    if (!item) {
      out.append(failed);
      return;
    }
    out.format("%d %d\n", item->isEnabled() ? 1 : 0, item->isChecked() ? 1 : 0);
    return;
  }
  // "invoke Save" and plain "Save" pick the same item. The prefix lets a caller reach an item
  // whose text begins with a command word such as "state".
  ui::Menu::Item* item = findItem(items, t.words[0] == "invoke" ? t.restAfter(0) : rest);
  if (!item || !item->isEnabled()) {
    out.append(failed);
    return;
  }
  // An enabled item without a callback does nothing and still answers "1".
  if (ui::Menu::ActionCallback* cb = ui::Menu::callbackFor(item)) cb->menuAction(item);
  out.append(succeeded);
}

// The body of the reply to one line.
void run(Mui* mui, const char* line, plat::DString& out) {
  // Commands that need no element are tried first, then the reference in the second word is
  // resolved once for all the others. An unknown command with a valid reference falls through to
  // the final failure.
  Tokens t(line);
  const std::string& cmd = t.words[0];
  size_t n = t.size();

  if (cmd == "version" && n == 1) {
    out.append(succeeded);
    return;
  }
  if (cmd == "dialogs" && n == 1) {
    for (const auto& entry : mui->dialogs())
      out.format("%d %s\n", (int)entry.first, entry.second->name() ? entry.second->name() : "");
    return;
  }
  if (cmd == "menubar") {
    ui::MenuBar* bar = ui::MenuBar::instance();
    if (!bar) {
      out.append(failed);
      return;
    }
    // Everything after "menubar" is the menu command; for a popup menu it starts one word later,
    // after the menu's name.
    menuCommand(bar->allItems(), t.restAfter(0), out);
    return;
  }
  if (cmd == "popupmenu" || cmd == "menu") {
    if (n == 1) {
      for (const plat::String& name : MuPopupMenuTx::menuNames())
        if (name.get()) out.format("%s\n", name.c_str());
      return;
    }
    ui::Menu* menu = MuPopupMenuTx::findMenu(t.words[1].c_str());
    if (!menu) {
      out.append(failed);
      return;
    }
    menuCommand(menu->items(), t.restAfter(1), out);
    return;
  }

  // The rest take an element reference.
  if (n < 2) {
    out.append(failed);
    return;
  }
  MuElement* element = resolve(mui, t.words[1]);
  if (!element) {
    out.append(failed);
    return;
  }
  // These take the reference and nothing more, so a stray word is an error and not silently
  // ignored.
  if ((cmd == "lists" || cmd == "listitems" || cmd == "state" || cmd == "checklayout" ||
       cmd == "close" || cmd == "focused") &&
      n != 2) {
    out.append(failed);
    return;
  }
  if (cmd == "lists") {
    // An element that is not a container gives an empty list, not a failure.
    if (auto* container = dynamic_cast<MuContainer*>(element)) listNamed(container, out);
    return;
  }
  if (cmd == "listitems") {
    out.append(element->itemsDump().c_str());
    return;
  }
  if (cmd == "state") {
    out.append(element->stateDump().c_str());
    return;
  }
  if (cmd == "focused") {
    // The element holding the keyboard focus (the reference or one below
    // it), named as "lists" names it; an empty result when none does.
    if (MuElement* focused = element->focusedElement()) {
      plat::String path = focused->path();
      out.format("%s (%s)\n", path.c_str(), focused->typeName() ? focused->typeName() : "");
    }
    return;
  }
  if (cmd == "checklayout") {
    MuiCommsLayoutChecker checker(out);
    element->checkLayout(&checker);
    return;
  }
  if (cmd == "close") {
    auto* dialog = dynamic_cast<MuDialog*>(element);
    // A dialog that has a parent is refused, and close itself may decline; both answer "0".
    out.append(dialog && dialog->parent() == nullptr && dialog->close() ? succeeded : failed);
    return;
  }
  if (cmd == "show" || cmd == "focus") {
    int32_t value;
    auto* dialog = dynamic_cast<MuDialog*>(element);
    if (!dialog || n != 3 || !parseNumber(t.words[2], value)) {
      out.append(failed);
      return;
    }
    if (cmd == "focus") {
      // Sends the dialog the focus event itself; any value but 0 counts as focused.
      dialog->notify(dialog, value != 0 ? evDialogFocused : evDialogUnfocused);
      out.append(succeeded);
      return;
    }
    // Asking for the state the dialog is already in fails, so "1" tells the client that a change
    // was requested.
    if ((value != 0 && value != 1) || dialog->isShown() == (value == 1)) {
      out.append(failed);
      return;
    }
    dialog->setShown(value == 1);
    out.append(succeeded);
    return;
  }
  if (cmd == "click" || cmd == "dblclick" || cmd == "rightclick" || cmd == "select") {
    int32_t value;
    // The number is parsed just to validate it; the element gets the original text, or null when
    // none was given.
    if (n > 3 || (n == 3 && !parseNumber(t.words[2], value))) {
      out.append(failed);
      return;
    }
    const char* argument = n == 3 ? t.words[2].c_str() : nullptr;
    out.append(element->automationAction(cmd.c_str(), argument) ? succeeded : failed);
    return;
  }
  if (cmd == "pressenter" || cmd == "settext") {
    // Takes the rest of the line, so the text may contain spaces; null when nothing follows the
    // reference.
    out.append(element->automationAction(cmd.c_str(), t.restAfter(1)) ? succeeded : failed);
    return;
  }
  out.append(failed);  // "inspect" and anything unknown
}

// The body as sent: no empty line inside, a line end at its end, and an
// empty result as one empty line; then the closing empty line.
plat::DString finishReply(const char* body) {
  // Dropping empty lines keeps the body from ending the reply early. Example: "a\n\nb" becomes
  // "a\nb\n\n", and an empty body becomes "\n\n".
  plat::DString reply;
  const char* p = body;
  while (*p) {
    const char* nl = strchr(p, '\n');
    size_t len = nl ? (size_t)(nl - p) : strlen(p);
    if (len > 0) {
      reply.append(p, (int)len);
      reply.append('\n');
    }
    // Steps over the line end when there is one; otherwise p lands on the terminating zero and the
    // loop ends.
    p += len + (nl ? 1 : 0);
  }
  if (reply.length() == 0) reply.append('\n');
  reply.append('\n');
  return reply;
}

} // namespace

plat::DString MuiCommsConn::execute(Mui* mui, const char* line) {
  plat::DString body;
  // A client may connect while no root is installed; its commands then answer "0".
  if (!mui || !plat::isValidUtf8(line)) return finishReply(failed);
  run(mui, line, body);
  return finishReply(body.c_str());
}

MuiCommsConn::MuiCommsConn(MuiComms* server, io::Io* io)
    : io_(io), server_(server), mui_(Mui::current()) {
  // Joins the server's owning list before events can arrive through the handler set next.
  server_->connections_.push_back(this);
  io_->setHandler(this, true);
}

MuiCommsConn::~MuiCommsConn() {
  auto& list = server_->connections_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  closeIo();
}

void MuiCommsConn::closeIo() {
  if (!io_) return;
  io::Io* io = io_;
  // Cleared first, so a further call does nothing.
  io_ = nullptr;
  if (closing_)
    io->setHandler(nullptr, false);  // its shutdown is under way; no report
  else
    io->shutdown(false, false);
}

void MuiCommsConn::readable(io::Io* io) {
  rdr::InStream* in = io->getInStream();
  int taken = 0;
  try {
    while (!closing_ && in->check(1, false)) {
      // Bounds the work of one pass, so a client that sends without pause cannot hold up the main
      // loop.
      if (taken >= maxBytesPerPass) {
        io->markReadable();  // the rest in the next turn
        return;
      }
      const uint8_t* begin = in->ptr;
      const uint8_t* nl = (const uint8_t*)memchr(begin, '\n', in->end - begin);
      const uint8_t* stop = nl ? nl : in->end;
      if (!skipping_) {
        // Carriage returns are dropped wherever they stand, so CR LF line ends work and they do
        // not count towards the length limit.
        for (const uint8_t* p = begin; p < stop; p++)
          if (*p != '\r') line_.push_back((char)*p);
        // From here to the next line end the input is thrown away, which keeps line_ from growing
        // without bound.
        if ((int)line_.size() > maxLineLength) {
          skipping_ = true;
          line_.clear();
        }
      }
      // The bytes are consumed before the command runs. The line end is counted with them, though
      // it is not stored in line_.
      in->skip((int)(stop - begin) + (nl ? 1 : 0));
      taken += (int)(stop - begin) + (nl ? 1 : 0);
      in->checkpoint();  // what was taken is never read again
      // An unfinished line stays in line_ and is continued by the next bytes, perhaps in a later
      // call.
      if (!nl) continue;
      // The refusal waits for the line end, so an overlong line still gets exactly one answer and
      // the client's count of replies stays in step.
      if (skipping_) {
        skipping_ = false;
        MuiComms::log().error("command line longer than %d bytes refused", maxLineLength);
        reply(finishReply(failed).c_str());
      } else {
        runLine();
      }
    }
  } catch (rdr::EndOfStream&) {
    // The peer has gone; a partial line never runs.
    line_.clear();
    MuiComms::log().debug("connection closed");
    closing_ = true;
    io->shutdown(false, true);
  }
}

void MuiCommsConn::runLine() {
  std::string line;
  // Empties line_ before the command runs, so the next line starts clean even when this one
  // throws.
  line.swap(line_);
  MuiComms::log().debug("Got command %s", plat::isValidUtf8(line.c_str()) ? line.c_str() : "(invalid UTF-8)");
  plat::DString answer;
  try {
    // execute takes a C string and would stop at a zero byte, running just the part before it.
    if (line.find('\0') != std::string::npos)
      answer = finishReply(failed);
    else
      answer = execute(mui_, line.c_str());
  } catch (plat::Exception& e) {
    MuiComms::log().error("command failed: %s", e.what());
    answer = finishReply(failed);
  }
  reply(answer.c_str());
}

void MuiCommsConn::reply(const char* text) {
  if (!io_ || closing_) return;
  rdr::OutStream* out = io_->getOutStream();
  int len = (int)strlen(text);
  // More than the bound still unsent, or a reply the stream could only
  // take by waiting for the peer: the peer is not reading, and goes. (A
  // single long reply to a peer that reads is sent whole.)
  if (out->bufferedLength() > maxUnsentBytes || len > out->spaceLeft()) {
    plat::DString why;
    why.format("%d bytes of replies left unread", out->bufferedLength());
    drop(why.c_str());
    return;
  }
  out->writeBytes(text, len);
  out->flush();  // without waiting: the loop sends the rest as the peer reads
}

void MuiCommsConn::drop(const char* why) {
  MuiComms::log().error("client disconnected: %s", why);
  // closing_ makes readable's loop stop and later replies return at once. The shutdown comes last
  // because its completion deletes this object.
  line_.clear();
  closing_ = true;
  io_->shutdown(false, true);
}

// Nothing is held back for later: reply either hands the whole answer to the stream or drops the
// client.
void MuiCommsConn::writable(io::Io*) {}

void MuiCommsConn::shutdownComplete(io::Io*) {
  // Tells the destructor's closeIo that the stream is finished, so it is not shut down a second
  // time.
  io_ = nullptr;
  delete this;
}

} // namespace mui
