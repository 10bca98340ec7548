/*
 * Decides whether a client takes gzip, compresses bodies and rewrites a document's reply to match.
 * encodeDocumentReply is the way in: it picks out document replies, reads the request's
 * Accept-Encoding and swaps the body for a cached gzip stream or a deliberately damaged one. It
 * needs the finished body in the response, so it has to run before writeBody moves that body into
 * a content provider. The cache is shared between requests and guarded by its own mutex.
 */
#include "ReplyEncoding.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "standin/common/AsciiText.h"

namespace standin {

namespace {

std::string lowerTrimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  const size_t last = text.find_last_not_of(" \t");
  return lowerCase(text.substr(first, last - first + 1));
}

// The q-value of one element of the list ("gzip;q=0.5"): 1 when it names none.
double qualityOf(const std::string& parameters) {
  // `parameters` begins at a semicolon: for ";q=0.5" the piece after it is "q=0.5" and the result
  // 0.5. A q without a readable number gives 0, which refuses the coding.
  size_t at = 0;
  while ((at = parameters.find(';', at)) != std::string::npos) {
    const std::string parameter =
        lowerTrimmed(parameters.substr(at + 1, parameters.find(';', at + 1) - at - 1));
    ++at;
    if (parameter.rfind("q=", 0) == 0) {
      return std::strtod(parameter.c_str() + 2, nullptr);
    }
  }
  return 1;
}

}  // namespace

bool acceptsGzip(const std::string& acceptEncoding) {
  // -1 means not named, which differs from a named q of 0: "gzip;q=0, *" ends with gzip 0 and any
  // 1, and the explicit refusal wins.
  double gzip = -1;
  double any = -1;
  size_t begin = 0;
  while (begin <= acceptEncoding.size()) {
    const size_t end = std::min(acceptEncoding.find(',', begin), acceptEncoding.size());
    const std::string element = acceptEncoding.substr(begin, end - begin);
    begin = end + 1;
    const size_t semicolon = element.find(';');
    const std::string coding = lowerTrimmed(element.substr(0, semicolon));
    const double quality =
        semicolon == std::string::npos ? 1 : qualityOf(element.substr(semicolon));
    if (coding == "gzip" || coding == "x-gzip") {
      gzip = quality;
    } else if (coding == "*") {
      any = quality;
    }
  }
  return gzip >= 0 ? gzip > 0 : any > 0;
}

std::string gzipCompress(const std::string& body) {
  z_stream stream{};
  // 16 above the window bits: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("zlib could not start compressing");
  }
  // deflateBound gives room for the worst case, so that one deflate call with Z_FINISH can take
  // the whole body.
  std::string compressed(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(&compressed[0]);
  stream.avail_out = static_cast<uInt>(compressed.size());
  const int result = deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  // The stream is released before the result is checked, so the throw below does not leak it.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    throw std::runtime_error("zlib could not compress a body of " + std::to_string(body.size()) +
                             " bytes");
  }
  return compressed;
}

std::string undecodableGzip(const std::string& body) {
  std::string compressed = gzipCompress(body);
  // The trailer is the CRC-32 of the body, then its length, four bytes each.
  for (size_t i = compressed.size() - 8; i < compressed.size() - 4; ++i) {
    compressed[i] = static_cast<char>(~compressed[i]);
  }
  return compressed;
}

std::shared_ptr<const std::string> GzipCache::compressed(const std::string& path,
                                                         const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& entry = entries_[path];
  if (!entry.compressed || entry.plain != body) {
    // Compressing comes before either field changes: if zlib throws, the old pair still belongs
    // together.
    entry.compressed = std::make_shared<const std::string>(gzipCompress(body));
    entry.plain = body;
  }
  return entry.compressed;
}

void encodeDocumentReply(const httplib::Request& request, httplib::Response& response,
                         bool compression, bool undecodable, GzipCache& cache) {
  const bool document = request.path.rfind("/xbmc.pvr/", 0) == 0 && response.status == 200 &&
                        !response.body.empty() && !response.content_provider_ &&
                        !response.has_header("Content-Encoding");
  if (!document || (!compression && !undecodable)) {
    return;
  }
  const bool gzip = acceptsGzip(request.get_header_value("Accept-Encoding"));
  if (compression) {
    // Plain replies carry this too, so that a cache on the way keeps the two forms apart.
    response.set_header("Vary", "Accept-Encoding");
  }
  if (!gzip) {
    return;
  }
  // Damaged streams bypass the cache, so it cannot hand one out once `undecodable` is off.
  response.body =
      undecodable ? undecodableGzip(response.body) : *cache.compressed(request.path, response.body);
  response.set_header("Content-Encoding", "gzip");
  // The library counted the plain body already.
  response.headers.erase("Content-Length");
  // set_header adds a header and does not replace one, hence the erase before it.
  response.set_header("Content-Length", std::to_string(response.body.size()));
}

std::string sentBodyText(const httplib::Response& response) {
  // writeBody empties the body and hands it to a provider; the length is then in content_length_.
  const size_t bytes = response.body.empty() ? response.content_length_ : response.body.size();
  const std::string encoding = response.get_header_value("Content-Encoding");
  return std::to_string(bytes) + " bytes " + (encoding.empty() ? "plain" : encoding);
}

}  // namespace standin
