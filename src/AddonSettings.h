#pragma once
// The add-on's settings and folders, read once at creation by the shell (client.cpp) and read by
// the store when it is made and when it loads: process-wide globals, as the host's entries
// leave no other place for them.

#include <string>

// Settings, read once at creation ("ServerURL" as entered; "TimeZone" hours as whole seconds).
extern std::string g_ServerURL;
extern int g_iEPGTimeShift;
// Guide times use the configured shift alone; nothing changes it.
extern bool g_bTSOverride;
// The add-on's user folder and its own folder, as the host names them at creation.
extern std::string g_strUserPath;
extern std::string g_strClientPath;

// `strPath` and `strFileName` with one "/" between them, unless the path already ends in "/" or
// a backslash.
std::string PathCombine(const std::string& strPath, const std::string& strFileName);
// `strFileName` in the user folder, and in the add-on's own folder.
std::string GetUserFilePath(const std::string& strFileName);
std::string GetClientFilePath(const std::string& strFileName);
