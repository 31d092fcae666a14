#pragma once
// The process's one connection to the X server and what is set up with it:
// the root window, the colour map, six grey pixels, a graphics context and
// a font; the settings that steer the X layer; the cached atoms; and small
// helpers for properties, client messages, pixel formats, colour
// allocation, the server time and the pointer position.
//
// Main thread only. openDisplay fills the process-wide state once; it is
// never closed (the state stays reachable until the process ends).

#include "zudadu/base/fb/PixelFormat.h"
#include "zudadu/base/fb/Rect.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"

#include <X11/Xlib.h>

#include <functional>

namespace tx {

// Settings of the X layer.
extern plat::BoolParameter ownColourMapParam;  // "owncmap"
extern plat::BoolParameter xsyncParam;         // "xsync"
extern plat::BoolParameter noGrabParam;        // "_NoGrab"
extern plat::BoolParameter debugEventsParam;   // "_DebugEvents"
extern plat::IntParameter colorCubeSizeParam;  // "ColorCubeSize", 2..6

// Opens the display (name null or empty: DISPLAY decides; otherwise DISPLAY
// is set to the name first) unless it is open already. When the first
// XOpenDisplay fails, XAUTHLOCALHOSTNAME is set to "localhost" and one more
// attempt made. Throws plat::Exception "unable to open display \"%s\"".
// On a true-colour visual of 8 bits a channel the greys are worked out
// without a round trip;
// the font is loaded when defaultFont is first called.
void openDisplay(const char* name);

// The open display; null until openDisplay succeeded.
Display* display();

// A window of ours that another client destroyed: the requests the program
// still makes for it (until its object goes) fail, and their errors are
// dropped (logged on "TXWindow" at the debug level) instead of ending the
// process, as Xlib's handler would. openDisplay installs the handler that
// does so; every other error goes on to the handler that was there before.
void windowDestroyedByOthers(Window w);
Window rootWindow();
Colormap colourMap();

// The six grey pixels, in the order they are allocated.
enum class Grey { black, background /* 0xbbbb */, light /* 0xeeee */, dark /* 0x5555 */,
                  mid /* 0x8888 */, white };
unsigned long greyPixel(Grey grey);

// The GC on the root window (foreground black, background the 0xbbbb grey,
// the font below once it is loaded) and its font, loaded (and set in the
// GC) on the first call; without any usable font the process ends with
// status 1.
GC defaultGC();
XFontStruct* defaultFont();

// Atoms, interned on first use and cached.
Atom wmProtocolsAtom();
Atom wmDeleteWindowAtom();
Atom wmTakeFocusAtom();
Atom wmChangeStateAtom();
Atom wmStateAtom();
Atom timestampAtom();
Atom targetsAtom();
Atom selectionStringAtom();
Atom clipboardAtom();
Atom incrAtom();
Atom utf8StringAtom();
Atom netWmNameAtom();
Atom netWmIconAtom();
Atom netWmIconNameAtom();
Atom netWmPidAtom();
Atom netWmStateAtom();
Atom netWmStateAboveAtom();
Atom netWmStateHiddenAtom();
Atom netWmStateFullscreenAtom();
Atom netWmMoveResizeAtom();
Atom netActiveWindowAtom();
Atom netCurrentDesktopAtom();
Atom netSupportingWmCheckAtom();
Atom netSupportedAtom();
Atom netWorkareaAtom();
Atom motifWmHintsAtom();
Atom mitPriorityColorsAtom();
Atom motifWmInfoAtom();
Atom wmLocaleNameAtom();

// The result of getProperty; the bytes Xlib returned are freed with the
// record.
struct PropertyData {
  PropertyData() = default;
  ~PropertyData();
  PropertyData(const PropertyData&) = delete;
  PropertyData& operator=(const PropertyData&) = delete;
  // Frees the bytes and clears every field.
  void reset();

  unsigned char* data = nullptr;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long bytesAfter = 0;
  bool ok = false;
};

// XGetWindowProperty from offset 0, at most 0x10000 32-bit units; ok when
// the request succeeded and (type is 0 or the actual type equals it).
void getProperty(PropertyData& out, Window w, Atom property, Atom type, bool del);
// True when the property exists with that type, format 32 and at least one
// item; the first item goes to *value.
bool getProperty32(Window w, Atom property, Atom type, uint32_t* value);
// XChangeProperty, mode Replace.
void changeProperty(Window w, Atom property, Atom type, int format, const void* data,
                    int count);

// A synthetic ClientMessage (format 32) sent to destination with the mask.
void sendClientMessage(Window destination, long eventMask, Window w, Atom type, long l0,
                       long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0);
// The same to the root window with SubstructureNotify|SubstructureRedirect,
// the way window-manager requests go.
void sendRootMessage(Window w, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0,
                     long l4 = 0);

// The pointer in root coordinates; (-1, -1) when it is on another screen.
fb::Point pointerPosition();
// The X server's current time, read from a property change on a hidden
// 1x1 window of the process.
Time serverTime();
// The atom's name, cached for the life of the process.
const char* atomName(Atom atom);

// Bits per pixel of the pixmap format of depth (8, 16, 24 or 32 accepted);
// its scanline pad to *scanlinePad when given. Throws plat::Exception
// "Error: couldn't find suitable pixmap format".
int pixmapFormatBpp(int depth, int* scanlinePad);
// The pixel format of a visual at depth. A colour-mapped visual is
// accepted only at depth 8 and 8 bpp: "Unsupported palettized visual depth
// %d" otherwise.
fb::PixelFormat pixelFormatFromVisual(Visual* visual, int depth, int* scanlinePad);

// Best-effort colour allocation in the process's colour map: what
// XAllocColor cannot give gets the nearest cell that can be shared.
// Every request comes back with a pixel.
void allocColours(XColor* colours, int n);

// The display number of the open display; -1 without a display or for a
// non-numeric name.
int displayNumber();

// Calls visit with each child of w (0: the root), bottom to top,
// descending into a child right after it when recursive, inside an error
// catcher; false as soon as visit returns false.
using ChildWindowVisitor = std::function<bool(Window)>;
bool forEachChildWindow(const ChildWindowVisitor& visit, Window w, bool recursive);

// A GC with IncludeInferiors and no graphics exposures.
void createGC(GC* out, Drawable d);

} // namespace tx
