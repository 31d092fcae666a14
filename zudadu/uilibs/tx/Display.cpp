/*
 * Keeps one X connection in a static record and runs the X layer's helpers on it. openDisplay has
 * to come first: it stores the connection, installs the error handler, then sets up the colour
 * map, the greys and the graphics context in that order, since later steps use earlier ones. The
 * font and the atoms wait until they are first asked for and stay cached from then on. The
 * property, message, colour and window-tree helpers take the connection from the record, so they
 * need it open.
 */
#include "zudadu/uilibs/tx/Display.h"

#include "zudadu/base/os/System.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/tx/ErrorCatcher.h"
#include "zudadu/uilibs/tx/TXWindow.h"
#include "zudadu/uilibs/tx/TXWindowLists.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tx {

plat::BoolParameter ownColourMapParam(
    "owncmap",
    "Use a private colormap rather than the default one, to prevent other applications of "
    "being starved of colors.",
    false, true);
plat::BoolParameter xsyncParam("xsync", "Enable X synchronization for debugging", false, true);
plat::BoolParameter noGrabParam("_NoGrab", "", false);
plat::BoolParameter debugEventsParam("_DebugEvents", "", false);
// The cube takes N*N*N colours: 64 for the default of 4, and 216 for the upper limit of 6, which
// still fits a colour map of 256 cells.
plat::IntParameter colorCubeSizeParam(
    "ColorCubeSize", "Size of NxNxN color cube to allocate for colormapped displays (2 to 6)", 4,
    true, nullptr, 2, 6);

namespace {

struct DisplayState {
  Display* dpy = nullptr;
  Window root = 0;
  Colormap cmap = 0;
  // Indexed by Grey, so the enum and the levels table in openDisplay must keep the same order.
  unsigned long greys[6] = {};
  GC gc = nullptr;
  XFontStruct* font = nullptr;
};

DisplayState state;

// Windows of ours that other clients destroyed (never many, and their ids
// are not given out again).
std::vector<Window>& goneWindows() {
  // Never deleted, so the error handler can still search the list while static objects are being
  // destroyed at exit.
  static std::vector<Window>* gone = new std::vector<Window>();
  return *gone;
}

XErrorHandler errorsBefore = nullptr;

// A request for a window of ours that another client destroyed fails with
// BadWindow (BadDrawable for a drawing) also before its DestroyNotify has
// been read: a window still in the table fails so only when it is gone,
// since ours leave the table before they are destroyed.
int dropErrorsOfGoneWindows(Display* dpy, XErrorEvent* ev) {
  const std::vector<Window>& gone = goneWindows();
  // The table lookup catches a destruction not yet noticed and accepts two error codes only; the
  // list holds windows already reported through windowDestroyedByOthers and matches whatever the
  // code is.
  const bool goneFirst = (ev->error_code == BadWindow || ev->error_code == BadDrawable) &&
                         TXWindow::find((Window)ev->resourceid);
  if (goneFirst || std::find(gone.begin(), gone.end(), (Window)ev->resourceid) != gone.end()) {
    txWindowLog.debug("Request %d for window %lx, which another client destroyed: error %d",
                      (int)ev->request_code, (unsigned long)ev->resourceid, (int)ev->error_code);
    return 0;
  }
  return errorsBefore ? errorsBefore(dpy, ev) : 0;
}

const char* const fontNames[] = {"-*-helvetica-medium-r-*-*-12-*-*-*-*-*-*-*", "fixed"};

// The pixel of a 16-bit grey level on a true-colour visual of 8 bits a
// channel, where the colour map holds every 8-bit level and the server
// allocates the level's own byte; false on any other visual, whose colours
// are allocated (the server's nearest entry is its own to choose).
bool trueColourGrey(const Visual* v, unsigned short level, unsigned long* pixel) {
  // A level has to repeat its byte, which makes it a multiple of 257: 0xbbbb is 48059, or 257 *
  // 187, and 187 is 0xbb.
  if (v->c_class != TrueColor || v->bits_per_rgb < 8 || level % 257) return false;
  unsigned long out = 0;
  for (unsigned long mask : {v->red_mask, v->green_mask, v->blue_mask}) {
    if (!mask) return false;
    int shift = __builtin_ctzl(mask);
    // The mask must be eight adjacent bits. With masks 0xff0000, 0xff00 and 0xff the shifts are
    // 16, 8 and 0, and level 0xbbbb gives pixel 0xbbbbbb; a ten-bit channel leaves 0x3ff and is
    // refused.
    if ((mask >> shift) != 0xff) return false;
    out |= (unsigned long)(level / 257) << shift;
  }
  *pixel = out;
  return true;
}

} // namespace

void openDisplay(const char* name) {
  // Once a display is open, a further call does nothing, even with a different name.
  if (state.dpy) return;
  // XOpenDisplay(nullptr) and XDisplayName(nullptr) both read DISPLAY, so the exception text below
  // names the same display that was tried.
  if (name && *name) os::setEnv("DISPLAY", name);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    os::setEnv("XAUTHLOCALHOSTNAME", "localhost");
    dpy = XOpenDisplay(nullptr);
  }
  if (!dpy) throw plat::ExceptionFmt("unable to open display \"%s\"", XDisplayName(nullptr));
  // Stored before the colour steps, because allocColours reads the connection and the colour map
  // from state.
  state.dpy = dpy;
  errorsBefore = XSetErrorHandler(dropErrorsOfGoneWindows);
  if (xsyncParam) XSynchronize(dpy, True);
  int screen = DefaultScreen(dpy);
  state.root = RootWindow(dpy, screen);
  if (ownColourMapParam)
    state.cmap = XCreateColormap(dpy, state.root, DefaultVisual(dpy, screen), AllocNone);
  else
    state.cmap = DefaultColormap(dpy, screen);

  // On a true-colour visual of 8 bits a channel the greys are known
  // without asking (six round trips before the first window could be
  // shown); other visuals allocate them in the colour map.
  static const unsigned short levels[6] = {0x0000, 0xbbbb, 0xeeee, 0x5555, 0x8888, 0xffff};
  const Visual* visual = DefaultVisual(dpy, screen);
  bool computed = true;
  // Stops at the first level that cannot be computed. Greys written up to then do not matter, as
  // the allocation below overwrites all six.
  for (int i = 0; i < 6 && computed; i++)
    computed = trueColourGrey(visual, levels[i], &state.greys[i]);
  if (!computed) {
    XColor colours[6];
    for (int i = 0; i < 6; i++) {
      colours[i].red = colours[i].green = colours[i].blue = levels[i];
      colours[i].flags = DoRed | DoGreen | DoBlue;
      colours[i].pixel = 0;
    }
    allocColours(colours, 6);
    for (int i = 0; i < 6; i++) state.greys[i] = colours[i].pixel;
  }

  // No font is set here, so code that draws text with this GC must call defaultFont first.
  state.gc = XCreateGC(dpy, state.root, 0, nullptr);
  XSetForeground(dpy, state.gc, state.greys[(int)Grey::black]);
  XSetBackground(dpy, state.gc, state.greys[(int)Grey::background]);
}

Display* display() { return state.dpy; }

void windowDestroyedByOthers(Window w) {
  std::vector<Window>& gone = goneWindows();
  // Repeated reports of a window leave one entry, which keeps the handler's search short.
  if (std::find(gone.begin(), gone.end(), w) == gone.end()) gone.push_back(w);
}
Window rootWindow() { return state.root; }
Colormap colourMap() { return state.cmap; }
unsigned long greyPixel(Grey grey) { return state.greys[(int)grey]; }
GC defaultGC() { return state.gc; }

XFontStruct* defaultFont() {
  // Loaded when first asked for (two round trips nothing on the way to the
  // first window needs), and then set as the GC's font.
  if (!state.font && state.dpy) {
    // The first name that loads wins. Before openDisplay has succeeded this block is skipped and
    // the result is null.
    for (const char* f : fontNames) {
      state.font = XLoadQueryFont(state.dpy, f);
      if (state.font) break;
    }
    if (!state.font) {
      fputs("Failed to load any font\n", stderr);
      exit(1);
    }
    XSetFont(state.dpy, state.gc, state.font->fid);
  }
  return state.font;
}

// ---------------------------------------------------------------- atoms

// The atoms of the getters below, interned together (one round trip) the
// first time any of them is asked for.
#define TX_ATOMS(X) \
  X(wmProtocolsAtom, "WM_PROTOCOLS") \
  X(wmDeleteWindowAtom, "WM_DELETE_WINDOW") \
  X(wmTakeFocusAtom, "WM_TAKE_FOCUS") \
  X(wmChangeStateAtom, "WM_CHANGE_STATE") \
  X(wmStateAtom, "WM_STATE") \
  X(timestampAtom, "TIMESTAMP") \
  X(targetsAtom, "TARGETS") \
  X(selectionStringAtom, "SELECTION_STRING") \
  X(clipboardAtom, "CLIPBOARD") \
  X(incrAtom, "INCR") \
  X(utf8StringAtom, "UTF8_STRING") \
  X(netWmNameAtom, "_NET_WM_NAME") \
  X(netWmIconAtom, "_NET_WM_ICON") \
  X(netWmIconNameAtom, "_NET_WM_ICON_NAME") \
  X(netWmPidAtom, "_NET_WM_PID") \
  X(netWmStateAtom, "_NET_WM_STATE") \
  X(netWmStateAboveAtom, "_NET_WM_STATE_ABOVE") \
  X(netWmStateHiddenAtom, "_NET_WM_STATE_HIDDEN") \
  X(netWmStateFullscreenAtom, "_NET_WM_STATE_FULLSCREEN") \
  X(netWmMoveResizeAtom, "_NET_WM_MOVERESIZE") \
  X(netActiveWindowAtom, "_NET_ACTIVE_WINDOW") \
  X(netCurrentDesktopAtom, "_NET_CURRENT_DESKTOP") \
  X(netSupportingWmCheckAtom, "_NET_SUPPORTING_WM_CHECK") \
  X(netSupportedAtom, "_NET_SUPPORTED") \
  X(netWorkareaAtom, "_NET_WORKAREA") \
  X(motifWmHintsAtom, "_MOTIF_WM_HINTS") \
  X(mitPriorityColorsAtom, "_MIT_PRIORITY_COLORS") \
  X(motifWmInfoAtom, "_MOTIF_WM_INFO") \
  X(wmLocaleNameAtom, "WM_LOCALE_NAME")

namespace {

// TX_ATOMS is expanded for the indices, the names and the getters, so an entry has the same
// position everywhere and atomCount follows the list by itself. A new entry also needs its getter
// declared in the header.
enum AtomIndex {
#define TX_ATOM_INDEX(getter, name) getter##Index,
  TX_ATOMS(TX_ATOM_INDEX)
#undef TX_ATOM_INDEX
  atomCount
};

const char* const atomNames[atomCount] = {
#define TX_ATOM_NAME(getter, name) name,
    TX_ATOMS(TX_ATOM_NAME)
#undef TX_ATOM_NAME
};

// Zero means not fetched yet; this works because no valid atom is zero.
std::atomic<Atom> atomCache[atomCount];

Atom internedAtom(AtomIndex index) {
  // The usual path takes no lock. The acquire pairs with the release stores below.
  Atom a = atomCache[index].load(std::memory_order_acquire);
  if (a) return a;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  // Checked again under the lock, since another thread may have filled the table while this one
  // waited. The mutex already orders the access, so relaxed is enough.
  a = atomCache[index].load(std::memory_order_relaxed);
  if (!a) {
    PLAT_ASSERT(state.dpy);
    Atom all[atomCount] = {};
    // The first getter called fills the table for all of them. False lets the server create names
    // it does not know yet. If the batch leaves the wanted atom at zero, that one alone is
    // requested below.
    if (XInternAtoms(state.dpy, const_cast<char**>(atomNames), atomCount, False, all)) {
      for (int i = 0; i < atomCount; i++)
        if (all[i]) atomCache[i].store(all[i], std::memory_order_release);
    }
    a = atomCache[index].load(std::memory_order_relaxed);
    if (!a) {
      a = XInternAtom(state.dpy, atomNames[index], False);
      atomCache[index].store(a, std::memory_order_release);
    }
  }
  return a;
}

} // namespace

#define TX_ATOM_GETTER(getter, name) \
  Atom getter() { return internedAtom(getter##Index); }
TX_ATOMS(TX_ATOM_GETTER)
#undef TX_ATOM_GETTER
#undef TX_ATOMS

const char* atomName(Atom atom) {
  static std::map<Atom, std::string> cache;
  // The returned pointer stays valid because map nodes do not move and entries are never erased. A
  // lookup that yields no name is cached too and not repeated.
  auto it = cache.find(atom);
  if (it != cache.end()) return it->second.c_str();
  char* name = XGetAtomName(state.dpy, atom);
  std::string text = name ? name : "";
  if (name) XFree(name);
  return cache.emplace(atom, std::move(text)).first->second.c_str();
}

// ---------------------------------------------------------------- properties

PropertyData::~PropertyData() { reset(); }

void PropertyData::reset() {
  if (data) XFree(data);
  data = nullptr;
  type = 0;
  format = 0;
  items = 0;
  bytesAfter = 0;
  ok = false;
}

void getProperty(PropertyData& out, Window w, Atom property, Atom type, bool del) {
  // Xlib overwrites the data pointer, so bytes from an earlier call have to be freed first; this
  // lets a caller reuse one record.
  out.reset();
  // The limit of 0x10000 units is 262144 bytes; what lies beyond it is only counted in bytesAfter.
  int status = XGetWindowProperty(state.dpy, w, property, 0, 0x10000, del ? True : False,
                                  type ? type : (Atom)AnyPropertyType, &out.type, &out.format,
                                  &out.items, &out.bytesAfter, &out.data);
  if (status != Success) {
    out.data = nullptr;
    out.type = 0;
    out.format = 0;
    out.items = 0;
    out.bytesAfter = 0;
    return;
  }
  // Xlib reports success for a missing property too, with type None. With type 0 ok is then true,
  // so such callers must look at out.type as well.
  out.ok = type == 0 || out.type == type;
}

bool getProperty32(Window w, Atom property, Atom type, uint32_t* value) {
  PropertyData p;
  getProperty(p, w, property, type, false);
  // The type is compared again because ok accepts everything when type is 0. Callers must
  // therefore name a real type: with 0, an existing property fails here and a missing one fails on
  // its format.
  if (!p.ok || p.type != type || p.format != 32 || p.items < 1 || !p.data) return false;
  // Xlib hands format-32 items over as longs.
  *value = (uint32_t)((const unsigned long*)p.data)[0];
  return true;
}

void changeProperty(Window w, Atom property, Atom type, int format, const void* data,
                    int count) {
  // The count is in items, not bytes, and for format 32 Xlib expects data to be an array of long,
  // even where long has 64 bits.
  XChangeProperty(state.dpy, w, property, type, format, PropModeReplace,
                  (const unsigned char*)data, count);
}

void sendClientMessage(Window destination, long eventMask, Window w, Atom type, long l0,
                       long l1, long l2, long l3, long l4) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  // This only queues the event in Xlib's output buffer; it leaves with the next flush or round
  // trip.
  XSendEvent(state.dpy, destination, False, eventMask, &ev);
}

void sendRootMessage(Window w, Atom type, long l0, long l1, long l2, long l3, long l4) {
  // Window managers select SubstructureRedirect on the root window, so this mask reaches them. The
  // window concerned travels inside the event as w.
  sendClientMessage(state.root, SubstructureNotifyMask | SubstructureRedirectMask, w, type, l0,
                    l1, l2, l3, l4);
}

// ---------------------------------------------------------------- pointer, time

fb::Point pointerPosition() {
  Window rootRet = 0, childRet = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(state.dpy, state.root, &rootRet, &childRet, &rx, &ry, &wx, &wy, &mask))
    return fb::Point(-1, -1);
  return fb::Point(rx, ry);
}

namespace {

// The hidden window whose property changes give the server time.
class TimeWindow : public TXWindow {
public:
  TimeWindow() : TXWindow(1, 1, nullptr, 0, true, true) {}
};

} // namespace

Time serverTime() {
  static TimeWindow* win = new TimeWindow();  // kept for the life of the process
  Window w = win->window();
  // Appending zero items leaves the value as it is but still makes the server send a
  // PropertyNotify carrying its time. The window must have PropertyChangeMask selected, or the
  // assertion below fails.
  XChangeProperty(state.dpy, w, timestampAtom(), XA_CARDINAL, 32, PropModeAppend,
                  (const unsigned char*)"", 0);
  // The round trip guarantees that the notification has arrived before the queue is checked. False
  // keeps all other queued events.
  XSync(state.dpy, False);
  XEvent ev;
  bool gotTime = XCheckTypedWindowEvent(state.dpy, w, PropertyNotify, &ev);
  PLAT_ASSERT(gotTime);
  return ev.xproperty.time;
}

// ---------------------------------------------------------------- formats

int pixmapFormatBpp(int depth, int* scanlinePad) {
  int n = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(state.dpy, &n);
  int bpp = 0, pad = 0;
  for (int i = 0; formats && i < n; i++) {
    if (formats[i].depth == depth) {
      bpp = formats[i].bits_per_pixel;
      pad = formats[i].scanline_pad;
      break;
    }
  }
  // Freed before the check below, which may throw. A failed listing or an unknown depth leaves bpp
  // at 0 and ends in that exception.
  if (formats) XFree(formats);
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    throw plat::Exception("Error: couldn't find suitable pixmap format");
  if (scanlinePad) *scanlinePad = pad;
  return bpp;
}

namespace {

void channel(unsigned long mask, int* max, int* shift) {
  if (!mask) {
    *shift = 255;
    *max = 0;
    return;
  }
  // The shift is the number of zero bits below the mask: 0xf800 gives shift 11 and maximum 31,
  // 0x07e0 gives 5 and 63. The early return for an empty mask is needed, as this loop would find
  // no set bit to stop at.
  int s = 0;
  while (!(mask & (1UL << s))) s++;
  *shift = s;
  *max = (int)(mask >> s);
}

} // namespace

fb::PixelFormat pixelFormatFromVisual(Visual* visual, int depth, int* scanlinePad) {
  int bpp = pixmapFormatBpp(depth, scanlinePad);
  bool bigEndian = ImageByteOrder(state.dpy) == MSBFirst;
  bool trueColour = visual->c_class == TrueColor || visual->c_class == DirectColor;
  if (!trueColour && (depth != 8 || bpp != 8))
    throw plat::ExceptionFmt("Unsupported palettized visual depth %d", depth);
  int rmax, gmax, bmax, rshift, gshift, bshift;
  channel(visual->red_mask, &rmax, &rshift);
  channel(visual->green_mask, &gmax, &gshift);
  channel(visual->blue_mask, &bmax, &bshift);
  fb::PixelFormat pf;
  pf.set(bpp, depth, bigEndian, trueColour, rmax, gmax, bmax, rshift, gshift, bshift);
  return pf;
}

// ---------------------------------------------------------------- colours

void allocColours(XColor* colours, int n) {
  Display* dpy = state.dpy;
  std::vector<bool> done(n);
  bool all = true;
  // First pass: ask for every colour as it is. A success writes the pixel and the colour actually
  // granted back into the entry; the rest of the function handles only the failures.
  for (int i = 0; i < n; i++) {
    done[i] = XAllocColor(dpy, state.cmap, &colours[i]) != 0;
    all = all && done[i];
  }
  if (all) return;

  int cells = DefaultVisual(dpy, DefaultScreen(dpy))->map_entries;
  std::vector<XColor> map(cells);
  for (int i = 0; i < cells; i++) {
    map[i].pixel = (unsigned long)i;
    map[i].flags = DoRed | DoGreen | DoBlue;
  }
  XQueryColors(dpy, state.cmap, map.data(), cells);
  std::vector<bool> usable(cells), used(cells);
  // Finds the cells that can be shared by allocating each cell's own present colour. Getting the
  // same pixel back means that cell is shareable, and the reference gained is kept for now so the
  // cell cannot change meanwhile.
  for (int i = cells - 1; i >= 0; i--) {
    XColor c = map[i];
    if (!XAllocColor(dpy, state.cmap, &c)) continue;
    if (c.pixel == (unsigned long)i) {
      usable[i] = true;
    } else {
      // Another cell with an equal colour answered, so this extra reference is given back at once.
      unsigned long p = c.pixel;
      XFreeColors(dpy, state.cmap, &p, 1, 0);
    }
  }
  for (int r = 0; r < n; r++) {
    if (done[r]) continue;
    int best = -1;
    long long bestDist = 0;
    for (int i = 0; i < cells; i++) {
      if (!usable[i]) continue;
      // Halved differences reach 32767, and three squares of that add up to 3221028867, which is
      // more than a 32-bit int holds.
      long long dr = ((long long)map[i].red - colours[r].red) / 2;
      long long dg = ((long long)map[i].green - colours[r].green) / 2;
      long long db = ((long long)map[i].blue - colours[r].blue) / 2;
      long long d = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the lowest index among equally near cells.
      if (best < 0 || d < bestDist) {
        best = i;
        bestDist = d;
      }
    }
    // Without a shareable cell the request falls back to pixel 0 and keeps the colour values it
    // came with.
    if (best < 0) {
      colours[r].pixel = 0;
      continue;
    }
    colours[r].pixel = (unsigned long)best;
    colours[r].red = map[best].red;
    colours[r].green = map[best].green;
    colours[r].blue = map[best].blue;
    // Marks the cell so that the loop below does not release the reference its pixel relies on.
    used[best] = true;
  }
  // Releases the cells that were held for the search but chosen by no request.
  for (int i = 0; i < cells; i++) {
    if (usable[i] && !used[i]) {
      unsigned long p = (unsigned long)i;
      XFreeColors(dpy, state.cmap, &p, 1, 0);
    }
  }
}

// ---------------------------------------------------------------- misc

int displayNumber() {
  if (!state.dpy) return -1;
  const char* s = XDisplayString(state.dpy);
  // The last colon counts, as the host part may contain colons itself. For "host:10.0" parsing
  // starts at "10.0" and gives 10.
  const char* colon = s ? strrchr(s, ':') : nullptr;
  if (!colon) return -1;
  const char* p = colon + 1;
  int n = 0, digits = 0;
  while (*p >= '0' && *p <= '9') {
    // Checked before multiplying: the largest n let through is 100000000, which becomes at most
    // 1000000009 and fits an int.
    if (n > 100000000) return -1;
    n = n * 10 + (*p++ - '0');
    digits++;
  }
  // Needs at least one digit, then the end or a dot before the screen number: ":1.0" gives 1,
  // while ":" and ":1x" give -1.
  if (!digits || (*p && *p != '.')) return -1;
  return n;
}

namespace {

bool visitChildren(const ChildWindowVisitor& visit, Window w, bool recursive) {
  Window rootRet = 0, parentRet = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // A window that cannot be queried, for instance because it has just gone, counts as visited;
  // only the visitor's false ends the walk.
  if (!XQueryTree(state.dpy, w, &rootRet, &parentRet, &children, &count)) return true;
  // Copied and freed before any visit, so neither an early return nor a throwing visitor leaks
  // Xlib's array.
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  for (Window c : list) {
    if (!visit(c)) return false;
    if (recursive && !visitChildren(visit, c, true)) return false;
  }
  return true;
}

} // namespace

bool forEachChildWindow(const ChildWindowVisitor& visit, Window w, bool recursive) {
  // Covers the whole walk, since a window may vanish between being listed and being queried, which
  // raises BadWindow.
  ErrorCatcher catcher(plat::LogLevelDebug);
  return visitChildren(visit, w ? w : state.root, recursive);
}

void createGC(GC* out, Drawable d) {
  XGCValues values;
  // Drawing with this mode goes over child windows instead of being clipped by them. With
  // exposures off, XCopyArea queues no GraphicsExpose or NoExpose events.
  values.subwindow_mode = IncludeInferiors;
  values.graphics_exposures = False;
  *out = XCreateGC(state.dpy, d, GCSubwindowMode | GCGraphicsExposures, &values);
}

} // namespace tx
