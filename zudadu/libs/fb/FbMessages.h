#pragma once
// The fb message catalogue (resources/catalogues/fb.msgs): labels of the
// security types and texts of the protocol layer.

namespace fb {

// Registers the catalogue with the translation registry; later calls add
// nothing.
void initMessageCatalogue();

} // namespace fb
