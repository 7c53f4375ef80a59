#include "platform/zip_entry.h"

#include "platform/messages.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qd::platform {

std::string zip_error_message(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return "文件不是ZIP压缩包";
    case ZIP_ER_INCONS:
      return "ZIP压缩包结构不一致";
    case ZIP_ER_CRC:
      return "ZIP条目校验和错误";
    case ZIP_ER_COMPNOTSUPP:
      return "ZIP条目使用了不支持的压缩方法";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "ZIP条目已加密";
    case ZIP_ER_ZLIB:
      return "ZIP条目数据损坏，无法解压";
    case ZIP_ER_EOF:
      return "ZIP压缩包意外结束";
    case ZIP_ER_MEMORY:
      return "内存不足";
    default:
      return "ZIP读取失败：" + zip_error_text(code);
  }
}

namespace {

// Compressed bytes are fetched from the archive in pieces of this size.
constexpr size_t kRawPiece = size_t{256} << 10;

}  // namespace

ZipEntryReader::ZipEntryReader(ZipEntryReader&&) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&&) noexcept = default;
ZipEntryReader::~ZipEntryReader() = default;

Result<ZipEntryReader> ZipEntryReader::open(zip_t* archive, uint64_t index, Overrun overrun) {
  ZipEntryReader r;
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  r.name_ = name ? name : "";
  r.overrun_ = overrun;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return err("无法读取ZIP条目“" + r.name_ + "”的信息");
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return err("ZIP条目“" + r.name_ + "”已加密");
  }
  r.declared_ = st.size;
  r.has_crc_ = (st.valid & ZIP_STAT_CRC) != 0;
  r.expected_crc_ = st.crc;
  const bool method_known = st.valid & ZIP_STAT_COMP_METHOD;
  const bool stored = method_known && st.comp_method == ZIP_CM_STORE;
  const bool deflated = method_known && st.comp_method == ZIP_CM_DEFLATE;
  // Stored and deflated entries (all that package writers use) come raw and are inflated here; any
  // other method libzip may know is left to it.
  r.file_.reset(zip_fopen_index(archive, index, stored || deflated ? ZIP_FL_COMPRESSED : 0));
  if (!r.file_)
    return err(zip_error_message(zip_error_code_zip(zip_get_error(archive))) + "（" + r.name_ + "）");
  r.deflated_ = deflated;
  return r;
}

Result<size_t> ZipEntryReader::read_raw(char* out, size_t capacity) {
  zip_int64_t n = zip_fread(file_.get(), out, capacity);
  if (n < 0)
    return err(zip_error_message(zip_error_code_zip(zip_file_get_error(file_.get()))) + "（" + name_ + "）");
  return static_cast<size_t>(n);
}

Result<size_t> ZipEntryReader::inflate_some(char* out, size_t capacity) {
  const std::string damaged = "ZIP条目数据损坏，无法解压（" + name_ + "）";
  // Opening is cheap (a package may have thousands of entries that are only opened): the inflater and
  // its input buffer come with the first read.
  if (!inflater_) {
    inflater_ = std::make_unique<RawInflater>();
    raw_.reset(new char[kRawPiece]);
  }
  for (int stalls = 0;;) {
    if (inflater_->input_left() == 0 && !raw_ended_) {
      auto got = read_raw(raw_.get(), kRawPiece);
      if (!got) return std::move(got).take_error();
      if (*got == 0) {
        raw_ended_ = true;
      } else {
        inflater_->give(raw_.get(), *got);
      }
    }
    const size_t left_before = inflater_->input_left();
    size_t produced = 0;
    auto status = inflater_->inflate(out, capacity, produced);
    if (status == RawInflater::Status::damaged) return err(damaged);
    if (status == RawInflater::Status::end || produced > 0) return produced;
    // Nothing came out: the stream needs more input, and the entry's data has none left.
    if (inflater_->input_left() == 0 && raw_ended_) return err(damaged);
    // A stream that takes no input and gives no output any more is stuck, not slow.
    stalls = inflater_->input_left() == left_before ? stalls + 1 : 0;
    if (stalls > 8) return err(damaged);
  }
}

Result<void> ZipEntryReader::check_end() {
  ended_ = true;
  if (has_crc_ && crc_ != expected_crc_) return err("ZIP条目校验和错误（" + name_ + "）");
  return ok();
}

Result<size_t> ZipEntryReader::read(char* out, size_t capacity) {
  if (ended_ || capacity == 0) return size_t{0};
  if (overrun_ == Overrun::refuse) {
    // At most one byte past the declared size, so an overlong entry is caught without inflating it
    // any further.
    uint64_t room = declared_ - total_;
    if (room < std::numeric_limits<uint64_t>::max()) ++room;
    capacity = static_cast<size_t>(std::min<uint64_t>(capacity, room));
  }
  auto got = deflated_ ? inflate_some(out, capacity) : read_raw(out, capacity);
  if (!got) return std::move(got).take_error();
  if (*got == 0) {
    QD_TRY(check_end());
    return size_t{0};
  }
  crc_ = crc32_update(crc_, out, *got);
  total_ += *got;
  if (overrun_ == Overrun::refuse && total_ > declared_)
    return err("ZIP条目“" + name_ + "”解压后超过声明的大小");
  return *got;
}

Result<void> stream_zip_entry(zip_t* archive, uint64_t index,
                              const std::function<bool(const char*, size_t)>& sink, size_t piece) {
  auto reader = ZipEntryReader::open(archive, index);
  if (!reader) return std::move(reader).take_error();
  std::vector<char> buf(std::max<size_t>(piece, 1));
  for (;;) {
    auto n = reader->read(buf.data(), buf.size());
    if (!n) return std::move(n).take_error();
    if (*n == 0) return ok();
    if (!sink(buf.data(), *n)) return ok();
  }
}

}  // namespace qd::platform
