/*
 * Holds the process-wide settings and folders, and builds file paths from whatever folder is set
 * at the moment of the call.
 */
#include "AddonSettings.h"

std::string g_ServerURL;
int g_iEPGTimeShift = 0;
bool g_bTSOverride = true;
std::string g_strUserPath;
std::string g_strClientPath;

std::string PathCombine(const std::string& strPath, const std::string& strFileName) {
  std::string strResult = strPath;
  // An empty directory adds nothing: the name stays relative.
  if (!strResult.empty() && strResult.back() != '\\' && strResult.back() != '/')
    strResult += "/";
  // The name is appended unchanged: "data" and "data/" with "a.xml" both give "data/a.xml".
  strResult += strFileName;
  return strResult;
}

// While g_strUserPath is empty, the result is the bare file name.
std::string GetUserFilePath(const std::string& strFileName) {
  return PathCombine(g_strUserPath, strFileName);
}

std::string GetClientFilePath(const std::string& strFileName) {
  return PathCombine(g_strClientPath, strFileName);
}
