// The file operations of listing a network as free (filter/freeListing.h)
// on Windows, and the program's folder they work in. Windows only.
#pragma once

#include <optional>
#include <string>

#include "filter/freeListing.h"

ListingFiles SystemListingFiles();
// The program's folder as UTF-8, ending in '\'; nothing when it cannot be told.
std::optional<std::string> ProgramFolderUtf8();
