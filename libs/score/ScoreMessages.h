#pragma once
// The score message catalogue (resources/catalogues/score.msgs): labels of
// the server modes and texts of the server core.

namespace score {

// Registers the catalogue with the translation registry on the first call;
// every call counts, later ones add nothing.
void initMessageCatalogue();

} // namespace score
