#pragma once
// mui::Mui: the toolkit root, a process-wide object installed once by the
// program's start before any element is made. It numbers and registers
// every dialog (numbers come from a counter that is never reused), attaches
// the global observers to every dialog, present and future, and holds the
// eight layout metrics: base sizes at 8 pixels per millimetre scaled to the
// "ppmm" setting.
//
// Also registers the toolkit's setting "_DebugLayout" and its message
// catalogue. Main thread only.

#include <cstdint>
#include <map>
#include <vector>

namespace mui {

class MuDialog;
class MuObserver;

// Registers the "mui" message catalogue; later calls only count.
void initStrings();

class Mui {
public:
  static constexpr int metricCount = 8;
  // Base sizes by index: 0 layout spacing, 1 label gap, 2 dialog margin,
  // 3 frame margin, 4, 5, 6 list cells, 7 layout gaps.
  static const int32_t baseMetrics[metricCount];

  Mui();
  virtual ~Mui();
  Mui(const Mui&) = delete;
  Mui& operator=(const Mui&) = delete;

  // Fatal "mui_" for null.
  static void setInstance(Mui* mui);
  // Fatal "mui_" when none is installed.
  static Mui& instance();
  // The installed root, or null.
  static Mui* current();

  // metric = (base * ppmm + 4) / 8, halves away from zero.
  static void computeMetrics(const int32_t base[metricCount]);
  static int32_t metric(int index);
  // The current value of "_DebugLayout".
  static bool debugLayout();

  // add: gives the dialog the next number and records it; otherwise
  // forgets its entry. Then attaches or detaches every global observer.
  // Returns the number given (-1 when removing).
  int32_t registerDialog(MuDialog* dialog, bool add);
  // Attaches or detaches the observer on every registered dialog and
  // records it (or forgets every occurrence) for the dialogs to come.
  void attachObserver(MuObserver* observer, bool attach);
  const std::map<int32_t, MuDialog*>& dialogs() const { return dialogs_; }
  const std::vector<MuObserver*>& observers() const { return observers_; }

private:
  std::map<int32_t, MuDialog*> dialogs_;
  std::vector<MuObserver*> observers_;
};

} // namespace mui
