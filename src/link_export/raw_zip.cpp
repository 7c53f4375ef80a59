/*
 * Reads a zip archive's layout without inflating anything, so that its entries can later be copied
 * byte for byte. read_raw_archive finds the end record, and the zip64 end record when a locator
 * precedes it, then reads the whole central directory in one read. It parses each central record
 * and reads that entry's local header and data descriptor. Each RawEntry keeps its central
 * record's raw bytes plus the offsets that bound its local header, data and descriptor. Failed
 * checks, overlapping entries and multi-disk archives all return a zip error text, and nothing is
 * repaired.
 */
#include "link_export/internal/raw_zip.h"

#include "platform/messages.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace qd::link_export::internal {

std::string zip_error_text(int code) {
  return platform::zip_error_text(code);
}

namespace {

constexpr uint32_t k32 = 0xFFFFFFFF;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

// Reads exactly `size` bytes or fails: EINTR retries, and a read that reaches end of file early
// gives the inconsistency error.
Result<std::string> read_at(int fd, uint64_t offset, size_t size) {
  std::string out(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(platform::os_error_text(errno));
    }
    if (n == 0) return err(zip_error_text(ZIP_ER_INCONS));
    done += static_cast<size_t>(n);
  }
  return out;
}

// The data of the first extra field of that id, or npos; `extras` is a block of id/length/data fields.
// A field that runs past the block ends the walk.
size_t find_extra(std::string_view extras, uint16_t id, uint16_t* len) {
  size_t at = 0;
  while (at + 4 <= extras.size()) {
    uint16_t fid = get16(extras, at);
    uint16_t flen = get16(extras, at + 2);
    if (at + 4 + flen > extras.size()) break;
    if (fid == id) {
      *len = flen;
      return at + 4;
    }
    at += 4 + flen;
  }
  return std::string_view::npos;
}

struct EndRecord {
  uint64_t entries = 0;
  uint64_t cd_size = 0;
  uint64_t cd_offset = 0;
  uint64_t end_at = 0;  // where the first end record (zip64 or not) begins
  std::string comment;
};

Result<EndRecord> read_end(int fd, uint64_t file_size) {
  const std::string inconsistent = zip_error_text(ZIP_ER_INCONS);
  if (file_size < kEndSize) return err(zip_error_text(ZIP_ER_NOZIP));
  // The end record is 22 bytes plus a comment of at most 65535, so it lies within the last 22 +
  // 65535 bytes; a smaller file is read whole.
  const uint64_t tail_size = std::min<uint64_t>(file_size, kEndSize + 0xFFFF);
  auto tail = read_at(fd, file_size - tail_size, static_cast<size_t>(tail_size));
  if (!tail.ok()) return std::move(tail).take_error();
  const std::string& t = *tail;
  size_t at = std::string::npos;
  // Scans backward from the last position that can hold a record, so the last signature whose
  // comment fits the tail wins; in a 100-byte tail the first candidate is p = 78.
  for (size_t p = t.size() - kEndSize + 1; p-- > 0;) {
    if (get32(t, p) == kEndSig && p + kEndSize + get16(t, p + 20) <= t.size()) {
      at = p;
      break;
    }
  }
  if (at == std::string::npos) return err(zip_error_text(ZIP_ER_NOZIP));
  EndRecord end;
  const uint64_t end_pos = file_size - tail_size + at;
  end.end_at = end_pos;
  // Bytes 4 and 6 hold disk numbers, and any nonzero value means a split archive.
  if (get16(t, at + 4) != 0 || get16(t, at + 6) != 0) return err(zip_error_text(ZIP_ER_MULTIDISK));
  end.entries = get16(t, at + 10);
  end.cd_size = get32(t, at + 12);
  end.cd_offset = get32(t, at + 16);
  end.comment = t.substr(at + kEndSize, get16(t, at + 20));
  // A zip64 end record, found through its locator just before the end record.
  if (end_pos >= 20) {
    auto loc = read_at(fd, end_pos - 20, 20);
    if (!loc.ok()) return std::move(loc).take_error();
    if (get32(*loc, 0) == kZip64LocatorSig) {
      const uint64_t z64 = get64(*loc, 8);
      // The 56-byte zip64 record must end no later than where the locator begins; a locator at
      // 1000 accepts z64 up to 944. Written as subtractions so nothing overflows.
      if (z64 > end_pos - 20 || end_pos - 20 - z64 < kZip64EndSize) return err(inconsistent);
      auto rec = read_at(fd, z64, kZip64EndSize);
      if (!rec.ok()) return std::move(rec).take_error();
      if (get32(*rec, 0) != kZip64EndSig) return err(inconsistent);
      if (get32(*rec, 16) != 0 || get32(*rec, 20) != 0) return err(zip_error_text(ZIP_ER_MULTIDISK));
      // The 64-bit values replace the short ones, and end_at moves back so that the directory is
      // bounded by the first end record.
      end.entries = get64(*rec, 32);
      end.cd_size = get64(*rec, 40);
      end.cd_offset = get64(*rec, 48);
      end.end_at = z64;
    }
  }
  // The directory must lie wholly before the end records; the subtraction form avoids overflowing
  // a sum.
  if (end.cd_offset > end.end_at || end.cd_size > end.end_at - end.cd_offset) return err(inconsistent);
  return end;
}

// Parses one central record at `at` of the directory bytes; `next` is set past it.
Result<RawEntry> parse_central(std::string_view cd, size_t at, size_t* next) {
  const std::string inconsistent = zip_error_text(ZIP_ER_INCONS);
  // cd.size() - at cannot wrap because `at` starts at 0 and only advances past records already
  // checked to fit.
  if (cd.size() - at < kCentralSize || get32(cd, at) != kCentralSig) return err(inconsistent);
  const size_t n = get16(cd, at + 28), m = get16(cd, at + 30), k = get16(cd, at + 32);
  if (cd.size() - at - kCentralSize < n + m + k) return err(inconsistent);
  RawEntry e;
  // The whole record, name, extras and comment included, is kept so the writer can copy it and
  // patch only the offset.
  e.central = std::string(cd.substr(at, kCentralSize + n + m + k));
  *next = at + e.central.size();
  std::string_view c = e.central;
  e.flags = get16(c, 8);
  e.method = get16(c, 10);
  e.crc = get32(c, 16);
  e.comp_size = get32(c, 20);
  e.size = get32(c, 24);
  e.local_offset = get32(c, 42);
  // An all-ones 32-bit field, or a start disk of 0xFFFF, requires the zip64 extra field to exist.
  if (e.size == k32 || e.comp_size == k32 || e.local_offset == k32 || get16(c, 34) == 0xFFFF) {
    uint16_t len = 0;
    const size_t extras_at = kCentralSize + n;
    size_t z = find_extra(c.substr(extras_at, m), kZip64Extra, &len);
    if (z == std::string_view::npos) return err(inconsistent);
    z += extras_at;
    const size_t z_end = z + len;
    // The zip64 field holds only the values whose slot is all ones, in the order size, compressed
    // size, offset; take consumes 8 bytes for each, so if only the offset overflows it sits in the
    // field's first 8 bytes.
    auto take = [&](uint64_t& field) -> bool {
      if (field != k32) return true;
      if (z + 8 > z_end) return false;
      field = get64(c, z);
      z += 8;
      return true;
    };
    if (!take(e.size) || !take(e.comp_size)) return err(inconsistent);
    if (e.local_offset == k32) {
      // The offset's position within the record is kept so the writer can overwrite it in place.
      e.offset_field = z;
      e.offset_in_zip64 = true;
      if (!take(e.local_offset)) return err(inconsistent);
    }
  }
  return e;
}

// Finds the local header, the data and the data descriptor of an entry.
Result<void> read_local(int fd, uint64_t file_size, RawEntry& e) {
  const std::string inconsistent = zip_error_text(ZIP_ER_INCONS);
  if (e.local_offset > file_size || file_size - e.local_offset < kLocalSize) return err(inconsistent);
  auto head = read_at(fd, e.local_offset, kLocalSize);
  if (!head.ok()) return std::move(head).take_error();
  if (get32(*head, 0) != kLocalSig) return err(inconsistent);
  const uint64_t n = get16(*head, 26), m = get16(*head, 28);
  const uint64_t data_start = e.local_offset + kLocalSize + n + m;
  // The data must fit between its start and the end of the file.
  if (data_start > file_size || e.comp_size > file_size - data_start) return err(inconsistent);
  auto extras = read_at(fd, e.local_offset + kLocalSize + n, static_cast<size_t>(m));
  if (!extras.ok()) return std::move(extras).take_error();
  uint16_t len = 0;
  // Whether the local header carries a zip64 field decides which descriptor width is tried first.
  e.zip64_local = find_extra(*extras, kZip64Extra, &len) != std::string_view::npos;
  e.local_extra = std::move(*extras);
  e.data_end = data_start + e.comp_size;
  e.descriptor = 0;
  if (!(e.flags & kFlagDescriptor)) return {};
  // Signature or not, 32-bit or 64-bit sizes: the form whose checksum and sizes match the central
  // record. One that matches none is written anew from the central record.
  const size_t avail = static_cast<size_t>(std::min<uint64_t>(24, file_size - e.data_end));
  auto d = read_at(fd, e.data_end, avail);
  if (!d.ok()) return std::move(d).take_error();
  const std::string& b = *d;
  for (bool sig : {true, false}) {
    for (bool wide : {e.zip64_local, !e.zip64_local}) {
      const size_t at = sig ? 4 : 0;
      const size_t total = at + 4 + (wide ? 16 : 8);
      // A signed 32-bit form needs 16 bytes and a signed 64-bit form 24; a candidate is skipped
      // when the bytes are too few or the signature or CRC differ.
      if (total > b.size() || (sig && get32(b, 0) != kDescriptorSig) || get32(b, at) != e.crc) continue;
      const uint64_t comp = wide ? get64(b, at + 4) : get32(b, at + 4);
      const uint64_t size = wide ? get64(b, at + 12) : get32(b, at + 8);
      if (comp == e.comp_size && size == e.size) {
        e.descriptor = static_cast<uint32_t>(total);
        return {};
      }
    }
  }
  // descriptor stays 0, which the writer takes as a descriptor to rebuild from the central record.
  return {};
}

}  // namespace

Result<RawArchive> read_raw_archive(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(platform::os_error_text(errno));
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  auto end = read_end(fd, file_size);
  if (!end.ok()) return std::move(end).take_error();
  const std::string inconsistent = zip_error_text(ZIP_ER_INCONS);
  // Each record takes at least its fixed part, which bounds the count before anything is reserved.
  if (end->entries > end->cd_size / kCentralSize) return err(inconsistent);
  auto cd = read_at(fd, end->cd_offset, static_cast<size_t>(end->cd_size));
  if (!cd.ok()) return std::move(cd).take_error();
  RawArchive archive;
  archive.comment = std::move(end->comment);
  archive.entries.reserve(static_cast<size_t>(end->entries));
  size_t at = 0;
  // Records are parsed in directory order, each starting where the previous one ended.
  for (uint64_t i = 0; i < end->entries; ++i) {
    auto e = parse_central(*cd, at, &at);
    if (!e.ok()) return std::move(e).take_error();
    QD_TRY(read_local(fd, file_size, *e));
    archive.entries.push_back(std::move(*e));
  }
  // Entries that share bytes would have those bytes copied once per entry: such an archive is refused.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  spans.reserve(archive.entries.size());
  for (const auto& e : archive.entries) spans.emplace_back(e.local_offset, e.data_end + e.descriptor);
  // Each span runs from the local header to the end of the descriptor; after sorting by start, a
  // start before the previous span's end is an overlap.
  std::sort(spans.begin(), spans.end());
  for (size_t k = 1; k < spans.size(); ++k) {
    if (spans[k].first < spans[k - 1].second) return err(inconsistent);
  }
  return archive;
}

}  // namespace qd::link_export::internal
