#pragma once
// The start-up hook of the module's message catalogue ("ui_" keys).

namespace ui {

// Reference-counted; the first call registers the catalogue.
void initStrings();

} // namespace ui
