// User-facing texts of the errors that the system and the libraries report: the operating system's
// text in the user's own language (the C library's translations), and our own Chinese wording for the
// XML reader's and the zip library's error codes, which have no translations of their own.
#pragma once

#include <string>

struct zip;
struct zip_error;
struct zip_file;

namespace qd::platform {

// The operating system's text for an error number, in the language of the user's messages locale
// (LC_ALL, LC_MESSAGES or LANG, and LANGUAGE), always as UTF-8; the untranslated text when that
// locale is not installed.
std::string os_error_text(int errnum);

// Rebuilds the locale `os_error_text` translates with from the environment as it is now (start-up
// reads it once; tests change it).
void reload_messages_locale();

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
