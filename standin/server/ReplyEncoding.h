#pragma once
// How the stand-in server compresses its documents: whether a request accepts gzip, the gzip form
// of a body, and the fault form that claims gzip and does not decode.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <httplib.h>

namespace standin {

// Whether an Accept-Encoding value accepts gzip: "gzip" (or "x-gzip") with a q-value above 0, or
// else "*" with a q-value above 0. Tokens and parameters are compared without regard to case; an
// empty or absent value accepts nothing but the plain body.
bool acceptsGzip(const std::string& acceptEncoding);

// The gzip stream of `body`. Throws std::runtime_error when zlib fails.
std::string gzipCompress(const std::string& body);

// The gzip stream of `body` with its trailer's check value inverted: every byte but the last eight
// is as gzipCompress makes it, so a reader decodes the whole body and then fails its check.
std::string undecodableGzip(const std::string& body);

// The gzip form of the last body compressed for each path, kept so that a guide of many megabytes
// served again unchanged is not compressed again. Thread-safe.
class GzipCache {
 public:
  std::shared_ptr<const std::string> compressed(const std::string& path, const std::string& body);

 private:
  struct Entry {
    std::string plain;
    std::shared_ptr<const std::string> compressed;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// What the server does to a document's reply (a path under /xbmc.pvr/, status 200 or 206 for a
// range, its body set) once its handler has run: with `compression`, the reply varies on
// Accept-Encoding and a request that accepts gzip and asked for no range gets the body
// gzip-compressed with Content-Encoding: gzip; with `undecodable`, a request that accepts gzip
// gets Content-Encoding: gzip over undecodableGzip's bytes, compression on or off, ranged or not
// (a ranged one as a whole reply, 200). Any other reply, and a plain one, stay as they are.
void encodeDocumentReply(const httplib::Request& request, httplib::Response& response,
                         bool compression, bool undecodable, GzipCache& cache);

// The words a request log line gives a reply's body: its bytes as sent and its encoding ("gzip",
// or "plain" for a body sent as it is).
std::string sentBodyText(const httplib::Response& response);

}  // namespace standin
