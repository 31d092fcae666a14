#pragma once
// The svr message catalogue (resources/catalogues/svr.msgs): labels of the
// authentication schemes and encryption modes, help texts of the server's
// settings and texts of the server itself.

namespace svr {

// Registers the catalogue with the translation registry; later calls add
// nothing.
void initMessageCatalogue();

} // namespace svr
