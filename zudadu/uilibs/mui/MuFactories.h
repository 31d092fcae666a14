#pragma once
// The factory hooks of the element kinds: one process-wide function
// pointer per kind, null until the program's start installs the widget or
// window flavour's constructor. Each kind's create function asserts that
// its hook is set (the hook's name is the assertion text), calls it and,
// except for dialogs, auto-hiders and popup menus, adds the result to the
// parent. Written once at start-up, before any element is made.
//
// Callback interfaces of kinds not defined in this module are named here
// only; each kind's own header makes its nested Callback name refer to
// them.

#include "zudadu/base/fb/Rect.h"
#include "zudadu/uilibs/ui/AutoHider.h"
#include "zudadu/uilibs/ui/Menu.h"

#include <cstdint>

namespace plat::Markup {
class LinkCallback;
}

namespace mui {

class MuAutoHider;
class MuButton;
class MuCheck;
class MuChoice;
class MuContainer;
class MuDialog;
class MuEdit;
class MuFrame;
class MuImage;
class MuLayout;
class MuLine;
class MuList;
class MuListCallback;
class MuPager;
class MuPopupMenu;
class MuScroll;
class MuSlider;
class MuSplitter;
class MuStatic;
class MuSuperbox;
class MuSuperboxCallback;
class MuText;

// margin: the pixels left visible when hidden; callback: the owner's, told
// of every slide (may be null).
using MuAutoHiderFactory = MuAutoHider* (*)(const char* name, const fb::Size& size,
                                            ui::AutoHider::Edge edge, uint32_t margin,
                                            ui::AutoHider::Callback* callback);
using MuButtonFactory = MuButton* (*)(MuContainer* parent, const char* name, const char* label,
                                      uint32_t type, uint32_t flags);
using MuCheckFactory = MuCheck* (*)(MuContainer* parent, const char* name, const char* label,
                                    uint32_t type, MuCheck* groupMate, uint32_t flags);
using MuChoiceFactory = MuChoice* (*)(MuContainer* parent, const char* name, const char* label,
                                      uint32_t flags);
// parentWindow: the platform window to attach to when there is no parent
// dialog (0 for none).
using MuDialogFactory = MuDialog* (*)(const char* name, const char* title, const fb::Size& size,
                                      uint32_t flags, MuDialog* parentDialog,
                                      unsigned long parentWindow);
using MuEditFactory = MuEdit* (*)(MuContainer* parent, const char* name, const char* label,
                                  uint32_t type, uint32_t flags);
using MuFrameFactory = MuFrame* (*)(MuContainer* parent, const char* name, const char* title,
                                    uint32_t type);
using MuImageFactory = MuImage* (*)(MuContainer* parent, const char* name, const char* imageName,
                                    const fb::Size& size);
using MuLayoutFactory = MuLayout* (*)(MuContainer* parent, const char* name, uint32_t direction);
using MuLineFactory = MuLine* (*)(MuContainer* parent, const char* name, bool horizontal,
                                  uint32_t style, int thickness);
using MuListFactory = MuList* (*)(MuContainer* parent, const char* name, uint32_t style,
                                  MuListCallback* callback);
using MuPagerFactory = MuPager* (*)(MuContainer* parent, const char* name, uint32_t mode);
using MuPopupMenuFactory = MuPopupMenu* (*)(const char* name,
                                            ui::Menu::ActionCallback* actionCallback);
using MuScrollFactory = MuScroll* (*)(MuContainer* parent, const char* name, uint32_t style);
using MuSliderFactory = MuSlider* (*)(MuContainer* parent, const char* name, uint32_t style);
// thinDividers: 0, 1 or 2 (2 also selects the lighter gap drawing).
using MuSplitterFactory = MuSplitter* (*)(MuContainer* parent, const char* name, bool vertical,
                                          uint32_t thinDividers, bool keepSizes);
using MuStaticFactory = MuStatic* (*)(MuContainer* parent, const char* name, const char* text,
                                      uint32_t kind);
using MuSuperboxFactory = MuSuperbox* (*)(MuContainer* parent, const char* name,
                                          const char* text, MuSuperboxCallback* callback,
                                          int popupHeight);
using MuTextFactory = MuText* (*)(MuContainer* parent, const char* name, const char* text,
                                  plat::Markup::LinkCallback* linkCallback, bool selectable);

extern MuAutoHiderFactory muAutoHiderFactory;
extern MuButtonFactory muButtonFactory;
extern MuCheckFactory muCheckFactory;
extern MuChoiceFactory muChoiceFactory;
extern MuDialogFactory muDialogFactory;
extern MuEditFactory muEditFactory;
extern MuFrameFactory muFrameFactory;
extern MuImageFactory muImageFactory;
extern MuLayoutFactory muLayoutFactory;
extern MuLineFactory muLineFactory;
extern MuListFactory muListFactory;
extern MuPagerFactory muPagerFactory;
extern MuPopupMenuFactory muPopupMenuFactory;
extern MuScrollFactory muScrollFactory;
extern MuSliderFactory muSliderFactory;
extern MuSplitterFactory muSplitterFactory;
extern MuStaticFactory muStaticFactory;
extern MuSuperboxFactory muSuperboxFactory;
extern MuTextFactory muTextFactory;

} // namespace mui
