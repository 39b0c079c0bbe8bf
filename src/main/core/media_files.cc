/*
 * Every media file command here answers at once with an `unavailable` error naming the command; no
 * argument is read and no file is touched.
 */
#include "media_files.h"

namespace inkmere {

Result<std::string> save_media_file(std::string_view, std::string_view, std::string_view) {
  return unavailable("save_media_file is not built yet");
}

Result<std::string> read_file_base64(std::string_view) {
  return unavailable("read_file_base64 is not built yet");
}

Result<std::string> resolve_media_file(const AppHandle&, std::string_view, std::string_view) {
  return unavailable("resolve_media_file is not built yet");
}

}  // namespace inkmere
