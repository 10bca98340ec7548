// The bottom of the store: the server URLs it builds (every path it asks the server for is named
// here), the two ways a reply is fetched through the host's file access (whole, or piece by piece
// as it arrives), and the texts every subsystem hands the host. The document loaders built on the
// fetch share one skeleton (PVRIptvDocumentLoad.h); each lives in the file of its subsystem:
// PVRIptvPlaylist.cpp, PVRIptvGuide.cpp, PVRIptvRecords.cpp. The store is made in
// PVRIptvConstruction.cpp, which loads the playlist.

#include "PVRIptvData.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

#include "host/HostBindings.h"

std::string to_string(int value) {
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "%d", value);
  return buffer;
}

void CopyHostText(char (&field)[PVR_ADDON_NAME_STRING_LENGTH], const std::string& text) {
  size_t length = text.length() < sizeof(field) - 1 ? text.length() : sizeof(field) - 1;
  memcpy(field, text.data(), length);
  field[length] = '\0';
}

CStdString PVRIptvData::ServerUrl(ServerPath path, const std::string& strQuery) const {
  // The guide and the record list, the documents fetched again and again, are asked for gzip
  // through the host's protocol options after the address: the host then decodes the reply as it
  // arrives, and a server that cannot compress answers plain. They are read once from start to
  // end, so they are asked without the host's range (seekable=0): many servers do not compress a
  // ranged reply.
  static const char* const kCompressed = "|Encoding=gzip&seekable=0";
  struct Place {
    const char* strPath;  // below the base URL
    const char* strOptions;
  };
  // In the order of ServerPath.
  static const Place kPlaces[] = {
      {"xbmc.pvr/playlist", ""}, {"xbmc.pvr/epg", kCompressed}, {"xbmc.pvr/records", kCompressed},
      {"channels/play?", ""},    {"records/add?", ""},          {"records/stop?", ""},
      {"records/del?", ""},
  };
  static_assert(sizeof(kPlaces) / sizeof(kPlaces[0]) == static_cast<size_t>(ServerPath::Count),
                "a place for every path");
  const Place& place = kPlaces[static_cast<size_t>(path)];
  return CStdString(m_strServerUrl + place.strPath + strQuery + place.strOptions);
}

int PVRIptvData::GetFileContents(CStdString& url, std::string& strContent) {
  struct Keep : ContentSink {
    std::string& strContent;
    explicit Keep(std::string& strKept) : strContent(strKept) {}
    void Announced(int64_t iLength) override {
      // Sized once to the length the host announces, instead of growing and copying step by
      // step; where that much memory is not to be had, the reads themselves decide. A length of 0
      // is unknown (a reply that announces none), not empty: the body is read to its end all the
      // same.
      if (iLength <= 0)
        return;
      try {
        strContent.reserve(static_cast<size_t>(iLength));
      } catch (const std::exception&) {
      }
    }
    void Append(const char* pData, size_t iLength) override { strContent.append(pData, iLength); }
  } keep(strContent);

  strContent.clear();
  int iFetched = 0;
  try {
    // The host's fetch itself: the two fetches are replaced one without the other.
    iFetched = PVRIptvData::StreamFileContents(url, keep);
  } catch (const std::exception&) {
    // A reply too large for memory.
    iFetched = 0;
  }
  if (iFetched == 0)
    std::string().swap(strContent);
  return iFetched;
}

int PVRIptvData::StreamFileContents(CStdString& url, ContentSink& sink) {
  // The answer counts the bytes in an int: a longer reply cannot be answered.
  static const size_t kMaxContent = INT_MAX;
  void* fileHandle = XBMC->OpenFile(url.c_str(), 0);
  if (!fileHandle)
    return 0;
  // Closed on every way out, also when `sink` throws.
  struct Close {
    void* fileHandle;
    ~Close() { XBMC->CloseFile(fileHandle); }
  } close{fileHandle};

  const int64_t iLength = XBMC->GetFileLength(fileHandle);
  if (iLength > static_cast<int64_t>(kMaxContent))
    return 0;
  sink.Announced(iLength);
  size_t iFetched = 0;
  char buffer[1024];
  for (;;) {
    const unsigned int bytesRead = XBMC->ReadFile(fileHandle, buffer, sizeof(buffer));
    if (bytesRead == 0)
      break;
    // The host answers a failed read with -1, which arrives as the largest unsigned number; no
    // sound read answers more than it was asked for.
    if (bytesRead > sizeof(buffer) || bytesRead > kMaxContent - iFetched)
      return 0;
    iFetched += bytesRead;
    sink.Append(buffer, bytesRead);
  }
  return static_cast<int>(iFetched);
}
