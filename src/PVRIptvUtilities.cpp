// The store's utilities that no path of the add-on calls: kept with their behaviour, as the store's
// interface lays them out (the cached fetch, gzip inflation, the marker reader, the channel-id
// hash, the channel search, the logo-path change).

#include "PVRIptvData.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AddonSettings.h"
#include "host/HostBindings.h"

namespace {

// Inflates one gzip stream into a buffer that starts at the input's length and grows by half the
// input each time it is full (at least a byte, so it always grows). The buffer and zlib's state
// are released on every way out; running out of memory fails the inflation, never throws.
class GzipInflation {
 public:
  explicit GzipInflation(const std::string& compressedBytes)
      : m_iFullLength(compressedBytes.size()),
        m_iHalfLength(m_iFullLength / 2 > 0 ? m_iFullLength / 2 : 1),
        m_iCapacity(m_iFullLength) {
    memset(&m_strm, 0, sizeof(m_strm));
    m_strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressedBytes.data()));
    m_strm.avail_in = static_cast<uInt>(m_iFullLength);
    m_strm.total_out = 0;
    m_strm.zalloc = Z_NULL;
    m_strm.zfree = Z_NULL;
  }
  ~GzipInflation() {
    if (m_bOpen)
      inflateEnd(&m_strm);
    free(m_pBuffer);
  }
  GzipInflation(const GzipInflation&) = delete;
  GzipInflation& operator=(const GzipInflation&) = delete;

  // Inflates the whole input: true only for a complete gzip stream that zlib closes cleanly.
  // Data that ends early, is corrupt or is no gzip at all is a failure, never a short success.
  bool Run() {
    if (!Open())
      return false;
    const bool bComplete = InflateToEnd();
    m_bOpen = false;
    return inflateEnd(&m_strm) == Z_OK && bComplete;
  }

  // What Run inflated.
  const char* Data() const { return m_pBuffer; }
  size_t Length() const { return m_strm.total_out; }

 private:
  bool Open() {
    m_pBuffer = static_cast<char*>(calloc(m_iCapacity, 1));
    if (!m_pBuffer)
      return false;
    // The installed library's own version and stream size; 31 window bits accept gzip data only.
    m_bOpen = inflateInit2(&m_strm, 16 + MAX_WBITS) == Z_OK;
    return m_bOpen;
  }

  // Inflates until the stream ends (true), zlib reports an error or no memory is left (false).
  bool InflateToEnd() {
    for (;;) {
      if (m_strm.total_out >= m_iCapacity && !Grow())
        return false;
      m_strm.next_out = reinterpret_cast<Bytef*>(m_pBuffer + m_strm.total_out);
      m_strm.avail_out = static_cast<uInt>(m_iCapacity - m_strm.total_out);
      const int err = inflate(&m_strm, Z_SYNC_FLUSH);
      if (err == Z_STREAM_END)
        return true;
      if (err != Z_OK)
        return false;
    }
  }

  bool Grow() {
    char* grown = static_cast<char*>(realloc(m_pBuffer, m_iCapacity + m_iHalfLength));
    if (!grown)
      return false;
    m_pBuffer = grown;
    m_iCapacity += m_iHalfLength;
    return true;
  }

  const size_t m_iFullLength;
  const size_t m_iHalfLength;
  size_t m_iCapacity;
  char* m_pBuffer = nullptr;
  z_stream m_strm;
  bool m_bOpen = false;
};

}  // namespace

int PVRIptvData::GetCachedFileContents(const std::string& strCachedName,
                                       const std::string& filePath, std::string& strContents,
                                       const bool bUseCache) {
  bool bNeedReload = false;
  std::string strCachedPath = GetUserFilePath(strCachedName);
  CStdString strFilePath = filePath;

  if (bUseCache && XBMC->FileExists(strCachedPath.c_str(), false)) {
    struct stat64 statCached;
    struct stat64 statOrig;
    memset(&statCached, 0, sizeof(statCached));
    memset(&statOrig, 0, sizeof(statOrig));
    XBMC->StatFile(strCachedPath.c_str(), &statCached);
    XBMC->StatFile(strFilePath.c_str(), &statOrig);
    // A source without a modification time is fetched every time.
    bNeedReload = statCached.st_mtime < statOrig.st_mtime || statOrig.st_mtime == 0;
  } else {
    bNeedReload = true;
  }

  if (!bNeedReload) {
    CStdString strCachedUrl = strCachedPath;
    return GetFileContents(strCachedUrl, strContents);
  }

  GetFileContents(strFilePath, strContents);
  if (bUseCache && !strContents.empty()) {
    void* fileHandle = XBMC->OpenFileForWrite(strCachedPath.c_str(), true);
    if (fileHandle) {
      XBMC->WriteFile(fileHandle, strContents.c_str(), static_cast<int64_t>(strContents.length()));
      XBMC->CloseFile(fileHandle);
    }
  }
  return static_cast<int>(strContents.length());
}

bool PVRIptvData::GzipInflate(const std::string& compressedBytes, std::string& uncompressedBytes) {
  uncompressedBytes.clear();
  if (compressedBytes.empty())
    return true;
  GzipInflation inflation(compressedBytes);
  if (!inflation.Run())
    return false;
  uncompressedBytes.append(inflation.Data(), inflation.Length());
  return true;
}

std::string PVRIptvData::ReadMarkerValue(std::string& strLine, const char* strMarkerName) {
  size_t iMarkerStart = strLine.find(strMarkerName);
  if (iMarkerStart == std::string::npos)
    return std::string();

  size_t iValueStart = iMarkerStart + strlen(strMarkerName);
  if (iValueStart >= strLine.length())
    return std::string();

  char cEnd = ' ';
  if (strLine[iValueStart] == '"') {
    cEnd = '"';
    iValueStart++;
  }
  size_t iValueEnd = strLine.find(cEnd, iValueStart);
  if (iValueEnd == std::string::npos)
    iValueEnd = strLine.length();
  return strLine.substr(iValueStart, iValueEnd - iValueStart);
}

int PVRIptvData::GetChannelId(const char* strChannelName, const char* strStreamUrl) {
  std::string strConcat(strChannelName ? strChannelName : "");
  strConcat.append(strStreamUrl ? strStreamUrl : "");

  // h * 33 + c over the bytes taken as signed, wrapping modulo 2^32: unsigned arithmetic wraps
  // without undefined behaviour and gives the same bits.
  uint32_t iId = 0;
  for (char c : strConcat)
    iId = iId * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));

  int32_t iSigned = static_cast<int32_t>(iId);
  // The most negative value has no positive counterpart and is answered as it is.
  if (iSigned == INT32_MIN)
    return iSigned;
  return iSigned < 0 ? -iSigned : iSigned;
}

PVRIptvChannel* PVRIptvData::FindChannel(const std::string& strId, const std::string& strName) {
  std::string strTvgName = SpacesToUnderscores(strName);

  for (PVRIptvChannel& channel : m_vecChannels) {
    if (channel.strGuideId == strId)
      return &channel;
    if (strTvgName.empty())
      continue;
    if (channel.strGuideName == strTvgName)
      return &channel;
    if (channel.strName == strName)
      return &channel;
  }
  return nullptr;
}

void PVRIptvData::ReaplyChannelsLogos(const char* strNewPath) {
  if (strNewPath && strNewPath[0] != '\0') {
    PVR->TriggerChannelUpdate();
    PVR->TriggerChannelGroupsUpdate();
  }
}
