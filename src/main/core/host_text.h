// Texts the host builds from outside values: trimmed arguments, and paths and system errors made
// fit for a reply (valid UTF-8, since replies travel as JSON strings).
//
//   const std::string dir = trim_white_space(args_dir);
//   return io_error("写入媒体文件失败: " + os_error_text(errno));
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace inkmere {

// `text` without the white space at both ends: ASCII blanks and controls 9 to 13 and the Unicode
// space characters (U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). Bytes that are not valid UTF-8 are kept as they are.
std::string_view trim_white_space(std::string_view text);

// A path as it is shown in a reply or a message.
std::string path_text(const std::filesystem::path& path);

// The path that a UTF-8 argument of the interface names.
std::filesystem::path utf8_path(std::string_view text);

// The system's text for an error number, then " (os error N)", e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace inkmere
