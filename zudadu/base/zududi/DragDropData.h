#pragma once
// zududi::DragDropData: the base of the payloads carried by a drag and drop
// inside the program. The widget library's typed byte payload derives from
// it; whoever starts a drag owns the payload.

namespace zududi {

class DragDropData {
public:
  virtual ~DragDropData();

protected:
  DragDropData() = default;
  DragDropData(const DragDropData&) = delete;
  DragDropData& operator=(const DragDropData&) = delete;
};

} // namespace zududi
