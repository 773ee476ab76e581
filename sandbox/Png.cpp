#include "sandbox/Png.h"

#include <zlib.h>

#include <cstdint>

namespace rg::sandbox {

namespace {

void put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xff);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                         static_cast<uInt>(body.size()))));
}

// The same bytes as zlib's compress(), from one stream per thread reset between pictures: the
// sandbox draws a hundred small pictures when it starts, and a fresh stream's quarter megabyte of
// tables each time was most of that work.
std::string deflated(const std::string& rows) {
  struct Stream {
    z_stream z{};
    bool ready = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK;
    ~Stream() {
      if (ready) deflateEnd(&z);
    }
  };
  thread_local Stream stream;
  if (!stream.ready || deflateReset(&stream.z) != Z_OK) return {};
  std::string out(compressBound(static_cast<uLong>(rows.size())), '\0');
  stream.z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(rows.data()));
  stream.z.avail_in = static_cast<uInt>(rows.size());
  stream.z.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream.z, Z_FINISH) != Z_STREAM_END) return {};
  out.resize(stream.z.total_out);
  return out;
}

}  // namespace

std::string encodePng(int width, int height, const std::string& rows, bool rgb) {
  std::string z = deflated(rows);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, static_cast<uint32_t>(width));
  put32(ihdr, static_cast<uint32_t>(height));
  ihdr += std::string(rgb ? "\x08\x02\x00\x00\x00" : "\x08\x00\x00\x00\x00", 5);
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace rg::sandbox
