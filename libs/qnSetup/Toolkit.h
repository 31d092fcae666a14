#pragma once
// The element toolkit of the wizard process: the widget-flavour root, the
// window icon, one factory per element kind and the automation server.
// Main thread only; the display is opened by the application loop before.

namespace qnSetup {

// Points every element factory hook at its widget or window flavour
// (dialogs, auto-hiders, popup menus and superboxes get windows of their
// own; every other kind is a widget).
void installElementFactories();

// Once per process: installs a mui::MuiWvw root (kept until exit), builds
// the window icon from the image "ravazidedoraror" (kept until exit),
// installs the factories and starts the automation server, which serves
// only while test features are on. Later calls only install the factories.
void setUpToolkit();

} // namespace qnSetup
