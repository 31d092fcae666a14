#pragma once
// The markup of the wizard pages' text blocks: a centred paragraph holding
// a text that is escaped (plainly, or in a span of a size and weight) or
// markup of its own (formatted texts that carry links). Sizes are percent
// of normal text where 120 is normal; weights 400 or 700.

#include "zudadu/base/plat/DString.h"
#include "zudadu/base/plat/String.h"

#include <cstddef>

namespace qnSetup {

// "<div style=\"text-align:center\">" + the escaped text in a span of that
// size and weight (none for 120 and 400) + "</div>".
plat::DString centredText(const char* text, int size = 120, int weight = 400);
// The same around markup that is taken as it is.
plat::DString centredMarkup(const char* markup);
// centredText for a text that names paths: a line may also end after a
// "/" inside a word. Each part of such a word that follows a "/" (not one
// of the slashes the word starts with, nor one before another "/") is a
// span of its own; the text layout breaks lines at blanks and between spans, and
// moves a span that does not fit the rest of a line to the next whole, so
// a path breaks between its names (inside a name only when that name
// alone is wider than a line), and punctuation after the path stays with
// its last name. A word that starts with the language's opening quotation
// mark (quotedName) is split as if the mark were not there. The plain text
// is the same as centredText's.
plat::DString centredPathText(const char* text, int size = 120, int weight = 400);

// The path (or a link's target) as a page shows it: escaped, so that no
// name in it can break a line, reorder or hide the page's text
// (plat::escapeForDisplay), and, where that is longer than maxBytes,
// shortened: names in its middle give way to one "…", so that it keeps
// its first and its last name and as many names next to them, alternately
// from the end and from the start, as fit in maxBytes
// ("/home/ana/…/share/app"). Whole names go, never part of one (nor of an
// escape or a character in it). A path no longer than maxBytes escaped,
// or one with no name between its first and its last, comes back escaped
// whole. Pages name paths through quotedName, which quotes this.
plat::String shortenedPath(const char* path, size_t maxBytes);

// A name from another's hands (a path, a link's target, a file, folder,
// group or package name) as a page or a box shows it: shortenedPath's
// form set off by the quotation marks of the current language (the text
// qnSetup_quoted_name_fmt: "“%S”", "„%S“", "« %S »", ...), outside the
// shortening, so that no text in it reads as the page's own. A mark's
// character inside the name is escaped as escapeForDisplay writes a
// character ("\u201D"), so that the name cannot close its quotes itself.
// Null gives the marks around nothing. Every name a page or box shows
// goes through here.
plat::String quotedName(const char* name, size_t maxBytes);

} // namespace qnSetup
