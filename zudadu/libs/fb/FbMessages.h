#pragma once
// The fb message catalogue (resources/catalogues/fb.msgs): labels of the
// security types and texts of the protocol layer.

namespace fb {

// Registers the catalogue with the translation registry on the first call;
// every call counts, later ones add nothing.
void initMessageCatalogue();

} // namespace fb
