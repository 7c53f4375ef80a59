/*
 * Writes zip archives field by field, with zlib doing the compression and checksums, so tests can
 * produce layouts and inconsistent headers that a zip library would not write. build_zip appends
 * each entry's local header, body and optional descriptor to the output, while collecting its
 * central directory record in a second buffer. It then appends the directory, zip64 end records
 * when any entry asked for them, and the classic end record. Every multi-byte field is written
 * little-endian through the put helpers.
 */
#include "support/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace qd::test {

namespace {

// Little-endian writers put the low byte first, and put32 and put64 are built from two halves. For
// example, put32(0x04034b50) yields the bytes 50 4b 03 04.
void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

// An all-ones 32-bit field marks a size or offset whose real value is in the zip64 extra field.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;

}  // namespace

std::string zlib_deflate(const std::string& data, bool last) {
  // Window bits -15 select raw deflate with no zlib header or trailer, which is the form zip
  // entries carry.
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound limits the finished output, and the extra 64 bytes leave room for a sync-flush
  // marker, so a single deflate call must take all of the input.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH ends with a final block and returns Z_STREAM_END, while Z_SYNC_FLUSH stops at a byte
  // boundary and returns Z_OK. Leftover input means the buffer was too small.
  int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if ((last && rc != Z_STREAM_END) || (!last && rc != Z_OK) || z.avail_in != 0)
    throw std::runtime_error("deflate");
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

uint32_t zlib_crc32(const std::string& data) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

uint32_t zlib_crc32_combine(uint32_t first, uint32_t second, uint64_t second_size) {
  // crc32_combine needs the length of the second run to extend the first checksum across it.
  return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(second_size)));
}

std::string build_zip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  bool any_zip64 = false;
  for (const RawEntry& e : entries) {
    // stored_bytes takes precedence over compression. The declared size and checksum still come
    // from data unless overridden, so the headers can be made to disagree with the body.
    const std::string body = e.stored_bytes ? *e.stored_bytes : e.deflated ? zlib_deflate(e.data) : e.data;
    const uint64_t size = e.declared_size.value_or(e.data.size());
    const uint32_t crc = e.declared_crc.value_or(zlib_crc32(e.data));
    // The offset is taken before the local header is written, and the central record points back
    // to it.
    const uint64_t offset = out.size();
    // Bit 3 says the sizes and checksum follow the data, and bit 11 says the name is UTF-8.
    const uint32_t flags = (e.descriptor ? 0x0008 : 0) | 0x0800;  // data descriptor; UTF-8 name
    // Version needed is 45 for zip64 and 20 otherwise. Method 8 is deflate and 0 is stored.
    const uint32_t version = e.zip64 ? 45 : 20;
    const uint32_t method = e.deflated ? 8 : 0;
    any_zip64 = any_zip64 || e.zip64;

    std::string local_extra;
    // The local zip64 extra has id 1 and 16 bytes: the uncompressed size, then the compressed
    // size. Both are zero when a descriptor will carry them.
    if (e.zip64) {
      put16(local_extra, 0x0001);
      put16(local_extra, 16);
      put64(local_extra, e.descriptor ? 0 : size);
      put64(local_extra, e.descriptor ? 0 : body.size());
    }
    put32(out, 0x04034b50);
    put16(out, version);
    put16(out, flags);
    put16(out, method);
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    // With a descriptor, the local checksum and sizes are zero. With zip64, the sizes are all-ones
    // and the real values are in the extra field.
    put32(out, e.descriptor ? 0 : crc);
    put32(out, e.zip64 ? kMax32 : e.descriptor ? 0 : static_cast<uint32_t>(body.size()));
    put32(out, e.zip64 ? kMax32 : e.descriptor ? 0 : static_cast<uint32_t>(size));
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, static_cast<uint32_t>(local_extra.size()));
    out += e.name;
    out += local_extra;
    out += body;
    // The descriptor's sizes take 8 bytes each for zip64 entries and 4 bytes otherwise.
    if (e.descriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      if (e.zip64) {
        put64(out, body.size());
        put64(out, size);
      } else {
        put32(out, static_cast<uint32_t>(body.size()));
        put32(out, static_cast<uint32_t>(size));
      }
    }

    std::string central_extra;
    // The central zip64 extra holds 24 bytes: uncompressed size, compressed size and local header
    // offset, in that order.
    if (e.zip64) {
      put16(central_extra, 0x0001);
      put16(central_extra, 24);
      put64(central_extra, size);
      put64(central_extra, body.size());
      put64(central_extra, offset);
    }
    put32(central, 0x02014b50);
    // A high byte of 3 marks Unix as the creating system, so the external attributes below are
    // read as a Unix mode.
    put16(central, 0x0300 | version);  // made on Unix
    put16(central, version);
    put16(central, flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, e.zip64 ? kMax32 : static_cast<uint32_t>(body.size()));
    put32(central, e.zip64 ? kMax32 : static_cast<uint32_t>(size));
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, static_cast<uint32_t>(central_extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // A regular file with permissions 0644, placed in the high 16 bits of the external attributes.
    put32(central, 0100644u << 16);
    put32(central, e.zip64 ? kMax32 : static_cast<uint32_t>(offset));
    central += e.name;
    central += central_extra;
  }
  const uint64_t central_offset = out.size();
  out += central;
  // The zip64 end record has 44 bytes after its size field. The locator that follows points to
  // that record's offset and gives a total of one disk.
  if (any_zip64) {
    const uint64_t record_offset = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, central_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, record_offset);
    put32(out, 1);
  }
  // The classic end record is always written. Its counts, size and offset are cut to 16 and 32
  // bits even when the zip64 record holds the full values.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, static_cast<uint32_t>(central_offset));
  put16(out, 0);
  return out;
}

}  // namespace qd::test
