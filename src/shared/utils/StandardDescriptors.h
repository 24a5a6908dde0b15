#pragma once

namespace keyvane {

// Opens /dev/null on each of descriptors 0, 1 and 2 that the program was started without (its
// caller closed it), so that none of them is free when the program opens its first file: that
// file (Qt's X connection, an eventfd) would take the number, and what is written to standard
// output or error would go into it. Call first thing in main, before anything opens a file.
// False when /dev/null cannot be opened.
bool openClosedStandardDescriptors();

} // namespace keyvane
