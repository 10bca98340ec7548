// The steps the playlist, guide and record-list loaders share: the fetch through the host's file
// access, the bound on element nesting, and what a load that fails leaves behind.

#include <gtest/gtest.h>
#include <rapidxml/rapidxml.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>

#include "StoreHarness.h"
#include "client.h"

using standin::test::ScratchDirectory;
using testing_support::BoundHost;
using testing_support::ScriptedStore;
using testing_support::TimeZone;

namespace {

const char* const kLineUp = R"(<result><categories>
  <category id="1" name="News"/><category id="2" name="Sport"/>
</categories><channels>
  <channel id="1" epg_id="n1" name="News One" group="1"/>
  <channel id="2" name="Sport" group="2"/>
</channels></result>)";

const char* const kGuide = R"(<programms><channel id="n1" name="News One">
  <program start="221220261100" stop="221220261200" title="Morning"/>
  <program start="221220261200" stop="221220261300" title="Noon"/>
</channel></programms>)";

const char* const kRecords = R"(<records>
  <record id="r1" title="Film" start="231220262000" duration="3600" channel_id="1" status="Wait"/>
  <record id="r2" title="News" start="201220262000" duration="600" channel_id="1" status="Finished"/>
</records>)";

// What a load that fails keeps of the loader's document.
enum class Keeps {
  Nothing,  // the lists are emptied
  Earlier,  // the document of the last load that succeeded
};

// One of the three loaders: its document, its messages, what it keeps of a load that fails, and
// the host's request that delivers what it keeps.
struct Loader {
  const char* name;
  const char* path;  // below the server URL
  const char* document;
  const char* root;
  const char* notConfigured;  // a notice
  const char* fetchFailed;    // as logged for the scripted server's base URL
  const char* parseFailed;    // the parse failure's text before the reader's message
  const char* noRoot;
  // The loader's own step that a walk calls for every element it reads.
  const char* walkStep;
  // The store's operation that fetches the loader's document.
  const char* fetchStep;
  // Whether the store loads the document again over an earlier load: the playlist is loaded
  // once, when the store is made.
  bool loadedAgain;
  Keeps keeps;
  bool (*load)(ScriptedStore& store);
  // What the store holds of the document, as text, so that two states compare.
  std::string (*kept)(ScriptedStore& store);
  // The host's request that delivers the document (the guide and the record list are loaded again
  // on the way): its answer, with what the host received as text.
  std::pair<PVR_ERROR, std::string> (*request)(ScriptedStore& store, standin::HostServices& host);
  // The request's answer when the document cannot be loaded, and the error it logs then beside
  // the load's own, before the base URL in quotes (null: none).
  PVR_ERROR failedAnswer;
  const char* failedRequestLog;
};

std::string KeptChannels(ScriptedStore& store) {
  std::string text;
  for (const PVRIptvChannelGroup& group : store.m_vecGroups)
    text += "group " + group.strCategoryName + ";";
  for (const PVRIptvChannel& channel : store.m_vecChannels)
    text += "channel " + channel.strName + ";";
  // The lookup by unique id agrees with the list.
  text += "indexed " + std::to_string(store.m_channelByUid.size());
  return text;
}

std::string KeptGuide(ScriptedStore& store) {
  std::string text;
  for (const PVRIptvEpgChannel& channel : store.m_vecEpgChannels) {
    text += "guide " + channel.strEpgId + ";";
    for (const PVRIptvEpgEntry& entry : channel.entries)
      text += std::string(channel.Text(entry.iProgTitle)) + ";";
  }
  // Delivery finds its guide channel through the index, which must agree with the list.
  PVRIptvEpgChannel* found = store.FindEpgForChannel(store.m_vecChannels[0]);
  text += found ? "found " + found->strEpgId : "found none";
  // The window a request last loaded the guide for.
  text += "; window " + std::to_string(store.m_iEpgStart) + "-" + std::to_string(store.m_iEpgEnd);
  return text;
}

std::string KeptRecords(ScriptedStore& store) {
  std::string text;
  for (const PVRIptvRecording& record : store.m_vecRecords)
    text += record.strRecordingId + ";";
  return text;
}

std::pair<PVR_ERROR, std::string> ChannelsRequest(ScriptedStore& store,
                                                  standin::HostServices& host) {
  ADDON_HANDLE_STRUCT handle{};
  host.clear();
  PVR_ERROR answer = store.GetChannels(&handle, false);
  if (answer == PVR_ERROR_NO_ERROR)
    answer = store.GetChannelGroups(&handle, false);
  std::string text;
  for (const auto& channel : host.channels())
    text += std::string("channel ") + channel.record.strChannelName + ";";
  for (const auto& group : host.channelGroups())
    text += std::string("group ") + group.record.strGroupName + ";";
  return {answer, text};
}

// 22 December 2026, local time (the tests fix the zone): the day of kGuide.
long GuideDay(int hour, int minute) {
  return testing_support::LocalTime(2026, 12, 22, hour, minute);
}

std::pair<PVR_ERROR, std::string> GuideRequest(ScriptedStore& store, standin::HostServices& host) {
  ADDON_HANDLE_STRUCT handle{};
  host.clear();
  const PVR_ERROR answer = store.GetEPGForChannel(&handle, testing_support::HostChannel(1),
                                                  GuideDay(11, 30), GuideDay(14, 30));
  std::string text;
  for (const auto& tag : host.epgTags())
    text += tag.title + ";";
  return {answer, text};
}

std::pair<PVR_ERROR, std::string> RecordingsRequest(ScriptedStore& store,
                                                    standin::HostServices& host) {
  ADDON_HANDLE_STRUCT handle{};
  host.clear();
  const PVR_ERROR answer = store.GetRecordings(&handle);
  std::string text;
  for (const auto& recording : host.recordings())
    text += std::string("recording ") + recording.record.strRecordingId + ";";
  text += std::to_string(host.triggers().size()) + " triggers; " +
          std::to_string(store.GetRecordingAmount()) + " recordings, " +
          std::to_string(store.GetTimersAmount()) + " timers";
  return {answer, text};
}

const char* const kBaseUrlMissing = "Quellvar Server URL is not configured. Channels not loaded.";
const char* const kRecordsNotLoaded = "Unable to load records file '";

const Loader kPlaylist = {"playlist",
                          "xbmc.pvr/playlist",
                          kLineUp,
                          "result",
                          kBaseUrlMissing,
                          "Unable to load playlist file 'http://quellvar.test:8089/'",
                          "Unable parse channels XML: ",
                          "Invalid Playlist XML: no <result> tag found",
                          "FindGroup",
                          "GetFileContents",
                          false,
                          Keeps::Nothing,
                          [](ScriptedStore& store) { return store.LoadPlayList(); },
                          KeptChannels,
                          ChannelsRequest,
                          PVR_ERROR_NO_ERROR,
                          nullptr};

const Loader kGuideLoader = {
    "guide",
    "xbmc.pvr/epg",
    kGuide,
    "programms",
    "EPG file path is not configured. EPG not loaded.",
    "Unable to load EPG file 'http://quellvar.test:8089/':  file is missing or empty. :1th try.",
    "Unable parse EPG XML: ",
    "Invalid EPG XML: no <programms> tag found",
    "ParseDateTime",
    "StreamFileContents",
    true,
    Keeps::Earlier,
    [](ScriptedStore& store) { return store.LoadEPG(GuideDay(0, 0), GuideDay(24, 0)); },
    KeptGuide,
    GuideRequest,
    PVR_ERROR_NO_ERROR,
    nullptr};

const Loader kRecordsLoader = {"records",
                               "xbmc.pvr/records",
                               kRecords,
                               "records",
                               kBaseUrlMissing,
                               "Unable to load records file 'http://quellvar.test:8089/'",
                               "Unable parse records XML: ",
                               "Invalid records XML: no <records> tag found",
                               "ParseDateTime",
                               "StreamFileContents",
                               true,
                               Keeps::Nothing,
                               [](ScriptedStore& store) { return store.LoadRecordings(); },
                               KeptRecords,
                               RecordingsRequest,
                               PVR_ERROR_SERVER_ERROR,
                               kRecordsNotLoaded};

const Loader* const kLoaders[] = {&kPlaylist, &kGuideLoader, &kRecordsLoader};

// A store for one loader: the guide needs the line-up for its lookups; the playlist loader
// starts from a store that has none yet.
std::unique_ptr<ScriptedStore> StoreFor(const Loader& loader) {
  return ScriptedStore::Create(&loader == &kPlaylist ? "" : kLineUp);
}

// `document` with `levels` elements nested right inside its root element, the root counting as
// level 1, so the document nests exactly `levels` deep.
std::string NestedInRoot(const Loader& loader, size_t levels) {
  std::string document = loader.document;
  const size_t afterRoot = document.find('>') + 1;
  std::string nest;
  nest.reserve(8 * levels);
  for (size_t i = 1; i < levels; i++)
    nest += "<x>";
  for (size_t i = 1; i < levels; i++)
    nest += "</x>";
  return document.insert(afterRoot, nest);
}

class DocumentTest : public ::testing::Test {
 protected:
  TimeZone zone{"UTC"};
  BoundHost bound;
};

TEST_F(DocumentTest, NestingDeeperThanTheBoundIsAParseFailure) {
  struct Case {
    size_t levels;
    bool loads;
  } cases[] = {{256, true}, {257, false}, {1000000, false}};
  for (const Loader* each : kLoaders) {
    const Loader& loader = *each;
    for (const Case& c : cases) {
      // The guide is also read as a whole document when something before its root stands in the
      // way of reading it channel by channel.
      for (const char* prefix : {"", "<![CDATA[]]>"}) {
        SCOPED_TRACE(std::string(loader.name) + " nested " + std::to_string(c.levels) + " " +
                     prefix);
        auto store = StoreFor(loader);
        const std::string nothing = loader.kept(*store);
        store->reply(loader.path, prefix + NestedInRoot(loader, c.levels));
        bound.host().clear();
        EXPECT_EQ(c.loads, loader.load(*store));
        EXPECT_EQ(c.loads, loader.kept(*store) != nothing);
        EXPECT_EQ(!c.loads, bound.host().logged(std::string(loader.parseFailed) +
                                                    "elements nested deeper than 256 levels",
                                                3));
      }
    }
  }
}

TEST_F(DocumentTest, OnlyElementsCountAsNesting) {
  // A thousand start tags that are no elements: in a comment, CDATA, an attribute value, a
  // processing instruction and a DOCTYPE's brackets.
  std::string tags;
  for (int i = 0; i < 1000; i++)
    tags += "<x>";
  const std::string hidden =
      "<!--" + tags + "--><![CDATA[" + tags + "]]><y a='" + tags + "'/><?p " + tags + "?>";
  for (const Loader* each : kLoaders) {
    const Loader& loader = *each;
    SCOPED_TRACE(loader.name);
    std::string document = loader.document;
    document.insert(document.find('>') + 1, hidden);
    auto store = StoreFor(loader);
    store->reply(loader.path, "<!DOCTYPE d [" + tags + "]>" + document);
    EXPECT_TRUE(loader.load(*store));
    EXPECT_FALSE(bound.host().logged("nested deeper", -1));
  }
}

// Random texts from pieces of XML, and random element trees, read by the parser and by the
// nesting count: wherever the parser accepts the text, the count is the depth of its tree.
TEST(XmlNestingDepthTest, CountsTheDepthOfEveryTreeTheParserBuilds) {
  // Pieces that keep a text inside an element well formed, and pieces that may break it.
  const char* const kPieces[] = {"<a/>",
                                 "<b c='<d>'/>",
                                 "<b c=\"/>\" />",
                                 "<!-- <a> -->",
                                 "<![CDATA[<a>]]>",
                                 "<?p <a> ?>",
                                 "<!x <a>>",
                                 "text",
                                 "&amp;",
                                 " ",
                                 "\n",
                                 ">",
                                 "/",
                                 "'",
                                 "\"",
                                 "=",
                                 "!",
                                 "?",
                                 "-",
                                 "]",
                                 "<",
                                 "</a>",
                                 "<?xml v?>",
                                 "<!DOCTYPE d [<!ELEMENT a>]>",
                                 "&#;"};
  const size_t kSound = 20, kAll = sizeof(kPieces) / sizeof(kPieces[0]);
  std::mt19937 random(20261222u);
  int parsed = 0;
  for (int round = 0; round < 20000; round++) {
    // A random tree in a root element, mostly of sound pieces, so that many texts parse; or
    // pieces of every kind anywhere.
    const bool bTree = round % 4 != 0;
    std::string text = bTree ? "<r>" : "";
    int depth = 0;
    const int length = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < length; i++) {
      const unsigned int choice = random() % 8;
      if (bTree && choice < 3) {
        text += "<e>";
        depth++;
      } else if (bTree && choice < 5 && depth > 0) {
        text += "</e>";
        depth--;
      } else {
        text += kPieces[random() % (bTree && random() % 16 != 0 ? kSound : kAll)];
      }
    }
    while (depth-- > 0)
      text += "</e>";
    if (bTree)
      text += "</r>";

    std::string copy = text;
    rapidxml::xml_document<> document;
    try {
      document.parse<0>(&copy[0]);
    } catch (const rapidxml::parse_error&) {
      XmlNestingDepth(text.c_str(), 1000);  // must not fail either
      continue;
    }
    parsed++;
    int deepest = 0;
    for (rapidxml::xml_node<>* node = document.first_node(); node;) {
      int depth = 0;
      for (rapidxml::xml_node<>* up = node; up != &document; up = up->parent())
        depth += up->type() == rapidxml::node_element;
      deepest = std::max(deepest, depth);
      // Depth first, in document order.
      if (node->first_node()) {
        node = node->first_node();
        continue;
      }
      while (node != &document && !node->next_sibling())
        node = node->parent();
      node = node == &document ? nullptr : node->next_sibling();
    }
    ASSERT_EQ(deepest, XmlNestingDepth(text.c_str(), 1000)) << text;
  }
  EXPECT_GT(parsed, 5000) << "the generator should give the parser many texts it accepts";
}

TEST_F(DocumentTest, FailedReadsAndRepliesTooLargeFetchNothing) {
  ScratchDirectory dir;
  // The host answers a read of this file with -1: nothing lies at address 0.
  const std::string failingRead = dir.file("failing");
  ASSERT_EQ(0, symlink("/proc/self/mem", failingRead.c_str()));
  // A sparse file longer than the fetch's answer can count.
  const std::string tooLong = dir.file("too-long");
  { std::ofstream create(tooLong); }
  std::filesystem::resize_file(tooLong, 3ULL << 30);
  const std::string exact = dir.file("exact");
  std::ofstream(exact) << std::string(1024, 'x');

  auto store = ScriptedStore::Create("");
  struct Case {
    const std::string& path;
    int bytes;
  } cases[] = {{failingRead, 0}, {tooLong, 0}, {exact, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CStdString url = c.path;
    std::string content = "earlier";
    EXPECT_EQ(c.bytes, store->PVRIptvData::GetFileContents(url, content));
    EXPECT_EQ(static_cast<size_t>(c.bytes), content.size());
  }
  EXPECT_EQ(0, bound.host().openFiles()) << "every file opened is closed again";

  // Each loader reports such a fetch as a failed one.
  ASSERT_EQ(0, mkdir(dir.file("xbmc.pvr").c_str(), 0755));
  for (const Loader* each : kLoaders) {
    const Loader& loader = *each;
    SCOPED_TRACE(loader.name);
    ASSERT_EQ(0, symlink("/proc/self/mem", dir.file(loader.path).c_str()));
    auto hosted = StoreFor(loader);
    hosted->m_strServerUrl = dir.path().string() + "/";
    hosted->hostFetch = true;
    bound.host().clear();
    EXPECT_FALSE(loader.load(*hosted));
    std::string message = loader.fetchFailed;
    message.replace(message.find("http://quellvar.test:8089/"), 26, dir.path().string() + "/");
    EXPECT_TRUE(bound.host().logged(message, 3)) << message;
    EXPECT_FALSE(bound.host().logged("Unable parse", -1));
  }
}

TEST_F(DocumentTest, ABodyOfUnknownLengthIsReadToItsEnd) {
  // The host gives the length of a file of the kernel's as 0, as it does for a reply that
  // announces none: the length is unknown, not empty.
  const char* const kUnknownLength = "/proc/version";
  void* handle = XBMC->OpenFile(kUnknownLength, 0);
  ASSERT_NE(nullptr, handle);
  const int64_t announced = XBMC->GetFileLength(handle);
  XBMC->CloseFile(handle);
  ASSERT_EQ(0, announced);
  std::ifstream input(kUnknownLength, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(input)),
                             std::istreambuf_iterator<char>());
  ASSERT_FALSE(expected.empty());

  auto store = ScriptedStore::Create("");
  CStdString url = kUnknownLength;
  std::string content;
  EXPECT_EQ(static_cast<int>(expected.size()), store->PVRIptvData::GetFileContents(url, content));
  EXPECT_EQ(expected, content);
  EXPECT_EQ(0, bound.host().openFiles());
}

TEST_F(DocumentTest, LoadsThatFailHalfWayLeaveWhatAFailedParseLeaves) {
  for (const Loader* each : kLoaders) {
    const Loader& loader = *each;
    SCOPED_TRACE(loader.name);
    // The state a failed parse leaves, after one good load (the playlist has none before).
    auto parsed = StoreFor(loader);
    parsed->reply(loader.path, loader.document);
    if (loader.loadedAgain) {
      ASSERT_TRUE(loader.load(*parsed));
    }
    parsed->reply(loader.path, std::string("<") + loader.root + "><unclosed>");
    EXPECT_FALSE(loader.load(*parsed));
    const std::string afterParseFailure = loader.kept(*parsed);

    // The same, with the memory running out on the second element the walk reads.
    auto store = StoreFor(loader);
    store->reply(loader.path, loader.document);
    if (loader.loadedAgain) {
      ASSERT_TRUE(loader.load(*store));
    }
    int calls = 0;
    store->fault = [&](const std::string& operation) {
      if (operation == loader.walkStep && ++calls == 2)
        throw std::bad_alloc();
    };
    bound.host().clear();
    bool loaded = true;
    EXPECT_NO_THROW(loaded = loader.load(*store));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(2, calls);
    EXPECT_TRUE(bound.host().logged(std::string(loader.parseFailed) + "std::bad_alloc", 3));
    EXPECT_EQ(afterParseFailure, loader.kept(*store));
    EXPECT_EQ(parsed->m_bEpgLoaded, store->m_bEpgLoaded);

    // No memory for the reply is a failed fetch.
    store->fault = [&loader](const std::string& operation) {
      if (operation == loader.fetchStep)
        throw std::bad_alloc();
    };
    bound.host().clear();
    EXPECT_NO_THROW(loaded = loader.load(*store));
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(bound.host().logged(loader.fetchFailed, 3));
  }
}

// The ways a load fails, and their names.
enum class Failure { NotConfigured, NothingFetched, Malformed, NoRoot, Cut };
const char* const kFailureNames[] = {"not configured", "nothing fetched", "malformed", "no root",
                                     "cut by a NUL byte"};

// What the load logs when it fails so, and at which level.
std::pair<std::string, int> FailureMessage(const Loader& loader, Failure failure) {
  switch (failure) {
    case Failure::NotConfigured:
      return {loader.notConfigured, 2};
    case Failure::NothingFetched:
      return {loader.fetchFailed, 3};
    case Failure::NoRoot:
      return {loader.noRoot, 3};
    default:  // malformed or cut: the reader's message follows
      return {loader.parseFailed, 3};
  }
}

TEST_F(DocumentTest, FailedLoadsAreLoggedAndKeepWhatTheirLoaderKeeps) {
  using namespace std::string_literals;
  struct Row {
    const Loader& loader;
    Failure failure;
    std::string reply;  // served instead of the document when it is malformed, rootless or cut
    // Whether the load marks the guide as loaded: every failure but a failed fetch does, so that
    // only a fetch that failed is tried again by the next request.
    bool marksGuideLoaded;
  } rows[] = {
      {kPlaylist, Failure::NotConfigured, "", false},
      {kPlaylist, Failure::NothingFetched, "", false},
      {kPlaylist, Failure::Malformed, "<result><state></result>", false},
      {kPlaylist, Failure::NoRoot, "<results/>", false},
      {kPlaylist, Failure::Cut,
       "<result><channels>\0<channel id=\"1\" group=\"0\"/></channels></result>"s, false},
      {kGuideLoader, Failure::NotConfigured, "", true},
      {kGuideLoader, Failure::NothingFetched, "", false},
      {kGuideLoader, Failure::Malformed, "<programms><channel></programms>", true},
      {kGuideLoader, Failure::NoRoot, "<programs/>", true},
      {kGuideLoader, Failure::Cut,
       "<programms><channel id=\"n1\">\0<program start=\"221220261100\" stop=\"221220261200\" "
       "title=\"Cut\"/></channel></programms>"s,
       true},
      {kRecordsLoader, Failure::NotConfigured, "", false},
      {kRecordsLoader, Failure::NothingFetched, "", false},
      {kRecordsLoader, Failure::Malformed, "<records><record></records>", false},
      {kRecordsLoader, Failure::NoRoot, "<recordings/>", false},
      {kRecordsLoader, Failure::Cut, "<records>\0<record id=\"r9\" status=\"Wait\"/></records>"s,
       false},
  };
  standin::HostServices& host = bound.host();
  for (const Row& row : rows) {
    const Loader& loader = row.loader;
    SCOPED_TRACE(std::string(loader.name) + ", " + kFailureNames[static_cast<int>(row.failure)]);
    const auto [message, level] = FailureMessage(loader, row.failure);

    // What a store that never had the document holds and delivers, and what one delivers after a
    // load of it.
    auto never = StoreFor(loader);
    const std::string nothingKept = loader.kept(*never);
    const std::string nothingReceived = loader.request(*never, host).second;
    auto twin = StoreFor(loader);
    twin->reply(loader.path, loader.document);
    if (loader.loadedAgain) {
      ASSERT_TRUE(loader.load(*twin));
    }
    const std::string earlierReceived = loader.request(*twin, host).second;

    auto store = StoreFor(loader);
    store->reply(loader.path, loader.document);
    if (loader.loadedAgain) {
      ASSERT_TRUE(loader.load(*store));
    }
    const std::string expectedKept =
        loader.keeps == Keeps::Earlier ? loader.kept(*store) : nothingKept;
    switch (row.failure) {
      case Failure::NotConfigured:
        store->m_strServerUrl.clear();
        break;
      case Failure::NothingFetched:
        store->forget(loader.path);
        break;
      default:
        store->reply(loader.path, row.reply);
    }

    for (bool loadedBefore : {false, true}) {
      store->m_bEpgLoaded = loadedBefore;
      host.clear();
      EXPECT_FALSE(loader.load(*store));
      EXPECT_EQ(1u, host.logs().size()) << "the failure's one message";
      EXPECT_TRUE(host.logged(message, level)) << message;
      EXPECT_EQ(expectedKept, loader.kept(*store));
      EXPECT_EQ(loadedBefore || row.marksGuideLoaded, store->m_bEpgLoaded);
    }

    // The host's next request loads the document again, which fails the same way: the host
    // receives what the loader kept, and the window asked for is not recorded.
    const auto received = loader.request(*store, host);
    EXPECT_EQ(loader.failedAnswer, received.first);
    EXPECT_EQ(loader.keeps == Keeps::Earlier ? earlierReceived : nothingReceived, received.second);
    if (loader.loadedAgain) {
      EXPECT_TRUE(host.logged(message, level)) << message;
    }
    if (loader.failedRequestLog) {
      EXPECT_TRUE(host.logged(loader.failedRequestLog + store->m_strServerUrl + "'", 3));
    }
    EXPECT_EQ(expectedKept, loader.kept(*store));
  }
}

}  // namespace
