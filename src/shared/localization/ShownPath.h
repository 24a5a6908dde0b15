#pragma once

#include <QString>

namespace keyvane {

// A path from outside (a folder or a file of ours, a module) as a window lays it out, alone or
// inside a sentence: a line too narrow for it breaks after a '/', never inside a folder's name,
// which would read as a folder that ends there. A zero-width space after each '/' that a name
// follows (after the last of a run of '/') is a break opportunity that draws nothing; a word
// joiner takes back each other place where a line could break (after a hyphen in a name,
// between ideographs); a space in a name is a no-break space. Shown as plain text; what a
// window says the path is (its accessible name), the log and standard error keep the path itself.
// A character that would break the line or reorder it (a line feed, a right-to-left override:
// isUnsafeToShow) shows as '?' (printableText), so that nothing after it passes for the
// window's own words.
QString shownPath(const QString& path);

} // namespace keyvane
