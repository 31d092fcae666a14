#pragma once
// The smisc message catalogue (resources/catalogues/smisc.msgs): texts of
// the server's miscellaneous modules, among them the password dialog's
// "smisc_quzauthuserdlg_*" texts that the setup program's settings page
// shows.

namespace smisc {

// Registers the catalogue with the translation registry; later calls add
// nothing.
void initMessageCatalogue();

} // namespace smisc
