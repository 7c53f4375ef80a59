/*
 * Word read and package commands that always fail with a fixed message, plus a cancel flag of
 * their own that only word_read_begin and word_cancel set.
 */
#include <atomic>

#include "word_compare/word_compare.h"

namespace qd::word_compare {

namespace {
std::atomic<bool> g_cancel{false};
}

void word_read_begin() { g_cancel.store(false); }
void word_cancel() { g_cancel.store(true); }
Result<records::Document> word_read(const std::string&) { return err("该功能尚未提供"); }
Result<records::JsonText> word_package(const std::string&, const std::string&) {
  return err("该功能尚未提供");
}

}  // namespace qd::word_compare
