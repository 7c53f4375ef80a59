// User-facing texts of the errors that the system and the libraries report, all in our own Chinese
// wording: the operating system's error numbers, the XML reader's and the zip library's error codes,
// and the exceptions that can escape a command (running out of memory above all).
#pragma once

#include <exception>
#include <string>

struct zip;
struct zip_error;
struct zip_file;

namespace qd::platform {

// The answer of an operation that ran out of memory (or asked for more than can ever be had) before
// it changed anything.
inline constexpr const char* kOutOfMemory = "内存不足，操作未执行";
// The answer of an operation that stopped by an unexpected failure of its own.
inline constexpr const char* kStoppedUnexpectedly = "操作意外中止，未完成";

// The operating system's text for an error number, in Chinese whatever the machine's locale
// ("没有那个文件或目录", "权限不够", …); "系统错误（错误号 N）" for a number without a text of ours.
std::string os_error_text(int errnum);

// A file that cannot be written, named: "无法写入{target}：{the system's text}".
std::string write_error_text(const std::string& target, int errnum);

// What the user is told of an exception that ended an operation: `kOutOfMemory` for a failed or
// impossible allocation (std::bad_alloc, std::length_error), else `kStoppedUnexpectedly`. The
// exception's own text is the library's English and never reaches a user.
const char* exception_text(const std::exception& e);

// The XML reader's error code in our words ("标签不匹配", …), without a position: callers add theirs.
std::string xml_error_text(int code);

// A zip library error in our words; an error that carries an operating-system error gives that
// error's text after ours.
std::string zip_error_text(const struct zip_error* error);
std::string zip_error_text(int zip_code);
std::string zip_archive_error_text(struct zip* archive);
std::string zip_file_error_text(struct zip_file* file);

// What opening a file that is not there is refused with, naming the path.
std::string missing_file_text(const std::string& path);

}  // namespace qd::platform
