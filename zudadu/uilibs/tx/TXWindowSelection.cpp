// The selection side of tx::TXWindow: owning PRIMARY and CLIPBOARD,
// answering other clients' requests, and asking owners for their text.

#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Utf8.h"
#include "zudadu/uilibs/tx/ErrorCatcher.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/TXWindowLists.h"

#include <X11/Xatom.h>

#include <cstring>

namespace tx {

namespace {

// Both directions of selection traffic share one buffer, selData_. Setting text fills it and takes
// ownership, after which processSelectionRequest serves it through selectionRequested. Asking
// empties it, waits for the owner's reply, and lets processSelectionNotify hand the property to
// selectionReceived, which refills it as UTF-8. A window's ownedSelections_ decides what it
// answers, while the process-wide owners table lets getSelectionText skip the server, so the two
// must change together.
plat::LogSrc& vlog = txWindowLog;

} // namespace

void TXWindow::storeSelectionData(const char* text, size_t len) {
  // The NUL separates empty text from no text: "abc" is stored as 4 bytes and "" as 1, so
  // selectionData() gives null only after a clear.
  selData_.assign(text, text + len);
  selData_.push_back(0);
}

void TXWindow::setSelectionText(uint32_t length, const char* text, Time time) {
  if (text)
    storeSelectionData(text, length);
  else
    selData_.clear();
  vlog.debug("Acquiring PRIMARY and CLIPBOARD selections timestamp %lu", (unsigned long)time);
  storeCutBuffer(text ? length : 0, text ? text : "");
  acquireSelection(XA_PRIMARY, time);
  acquireSelection(clipboardAtom(), time);
}

void TXWindow::storeCutBuffer(uint32_t length, const char* text) {
  int len = 0;
  plat::String latin1 = plat::utf8ToLatin1(text, (int)length, &len);
  // The converted length counts here, not the input's: a two-byte UTF-8 "é" becomes one Latin-1
  // byte.
  XStoreBytes(display(), latin1.c_str(), len);
}

void TXWindow::acquireSelection(Atom selection, Time time) {
  Display* dpy = display();
  XSetSelectionOwner(dpy, selection, win_, time);
  // XSetSelectionOwner reports no refusal, for instance of a time older than the current owner's,
  // so ownership is recorded only once the server confirms it.
  if (XGetSelectionOwner(dpy, selection) != win_) return;
  auto& owners = windowLists().owners;
  auto it = owners.find(selection);
  // A window of this process that held the selection stops answering for it now, without waiting
  // for its SelectionClear.
  if (it != owners.end() && it->second != this) it->second->ownedSelections_.erase(selection);
  ownedSelections_[selection] = time;
  owners[selection] = this;
}

bool TXWindow::requestSelection(Atom selection, Atom target, int timeoutMs) {
  selData_.clear();
  XConvertSelection(display(), selection, target, selectionStringAtom(), win_, CurrentTime);
  XEvent ev;
  if (!waitForEvent(SelectionNotify, timeoutMs, &ev)) {
    vlog.debug("timed out waiting for %s %s for 0x%lx", atomName(selection), atomName(target),
               (unsigned long)win_);
    return false;
  }
  processSelectionNotify(&ev.xselection);
  // True means that a reply came, even a refusal, so callers must still check selectionData().
  return true;
}

const char* TXWindow::getSelectionText(Atom selection) {
  auto& owners = windowLists().owners;
  auto it = owners.find(selection);
  // A window of this process could not answer while requestSelection blocks, since nothing else is
  // dispatched, so its text is read directly.
  if (it != owners.end()) return it->second->selectionData();
  // Empty text counts as an answer, being non-null; only a time-out, refusal or unusable type
  // leads to the second request, so the call can block for about two seconds.
  if (requestSelection(selection, utf8StringAtom(), 1000) && selectionData())
    return selectionData();
  requestSelection(selection, XA_STRING, 1000);
  return selectionData();
}

void TXWindow::processSelectionNotify(XSelectionEvent* ev) {
  PropertyData data;
  if (ev->property != None) {
    // Reading also deletes the property, which for an INCR transfer is the owner's signal to start
    // sending chunks.
    getProperty(data, win_, ev->property, 0, true);
    incrProperty_ = 0;
    if (data.ok) {
      if (data.type == incrAtom()) {
        vlog.info("Ignoring large selection - replacing with empty string");
        incrProperty_ = ev->property;
        data.reset();
        // Typed as UTF-8 with no items, the data makes selectionReceived store "" rather than
        // nothing, so getSelectionText does not ask again for STRING.
        data.type = utf8StringAtom();
        data.format = 8;
        data.ok = true;
      }
      selectionReceived(ev, data);
      return;
    }
  }
  data.reset();
  selectionReceived(ev, data);
}

void TXWindow::selectionReceived(XSelectionEvent*, const PropertyData& data) {
  selData_.clear();
  const char* bytes = (const char*)data.data;
  if (data.type == XA_STRING) {
    plat::String utf8 = plat::latin1ToUtf8(bytes ? bytes : "", (int)data.items);
    storeSelectionData(utf8.c_str(), strlen(utf8.c_str()));
  } else if (data.type == utf8StringAtom()) {
    std::string copy(bytes ? bytes : "", bytes ? data.items : 0);
    plat::String clean = plat::utf8Sanitize(copy.data(), copy.data() + copy.size());
    storeSelectionData(clean.c_str(), strlen(clean.c_str()));
  }
}

void TXWindow::processIncrProperty(XPropertyEvent* ev) {
  if (ev->state != PropertyNewValue) return;
  PropertyData data;
  getProperty(data, win_, ev->atom, 0, true);
  // Each chunk is read, deleted and dropped so that the owner can go on; a zero-length one ends
  // the transfer.
  if (data.ok && data.items == 0) incrProperty_ = 0;
}

bool TXWindow::selectionRequested(Window requestor, Atom, Atom property, Atom target) {
  if (selData_.empty()) return false;
  const char* text = selData_.data();
  int len = (int)selData_.size() - 1;
  if (target == XA_STRING) {
    int outLen = 0;
    plat::String latin1 = plat::utf8ToLatin1(text, len, &outLen);
    changeProperty(requestor, property, XA_STRING, 8, latin1.c_str(), outLen);
  } else {
    changeProperty(requestor, property, utf8StringAtom(), 8, text, len);
  }
  return true;
}

void TXWindow::processSelectionRequest(XSelectionRequestEvent* req) {
  Display* dpy = display();
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpy;
  reply.xselection.requestor = req->requestor;
  reply.xselection.selection = req->selection;
  reply.xselection.target = req->target;
  reply.xselection.time = req->time;
  // ICCCM lets older clients send no property; the target atom then names it.
  Atom property = req->property == None ? req->target : req->property;
  // None tells the requestor it was refused; it stays unless a branch below has written the
  // property.
  reply.xselection.property = None;

  // The requestor may be gone by now: its errors must not end the program.
  ErrorCatcher catcher(plat::LogLevelDebug);
  auto owned = ownedSelections_.find(req->selection);
  if (owned != ownedSelections_.end()) {
    if (req->target == targetsAtom()) {
      // Xlib takes format 32 data as an array of long, even where long has 64 bits.
      long targets[3] = {(long)timestampAtom(), (long)utf8StringAtom(), (long)XA_STRING};
      changeProperty(req->requestor, property, XA_ATOM, 32, targets, 3);
      reply.xselection.property = property;
    } else if (req->target == timestampAtom()) {
      long time = (long)owned->second;
      changeProperty(req->requestor, property, XA_INTEGER, 32, &time, 1);
      reply.xselection.property = property;
    } else if (req->target == utf8StringAtom() || req->target == XA_STRING) {
      if (selectionRequested(req->requestor, req->selection, property, req->target))
        reply.xselection.property = property;
    }
  }
  XSendEvent(dpy, req->requestor, False, 0, &reply);
}

void TXWindow::processSelectionClear(XSelectionClearEvent* ev) {
  ownedSelections_.erase(ev->selection);
  auto& owners = windowLists().owners;
  auto it = owners.find(ev->selection);
  // If another window of the process has since taken the selection, its entry must survive this
  // late event.
  if (it != owners.end() && it->second == this) owners.erase(it);
}

} // namespace tx
