#pragma once
// mui::MuLayoutCheckObserver: receives the problems that a layout check
// (MuElement::checkLayout) finds.

namespace mui {

class MuElement;

class MuLayoutCheckObserver {
public:
  virtual void reportProblem(MuElement* element, const char* text) = 0;
  virtual ~MuLayoutCheckObserver() = default;
};

} // namespace mui
