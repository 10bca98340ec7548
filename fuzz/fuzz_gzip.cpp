// GzipInflate on any bytes. What it accepts must survive a round trip: compressed again with
// zlib's gzip writer and inflated, it gives the same text.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzHost.h"

namespace {

std::string GzipDeflate(const std::string& text) {
  z_stream stream{};
  // 16 added to the window bits asks for a gzip header and trailer.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    fprintf(stderr, "fuzz_gzip: deflateInit2 failed\n");
    abort();
  }
  std::string compressed(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(&compressed[0]);
  stream.avail_out = static_cast<uInt>(compressed.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
    fprintf(stderr, "fuzz_gzip: deflate did not finish\n");
    abort();
  }
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return compressed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Stateless: one store serves every input.
  static auto store = testing_support::ScriptedStore::Create("");
  std::string strText;
  if (store->GzipInflate(fuzzing::Text(data, size), strText)) {
    std::string strAgain;
    if (!store->GzipInflate(GzipDeflate(strText), strAgain) || strAgain != strText) {
      fprintf(stderr, "fuzz_gzip: %zu inflated bytes did not survive a round trip\n",
              strText.size());
      abort();
    }
  } else if (!strText.empty()) {
    fprintf(stderr, "fuzz_gzip: a failed inflate left %zu bytes\n", strText.size());
    abort();
  }
  fuzzing::ForgetHostRecords();
  return 0;
}
