// Fuzzes the automation server with what a client sends: the bytes after
// the first are command lines, fed to one mui::MuiComms connection in
// pieces whose sizes come from the first byte (0: whole); then the client
// closes. The commands meet a dialog "main" of real elements (widget
// flavour, off-screen): a button, edits (plain and password), a check, a
// choice, a list, a slider, a rich text and a pager, a second dialog "box"
// and a menu bar with two menus. The tree is built once (building it costs
// far more than a run) and its values are put back before each input, so
// that what one input changed does not carry over. Nothing may crash or
// leak, and every reply ends with an empty line.

#include "fuzz/FuzzSupport.h"

#include "zudadu/base/io/FdSelectManager.h"
#include "zudadu/base/os/AppInfo.h"
#include "zudadu/base/os/AppLoop.h"
#include "zudadu/base/plat/TimerManager.h"
#include "zudadu/uilibs/mui/MuButtonWvw.h"
#include "zudadu/uilibs/mui/MuCheckWvw.h"
#include "zudadu/uilibs/mui/MuChoiceWvw.h"
#include "zudadu/uilibs/mui/MuEditWvw.h"
#include "zudadu/uilibs/mui/MuListWvw.h"
#include "zudadu/uilibs/mui/MuPager.h"
#include "zudadu/uilibs/mui/MuSliderWvw.h"
#include "zudadu/uilibs/mui/MuTextWvw.h"
#include "zudadu/uilibs/mui/MuiComms.h"
#include "zudadu/uilibs/mui/tests/MuTestUtil.h"
#include "zudadu/uilibs/mui/tests/TestMenuBar.h"
#include "zudadu/uilibs/ui/Menu.h"
#include "zudadu/uilibs/ui/MenuBar.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using mutest::TestContainer;
using mutest::TestDialog;
using mutest::TestLeaf;

class Pager : public mui::MuPager {
public:
  Pager(mui::MuContainer* parent, const char* name) : MuPager(parent, name, MuPager::untabbed) {
    setCommon(std::make_unique<mutest::RecordingCommon>());
  }
};

struct Actions : ui::Menu::ActionCallback {
  void menuAction(ui::Menu::Item* item) override { count += item->text() ? 1 : 2; }
  unsigned count = 0;
};

// The dialogs the commands meet.
struct Scene {
  Scene() {
    main = std::make_unique<TestDialog>("main");
    main->add<mui::MuButtonWvw>("ok", "&OK", 0u, 0u);
    auto* form = main->add<TestContainer>("form");
    name = form->add<mui::MuEditWvw>("name", "Name:", (uint32_t)mui::MuEdit::Text, 0u);
    secret = form->add<mui::MuEditWvw>("secret", "Pass phrase:", (uint32_t)mui::MuEdit::Password, 0u);
    check = form->add<mui::MuCheckWvw>("check", "Allow", (uint32_t)mui::MuCheck::Normal, nullptr);
    choice = form->add<mui::MuChoiceWvw>("choice", "Mode:", 0u);
    choice->addItem(0, "Always");
    choice->addItem(1, "Never");
    list = main->add<mui::MuListWvw>("list", 1u, nullptr);
    list->addColumn(1, 0, "Name", 100);
    list->addColumn(2, 0, "Value", 60);
    list->addRow(-1, {"first", "1"});
    list->addRow(-1, {"second", ""});
    slider = main->add<mui::MuSliderWvw>("slider", 0u);
    slider->setRange(0, 10);
    main->add<mui::MuTextWvw>("text", "Some <b>text</b>", nullptr, true);
    pager = main->add<Pager>("pager");
    for (const char* name : {"p0", "p1"}) {
      auto page = std::make_unique<TestLeaf>(pager, name);
      pager->addChild(std::move(page));
    }
    pager->layoutChildren();
    box = std::make_unique<TestDialog>("box");
    box->add<TestLeaf>("leaf");
    ui::Menu::Item* file = bar.addMenu("File", nullptr);
    bar.add(file, "Open...", &actions);
    bar.add(file, "Quit", &actions)->setEnabled(false);
    ui::Menu::Item* help = bar.addMenu("Help", nullptr);
    bar.add(help, "About", &actions)->setChecked(true);
  }

  // The values as built.
  void reset() {
    name->setText("");
    secret->setText("");
    check->setChecked(false);
    choice->select(0);
    list->setSelected(-1);
    slider->setValue(0);
    pager->selectPage(0);
    main->setShown(false);
    box->setShown(false);
  }

  mutest::TestMenuBar bar;
  Actions actions;
  std::unique_ptr<TestDialog> main, box;
  mui::MuEdit *name, *secret;
  mui::MuCheck* check;
  mui::MuChoice* choice;
  mui::MuList* list;
  mui::MuSlider* slider;
  mui::MuPager* pager;
};

Scene* scene = nullptr;

// The client reads what came back: whole replies, each ending with an
// empty line.
void turn() {
  os::AppLoop::mainManager()->wait(0);
  if (plat::TimerManager* timers = plat::TimerManager::current()) timers->processTimers();
  for (fuzzio::MemIo* m : fuzzio::live()) {
    std::string replies = m->takeOutput();
    if (!replies.empty() && (replies.size() < 2 || replies.compare(replies.size() - 2, 2, "\n\n")))
      abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzio::privateTmp(*argc, *argv);
  fuzzio::checkNoLaunch();
  os::AppLoop::mainManager();
  if (!os::AppInfo::isAppSet())
    os::AppInfo::set("ravazidedoraror", "Zezuvuz", "ziz", nullptr, nullptr);
  mutest::installedRoot();
  // Test features stay off: the server does not listen, the connections
  // come from here.
  mui::MuiComms::start("fuzz", getpid(), -1);
  scene = new Scene;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  scene->reset();
  auto* io = new fuzzio::MemIo;
  mui::MuiComms::instance()->accept(io);
  bool open = fuzzio::feed(io, data + 1, size - 1, data[0], (size_t)data[0] * 2 + 1, turn);
  fuzzio::hangUp(io, open, turn);
  if (mui::MuiComms::instance()->connectionCount() != 0) abort();
  return 0;
}
