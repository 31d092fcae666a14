/*
 * Keeps named parameters in intrusive linked lists, one per configuration, and reads, sets,
 * prints, logs and compares them by name with case ignored. Text from the command line goes from
 * processArgs through setFromArg to set, which tries aliases first, then the configuration's own
 * list, then its children. Lists grow at the head and lookups stop at the first match, so the
 * newest parameter of a name hides older ones. Being registered and being owned are separate: the
 * list links parameters without owning them, and owned_ holds the adopted ones. Message texts come
 * through a replaceable set of functions, and a key is shown as it is until these are installed.
 */
#include "zudadu/base/plat/Configuration.h"

#include "zudadu/base/plat/ConfigParameterTypes.h"
#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/Exception.h"
#include "zudadu/base/plat/Log.h"
#include "zudadu/base/plat/Utf8.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace plat {

// Names that differ only in case are equivalent here, so in a map using this order "Size" and
// "size" share one entry.
bool ConfigNameLess::operator()(const String& a, const String& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// ---------------------------------------------------------- messages

namespace {

// A function-local static, so it is ready even for code that runs during static initialisation.
// Its function pointers are null until setConfigMessages is called.
ConfigMessages& configMessages() {
  static ConfigMessages fns;
  return fns;
}

// Falls back to the key both when no translator is installed and when the translator returns null,
// so a non-null key gives a non-null result.
const char* message(const char* key, bool raw = false) {
  const ConfigMessages& fns = configMessages();
  const char* t = fns.translate ? fns.translate(key, raw) : nullptr;
  return t ? t : key;
}

// Asks for the raw text because formatString does the expansion itself. Without formatString the
// key is shown with the argument in quotes, such as plat_bad_argument '-foo'.
String formatMessage(const char* key, const char* arg) {
  const ConfigMessages& fns = configMessages();
  if (fns.formatString) return fns.formatString(message(key, true), arg);
  return strFormat("%s '%s'", key, arg);
}

// The source is allocated once and never deleted, so it can still be used while static objects are
// being destroyed at exit.
LogSrc& configLog() {
  static LogSrc* src = new LogSrc("Configuration");
  return *src;
}

// Runs configLog() during static initialisation, so the log source does not have to wait for the
// first logValues call. The constant itself is not read.
[[maybe_unused]] const bool configLogCreated = (configLog(), true);

bool isHelpWord(const char* arg) {
  return strcasecmp(arg, "-help") == 0 || strcasecmp(arg, "--help") == 0 ||
         strcasecmp(arg, "-h") == 0 || strcmp(arg, "/?") == 0;
}

const int kHelpWidth = 79;
const int kHelpNameColumn = 14;
// Matches the "  %-*s - %s" layout of printParamTable: 2 blanks, 14 for the name and 3 for " - "
// make 19, so wrapped lines start under the description. Change it together with kHelpNameColumn.
const int kHelpIndent = 19;

} // namespace

// Replaces the whole set at once: a member left null in fns goes back to its fallback.
void setConfigMessages(const ConfigMessages& fns) { configMessages() = fns; }

// ---------------------------------------------------------- ParameterAlias

ParameterAlias::ParameterAlias(const char* aliasName, ConfigParameter* target,
                               Configuration* config) {
  PLAT_ASSERT(target);
  // Keeps the target's name, not the pointer, so each use of the alias looks the parameter up
  // again.
  targets_.emplace_back(target->getName());
  (config ? config : Configuration::global())->addAlias(aliasName, this);
}

ParameterAlias::ParameterAlias(const char* target1, const char* target2, const char* target3) {
  for (const char* t : {target1, target2, target3})
    if (t) targets_.emplace_back(t);
}

// Does not remove the alias from a configuration's map, which holds a plain pointer. An alias must
// therefore outlive the lookups that can reach it.
ParameterAlias::~ParameterAlias() = default;

// Targets that differ only in case end up as one entry. An override may return false to make
// Configuration::set fail.
bool ParameterAlias::expand(const char*, const char* value, AliasValues& out) {
  for (const String& t : targets_) out[t] = String(value);
  return true;
}

// ---------------------------------------------------------- Configuration

Configuration::Configuration(const char* name, const char* descKey)
  : name_(name ? name : ""), descKey_(descKey), params_(nullptr), logChanges_(true) {}

// The copy gets no children of its own: parameters of other's children are merged straight into
// it. Change logging starts switched on, whatever other's setting is.
Configuration::Configuration(const Configuration& other)
  : name_(other.name_), descKey_(other.descKey_), params_(nullptr), logChanges_(true) {
  // Copies the pointers only, so both configurations share the same alias objects.
  for (const auto& [aliasName, alias] : other.aliases_)
    if (!aliases_.count(aliasName)) aliases_[aliasName] = alias;
  merge(other, true, true);
}

Configuration::~Configuration() {
  // Must come before the list is taken apart, because each owned parameter unregisters itself from
  // that list as it is destroyed.
  deleteOwnedParams();
  for (ConfigParameter* p = params_; p;) {
    ConfigParameter* next = p->next_;
    // The parameters that remain belong to someone else and may live longer, so they must not keep
    // a pointer to this configuration or to their old neighbours.
    p->owner_ = nullptr;
    p->next_ = nullptr;
    p = next;
  }
  params_ = nullptr;
}

// Being built on first use lets parameters in any source file register during static
// initialisation, whichever file is initialised first.
Configuration* Configuration::global() {
  static Configuration instance("Global", "plat_configuration_global_params");
  return &instance;
}

namespace {
// Read by the user-interface code to scale drawing and text.
IntParameter ppmmParam("ppmm", "Physical units per mm", 4, true, nullptr, 1, 32);
IntParameter textSizeFactorParam("TextSizeFactor",
                                 "Factor for text size on this system, normal being 100", 100,
                                 true, nullptr, 1, 1000);
} // namespace

// Reads the parameter on each call, so a changed value takes effect at the next call.
int displayPpmm() { return ppmmParam.getValue(); }

// The parameter must not be in a list already: its next_ is overwritten, which would cut or loop
// that list. Duplicate names are accepted, and the newer one is found first.
void Configuration::registerParam(ConfigParameter* param) {
  param->owner_ = this;
  param->next_ = params_;
  params_ = param;
}

void Configuration::unregisterParam(ConfigParameter* param) {
  // Walks the links rather than the parameters, so removing the head needs no special case. A
  // parameter that is not in the list leaves everything unchanged.
  for (ConfigParameter** pp = &params_; *pp; pp = &(*pp)->next_) {
    if (*pp == param) {
      *pp = param->next_;
      param->next_ = nullptr;
      param->owner_ = nullptr;
      return;
    }
  }
}

// A configuration that was its own child would make the recursive searches endless. Longer cycles
// are not checked for, so callers must not build them.
void Configuration::addChild(Configuration* child) {
  if (child && child != this) children_.push_back(child);
}

// Goes depth-first: a child's whole subtree is searched before the next child, unlike the
// breadth-first forEachParam. Aliases are not consulted.
ConfigParameter* Configuration::find(const char* name, bool recursive) const {
  if (!name) return nullptr;
  for (ConfigParameter* p = params_; p; p = p->next_)
    if (strcasecmp(p->getName(), name) == 0) return p;
  if (recursive) {
    for (Configuration* c : children_)
      if (ConfigParameter* p = c->find(name, true)) return p;
  }
  return nullptr;
}

// Lets the name be part of a longer text, since find needs a terminated string.
ConfigParameter* Configuration::findN(const char* name, int nameLen, bool recursive) const {
  String n(name, nameLen);
  return find(n.get(), recursive);
}

ConfigParameter* Configuration::findOrThrow(const char* name) const {
  ConfigParameter* p = find(name, true);
  if (!p) throw ExceptionFmt("Parameter %s not found", name ? name : "");
  return p;
}

// The cast accepts derived classes too. A missing name throws from findOrThrow, while a parameter
// of another type fails the assertion; the getters below work the same way.
BoolParameter* Configuration::getBoolParam(const char* name) const {
  BoolParameter* p = dynamic_cast<BoolParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

IntParameter* Configuration::getIntParam(const char* name) const {
  IntParameter* p = dynamic_cast<IntParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

StringParameter* Configuration::getStringParam(const char* name) const {
  StringParameter* p = dynamic_cast<StringParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

EnumParameter* Configuration::getEnumParam(const char* name) const {
  EnumParameter* p = dynamic_cast<EnumParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

BinaryParameter* Configuration::getBinaryParam(const char* name) const {
  BinaryParameter* p = dynamic_cast<BinaryParameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

S64Parameter* Configuration::getS64Param(const char* name) const {
  S64Parameter* p = dynamic_cast<S64Parameter*>(findOrThrow(name));
  PLAT_ASSERT_THROW(p);
  return p;
}

// A missing name costs a thrown and caught exception, which matters if this is called often.
bool Configuration::getBool(const char* name, bool def) const {
  try {
    return getBoolParam(name)->getValue();
  } catch (const Exception&) {
    return def;
  }
}

bool Configuration::set(const char* name, const char* text, int priority) {
  if (!name) return false;
  // An alias takes precedence over a parameter of the same name. Once one is found the result is
  // final, and the parameter lists are not tried under the alias name.
  auto a = aliases_.find(String(name));
  if (a != aliases_.end()) {
    AliasValues values;
    if (!a->second->expand(name, text, values)) return false;
    // An alias that expands to nothing counts as handled, so the argument is not reported as
    // unknown.
    if (values.empty()) return true;
    bool any = false;
    // Each target goes through set again, so it may be an alias or sit in a child, but an alias
    // must not lead back to itself. All targets are tried and one success is enough: if x is known
    // and y is not, the result is true. A null text is passed on as null.
    for (const auto& [target, value] : values)
      if (set(target.c_str(), value.get(), priority)) any = true;
    return any;
  }
  // The first match here decides: if it refuses the text, the children are not tried.
  for (ConfigParameter* p = params_; p; p = p->next_)
    if (strcasecmp(p->getName(), name) == 0) return p->setParam(text, priority);
  // Calls the child's set, not find, so the child's own aliases apply. A child that refuses lets
  // the next one try.
  for (Configuration* c : children_)
    if (c->set(name, text, priority)) return true;
  return false;
}

bool Configuration::setN(const char* name, int nameLen, const char* text, int priority) {
  String n(name, nameLen);
  return set(n.get(), text, priority);
}

void Configuration::addAlias(const char* aliasName, ParameterAlias* alias) {
  if (!aliasName || !alias) return;
  // Replacing an alias keeps the spelling of the key first entered.
  aliases_[String(aliasName)] = alias;
}

// Looks only in this configuration, not in its children.
ParameterAlias* Configuration::findAlias(const char* aliasName) const {
  if (!aliasName) return nullptr;
  auto a = aliases_.find(String(aliasName));
  return a == aliases_.end() ? nullptr : a->second;
}

void Configuration::adoptParam(std::unique_ptr<ConfigParameter> param) {
  if (param) owned_.push_back(std::move(param));
}

void Configuration::deleteOwnedParams() {
  // Destroying a parameter unregisters it from its owner.
  std::vector<std::unique_ptr<ConfigParameter>> owned;
  // Empties owned_ before any destructor runs, so code reached from a destructor does not meet a
  // half-destroyed vector. Pointers handed out by the new...Param methods are invalid afterwards.
  owned.swap(owned_);
  owned.clear();
}

// ---------------------------------------------------------- command line

bool Configuration::setFromArg(const char* arg, int priority) {
  if (!arg) return false;
  const char* p = arg;
  bool dashed = false;
  if (*p == '-') {
    dashed = true;
    p++;
    if (*p == '-') p++;
  }
  // The first '=' splits the argument: "--path=a=b" sets path to "a=b", and "path=" gives an empty
  // text, not a null one. This form works without a dash.
  if (const char* eq = strchr(p, '=')) {
    if (eq == p) return false;
    return setN(p, (int)(eq - p), eq + 1, priority);
  }
  // A bare word, "-" and "--" are not settings.
  if (!dashed || !*p) return false;
  return set(p, nullptr, priority);
}

void Configuration::processArgs(char**& argv, HelpCallback helpCallback) {
  if (!argv) return;
  while (*argv) {
    // The one-argument form goes first. A bool therefore takes "-flag" alone as true, and a word
    // after it is looked at as an argument of its own.
    if (setFromArg(*argv, PriorityPreference)) {
      argv++;
      continue;
    }
    // "-name value": with two dashes the name would keep one, so no
    // parameter takes it.
    if ((*argv)[0] == '-' && argv[1] && set(*argv + 1, argv[1], PriorityPreference)) {
      argv += 2;
      continue;
    }
    break;
  }
  // Checked only after the loop, so settings before the help word are already in force when the
  // callback runs, and a parameter with such a name would take the word first.
  if (helpCallback && *argv && isHelpWord(*argv)) {
    int mode = 0;
    if (argv[1] && strcasecmp(argv[1], "all") == 0) mode = 1;
    else if (argv[1] && strcasecmp(argv[1], "xml") == 0) mode = 2;
    helpCallback(mode, this);
  }
  // argv has not moved past a help word, so if the callback returns, that word is reported as a
  // bad argument too.
  if (*argv) {
    String bad = formatMessage("plat_bad_argument", *argv);
    // The finished text is passed through "%s", so a percent sign in the user's argument is not
    // read as a format.
    Exception e(1, "%s%s%s", bad.c_str(), helpCallback ? "  " : "",
                helpCallback ? message("plat_run_with_help") : "");
    e.setTypeName("BadCmdLineArg");
    throw e;
  }
}

// ---------------------------------------------------------- usage text

void Configuration::printHelp(bool all, bool showDefaults) {
  // Held until the method returns, since wrapping and width counting below depend on the locale.
  // It stays null when no function is installed.
  std::unique_ptr<ConfigMessages::Scope> scope(
    configMessages().enterProcessLocale ? configMessages().enterProcessLocale() : nullptr);
  DString usage;
  usage.append(message("plat_configuration_param_usage"));
  usage.wrap(kHelpWidth, 0);
  printf("%s\n\n", usage.get());
  printParamTable(stdout, all, showDefaults);
  if (all) {
    printf("\n%s\n", message("plat_configuration_log_names_title"));
    fflush(stdout);
    listLogSources(kHelpWidth, stdout);
    printf("\n%s\n", message("plat_configuration_log_dests_title"));
    listLogDests(stdout);
  }
  fflush(stdout);
}

void Configuration::printParamTable(FILE* out, bool all, bool showDefaults) {
  if (descKey_)
    fprintf(out, "%s:\n", message(descKey_));
  else
    fprintf(out, "%s Parameters:\n", name_.c_str());
  std::vector<ConfigParameter*> list;
  // Not recursive, because each child prints its own table under its own title at the end.
  forEachParam(
    [&](ConfigParameter* p) {
      if (p->getName()[0] == '_') return;
      if (!all && p->isAdvanced()) return;
      list.push_back(p);
    },
    false);
  // The list arrives newest first; the stable sort keeps that order for equal names.
  std::stable_sort(list.begin(), list.end(), [](ConfigParameter* a, ConfigParameter* b) {
    return strcasecmp(a->getName(), b->getName()) < 0;
  });
  for (ConfigParameter* p : list) {
    DString entry;
    entry.format("  %-*s - %s", kHelpNameColumn, p->getName(), p->getDescription());
    entry.wrap(kHelpWidth, kHelpIndent);
    if (showDefaults && strcmp(p->getTypeName(), "binary") != 0) {
      String value = p->getValueStr();
      DString def;
      def.format("(%s=%s)", message("plat_configuration_help_default"), value.c_str());
      const char* lastLine = strrchr(entry.get(), '\n');
      lastLine = lastLine ? lastLine + 1 : entry.get();
      // The sum must stay below 79 to leave room for the joining blank: a last line of 60 and a
      // default of 18 give 78, or 79 with the blank. A default of 19 goes on a new line, where
      // '\n' padded to 20 characters is a newline and 19 blanks, the description column.
      if ((int)strlen(lastLine) + utf8Width(def.get()) < kHelpWidth)
        entry.format(" %s", def.get());
      else
        entry.format("%-*c%s", kHelpIndent + 1, '\n', def.get());
      // Wraps once more because the default itself may be longer than a line.
      entry.wrap(kHelpWidth, kHelpIndent);
    }
    fprintf(out, "%s\n", entry.get());
  }
  for (Configuration* c : children_) c->printParamTable(out, all, showDefaults);
}

String Configuration::priorityName(int priority, bool hasPreference) {
  switch (priority) {
  case PriorityDefault: return String("Default");
  case PriorityPreference: return String("Preference");
  case PriorityPolicy:
    return String(hasPreference ? "Policy overriding preference" : "Policy");
  default: return strFormat("Priority %d", priority);
  }
}

void Configuration::logValues() {
  std::vector<ConfigParameter*> list;
  forEachParam([&](ConfigParameter* p) { list.push_back(p); }, true);
  std::stable_sort(list.begin(), list.end(), [](ConfigParameter* a, ConfigParameter* b) {
    int pa = a->getPriority(), pb = b->getPriority();
    // Higher priorities come first, so values that were set stand above plain defaults.
    if (pa != pb) return pa > pb;
    return strcasecmp(a->getName(), b->getName()) < 0;
  });
  for (ConfigParameter* p : list) {
    int priority = p->getPriority();
    int level = priority > 0 ? LogLevelInfo : LogLevelDebug;
    // Tested before the value is turned into text, so an unwanted level costs little.
    if (!configLog().wants(level)) continue;
    String value = p->getValueStrAt(priority);
    String prioName = priorityName(priority, p->hasValueAt(PriorityPreference));
    configLog().log(level, "%s=%s (%s)", p->getName(), value.c_str(), prioName.c_str());
  }
}

// ---------------------------------------------------------- factories

namespace {
template <typename P>
P* adoptNew(Configuration* config, std::unique_ptr<P> p) {
  p->takeOwnershipOfStrings();
  P* raw = p.get();
  config->adoptParam(std::move(p));
  return raw;
}
} // namespace

// Does not look for an existing parameter of that name: a second call adds another, which hides
// the first in lookups. The other factories behave alike.
BoolParameter* Configuration::newBoolParam(const char* name, const char* descKey, bool defValue,
                                           bool advanced) {
  return adoptNew(this, std::make_unique<BoolParameter>(name, LocDesc(descKey), defValue,
                                                        advanced, this));
}

IntParameter* Configuration::newIntParam(const char* name, const char* descKey, int defValue,
                                         bool advanced, int minValue, int maxValue) {
  return adoptNew(this, std::make_unique<IntParameter>(name, LocDesc(descKey), defValue,
                                                       advanced, this, minValue, maxValue));
}

StringParameter* Configuration::newStringParam(const char* name, const char* descKey,
                                               const char* defValue, bool advanced) {
  return adoptNew(this, std::make_unique<StringParameter>(name, LocDesc(descKey), defValue,
                                                          advanced, this));
}

EnumParameter* Configuration::newEnumParam(const char* name, const char* descKey,
                                           const char* defName, const char* const* names,
                                           bool advanced) {
  return adoptNew(this, std::make_unique<EnumParameter>(name, LocDesc(descKey), defName, names,
                                                        advanced, this));
}

BinaryParameter* Configuration::newBinaryParam(const char* name, const char* descKey, int len,
                                               const void* data, bool advanced) {
  return adoptNew(this, std::make_unique<BinaryParameter>(name, LocDesc(descKey), len, data,
                                                          advanced, this));
}

S64Parameter* Configuration::newS64Param(const char* name, const char* descKey,
                                         int64_t defValue, bool advanced) {
  return adoptNew(this, std::make_unique<S64Parameter>(name, LocDesc(descKey), defValue,
                                                       advanced, this));
}

// ---------------------------------------------------------- merge and compare

void Configuration::merge(const Configuration& other, bool create, bool recursive) {
  if (&other == this) return;
  std::vector<ConfigParameter*> theirs;
  // Collected before anything changes, because adopting clones can add to the lists being walked.
  other.forEachParam([&](ConfigParameter* p) { theirs.push_back(p); }, recursive);
  for (ConfigParameter* p : theirs) {
    if (ConfigParameter* mine = find(p->getName(), recursive))
      mine->copyValuesFrom(*p);
    else if (create)
      adoptParam(p->clone(this));
  }
}

// Checks one direction only: {x=1} equals {x=1, y=2}, but not the other way round. Priorities are
// not compared.
bool Configuration::equals(const Configuration& other) const {
  bool same = true;
  forEachParam([&](ConfigParameter* p) {
    // The walk cannot be stopped early, so the remaining parameters are skipped here.
    if (!same) return;
    ConfigParameter* q = other.find(p->getName(), true);
    if (!q || strcmp(p->getValueStr().c_str(), q->getValueStr().c_str()) != 0) same = false;
  });
  return same;
}

String Configuration::differingNames(const Configuration& other) const {
  std::string names;
  forEachParam([&](ConfigParameter* p) {
    ConfigParameter* q = other.find(p->getName(), true);
    // A name missing from other is left out, whereas equals treats it as a difference. An empty
    // result therefore does not imply that equals returns true.
    if (q && strcmp(p->getValueStr().c_str(), q->getValueStr().c_str()) != 0) {
      if (!names.empty()) names += ",";
      names += p->getName();
    }
  });
  return String(names.c_str());
}

void Configuration::applyDifferences(const Configuration& source,
                                     const Configuration& reference) {
  std::vector<ConfigParameter*> list;
  source.forEachParam([&](ConfigParameter* p) { list.push_back(p); });
  for (ConfigParameter* p : list) {
    String text = p->getValueStr();
    ConfigParameter* r = reference.find(p->getName(), true);
    // Equal text is skipped even if the priorities differ, while a parameter missing from
    // reference counts as different. The result of set is ignored, so names unknown here are
    // passed over.
    if (r && strcmp(text.c_str(), r->getValueStr().c_str()) == 0) continue;
    set(p->getName(), text.c_str(), p->getPriority());
  }
}

void Configuration::collectValuesAt(int priority, std::map<std::string, std::string>& out) const {
  forEachParam([&](ConfigParameter* p) {
    // Existing entries of out are kept unless overwritten. These keys are case-sensitive, and if a
    // name occurs twice, the parameter visited last stands.
    if (p->hasValueAt(priority)) out[p->getName()] = p->getValueStrAt(priority).c_str();
  });
}

} // namespace plat
