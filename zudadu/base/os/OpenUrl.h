#pragma once
// Opening a URL in the user's browser: the first opener program found in
// PATH ("xdg-open", "gnome-open", "kfmclient exec", "exo-open",
// "google-chrome", "chromium-browser", "firefox") is started detached
// (double fork) with the URL as its last argument. Never as root.
//
// Linking this unit installs openUrl as the opener of the markup links
// (plat::LinkCbOpenUrl::setOpener), from its static initialisation.

namespace os {

// False when the real or effective user id is 0; otherwise whether an
// opener program is found in PATH.
bool canOpenUrl();
// Starts the first opener that can be started; false as root, for a URL
// refused by isOpenableUrl, or when no opener could be started.
bool openUrl(const char* url);
// An absolute URL: a scheme (a letter, then letters, digits, "+", "-",
// "."), ":", then at least one more character, and no control characters
// or blanks anywhere. So nothing an opener could take for an option.
bool isOpenableUrl(const char* url);
// Sets openUrl as the markup link opener (done at start-up already).
void installUrlOpener();

} // namespace os
