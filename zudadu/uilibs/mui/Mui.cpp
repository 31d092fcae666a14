/*
 * Holds the toolkit's process-wide state: the installed root, the scaled metrics, the dialog
 * counter and the message catalogue's use count. Dialogs and global observers are kept in two
 * lists that are cross-connected whenever either changes, so the order in which they register does
 * not matter.
 */
#include "zudadu/uilibs/mui/Mui.h"

#include "zudadu/base/loc/Localize.h"
#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/Configuration.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/uilibs/mui/MuDialog.h"

#include <algorithm>

namespace mui {

namespace {

Mui* instance_ = nullptr;
// All zero until a Mui is constructed or computeMetrics is called.
int32_t metrics_[Mui::metricCount] = {};
int32_t nextDialogNumber_ = 0;
int stringsUsers_ = 0;

// Gives each layout a random background, so that its extent shows.
plat::BoolParameter debugLayoutParam("_DebugLayout", "", false, true);

// Registers the catalogue during static initialisation, so messages do not depend on a Mui being
// constructed.
struct StringsInit {
  StringsInit() { initStrings(); }
} stringsInit;

} // namespace

void initStrings() {
  if (stringsUsers_++ == 0) loc::registerMessages("mui");
}

const int32_t Mui::baseMetrics[Mui::metricCount] = {16, 8, 16, 16, 48, 136, 32, 40};

Mui::Mui() { computeMetrics(baseMetrics); }

Mui::~Mui() = default;

void Mui::setInstance(Mui* mui) {
  PLAT_ASSERT_TEXT(mui, "mui_");
  instance_ = mui;
}

Mui& Mui::instance() {
  PLAT_ASSERT_TEXT(instance_, "mui_");
  return *instance_;
}

Mui* Mui::current() { return instance_; }

void Mui::computeMetrics(const int32_t base[metricCount]) {
  int64_t s = plat::displayPpmm();
  for (int i = 0; i < metricCount; i++) {
    // The product is formed in 64 bits. Example: base 3 at 4 pixels per millimetre gives 12, and
    // (12 + 4) / 8 = 2; base -3 gives -2.
    int64_t p = base[i] * s;
    metrics_[i] = (int32_t)(p >= 0 ? (p + 4) / 8 : (p - 4) / 8);
  }
}

int32_t Mui::metric(int index) {
  PLAT_ASSERT(index >= 0 && index < metricCount);
  return metrics_[index];
}

bool Mui::debugLayout() { return debugLayoutParam.getValue(); }

int32_t Mui::registerDialog(MuDialog* dialog, bool add) {
  int32_t number = -1;
  if (add) {
    number = nextDialogNumber_++;
    dialogs_[number] = dialog;
  } else {
    // The map is keyed by number, so removal has to search for the pointer.
    for (auto i = dialogs_.begin(); i != dialogs_.end(); ++i) {
      if (i->second == dialog) {
        dialogs_.erase(i);
        break;
      }
    }
  }
  for (MuObserver* o : observers_) dialog->attachObserver(o, add);
  return number;
}

// An observer attached twice is recorded twice, and a single detach removes both records.
void Mui::attachObserver(MuObserver* observer, bool attach) {
  for (auto& d : dialogs_) d.second->attachObserver(observer, attach);
  if (attach)
    observers_.push_back(observer);
  else
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                     observers_.end());
}

} // namespace mui
