// Random identifiers: the ids of new records and the names of stored media files.
#pragma once

#include <string>

namespace inkmere {

// A random version 4 UUID in its 36-character lower-case hyphenated form. Any thread.
std::string new_uuid_v4();

}  // namespace inkmere
