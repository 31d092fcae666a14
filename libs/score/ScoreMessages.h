#pragma once
// The score message catalogue (resources/catalogues/score.msgs): labels of
// the server modes and texts of the server core.

namespace score {

// Registers the catalogue with the translation registry; later calls add
// nothing.
void initMessageCatalogue();

} // namespace score
