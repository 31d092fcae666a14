#pragma once
// mui::MuInfoFrame: a bordered information box built inside a container
// (not an element itself): a status icon on the left, a rich text on the
// right and, on request, a help link below the text, on the "helpBg"
// background. The box starts hidden; setText fills and shows it. The
// elements belong to the container; this object only points at them.

#include "zudadu/base/plat/Markup.h"

#include <cstdint>

namespace mui {

class MuContainer;
class MuFrame;
class MuImage;
class MuLayout;
class MuSpacer;
class MuText;

class MuInfoFrame {
public:
  // Status kinds, each with its icon "infoframe_<kind>"; any other value
  // shows "infoframe_notify".
  enum Kind : int {
    notify = 0,
    success = 1,
    warning = 2,
    error = 3,
    locked = 4,
    defaultSetting = 5,
    preference = 6,
  };

  // Builds, in parent, the hidden "Bordered" frame name (margins 20 at 8
  // pixels per millimetre), holding the horizontal layout "split" with the
  // image "icon" ("infoframe_success") and the vertical layout
  // "textLayout", which holds the rich text "text" (links opened in the
  // browser). linkCallback (borrowed, may be null) gets the help link's
  // activations. Needs the frame, layout, image and text factories.
  MuInfoFrame(MuContainer* parent, const char* name, plat::Markup::LinkCallback* linkCallback);
  ~MuInfoFrame();
  MuInfoFrame(const MuInfoFrame&) = delete;
  MuInfoFrame& operator=(const MuInfoFrame&) = delete;

  // Shows text (plain: it is escaped) in "helpText" with the kind's icon;
  // with linkText, a gap and the rich text "link" below it, whose link
  // targets "app://infoframe//<frame name>" (replacing the link of an
  // earlier call; without linkText the box has none). A null text hides
  // the box, any other shows it. Then lays out "split" and the parent.
  void setText(int kind, const char* text, const char* linkText);
  // Shows or hides the box when that changes, then lays out the parent.
  void setShown(bool shown);
  // Removes (and so deletes) the box from its parent; the object then
  // does nothing.
  void remove();

  MuFrame* frame() const { return frame_; }
  MuImage* icon() const { return icon_; }
  MuText* text() const { return text_; }
  // Null without a link.
  MuText* link() const { return link_; }
  MuSpacer* linkGap() const { return linkGap_; }

  // The icon name of a kind.
  static const char* iconName(int kind);

private:
  plat::Markup::LinkCallback* linkCallback_;
  MuContainer* parent_;
  MuFrame* frame_ = nullptr;
  MuLayout* split_ = nullptr;
  MuImage* icon_ = nullptr;
  MuLayout* textLayout_ = nullptr;
  MuText* text_ = nullptr;
  MuSpacer* linkGap_ = nullptr;
  MuText* link_ = nullptr;
};

} // namespace mui
