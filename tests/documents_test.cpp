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

// One of the three loaders: its document, its messages and what it keeps of a load.
struct Loader {
  const char* name;
  const char* path;  // below the server URL
  const char* document;
  const char* root;
  const char* fetchFailed;  // as logged for the scripted server's base URL
  const char* parseFailed;  // the parse failure's text before the reader's message
  // The loader's own step that a walk calls for every element it reads.
  const char* walkStep;
  // The store's operation that fetches the loader's document.
  const char* fetchStep;
  bool (*load)(ScriptedStore& store);
  // What the store holds of the document, as text, so that two states compare.
  std::string (*kept)(ScriptedStore& store);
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
  return text;
}

std::string KeptRecords(ScriptedStore& store) {
  std::string text;
  for (const PVRIptvRecording& record : store.m_vecRecords)
    text += record.strRecordingId + ";";
  return text;
}

const Loader kLoaders[] = {
    {"playlist", "xbmc.pvr/playlist", kLineUp, "result",
     "Unable to load playlist file 'http://quellvar.test:8089/'",
     "Unable parse channels XML: ", "FindGroup", "GetFileContents",
     [](ScriptedStore& store) { return store.LoadPlayList(); }, KeptChannels},
    {"guide", "xbmc.pvr/epg", kGuide, "programms",
     "Unable to load EPG file 'http://quellvar.test:8089/':  file is missing or empty. :1th try.",
     "Unable parse EPG XML: ", "ParseDateTime", "StreamFileContents",
     [](ScriptedStore& store) {
       return store.LoadEPG(testing_support::LocalTime(2026, 12, 22, 0, 0),
                            testing_support::LocalTime(2026, 12, 23, 0, 0));
     },
     KeptGuide},
    {"records", "xbmc.pvr/records", kRecords, "records",
     "Unable to load records file 'http://quellvar.test:8089/'",
     "Unable parse records XML: ", "ParseDateTime", "StreamFileContents",
     [](ScriptedStore& store) { return store.LoadRecordings(); }, KeptRecords},
};

// A store for one loader: the guide needs the line-up for its lookups; the playlist loader
// starts from a store that has none yet.
std::unique_ptr<ScriptedStore> StoreFor(const Loader& loader) {
  return ScriptedStore::Create(std::string(loader.name) == "playlist" ? "" : kLineUp);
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
  for (const Loader& loader : kLoaders) {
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
  for (const Loader& loader : kLoaders) {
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
  for (const Loader& loader : kLoaders) {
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
  for (const Loader& loader : kLoaders) {
    SCOPED_TRACE(loader.name);
    // The state a failed parse leaves, after one good load (the playlist has none before).
    auto parsed = StoreFor(loader);
    parsed->reply(loader.path, loader.document);
    if (std::string(loader.name) != "playlist") {
      ASSERT_TRUE(loader.load(*parsed));
    }
    parsed->reply(loader.path, std::string("<") + loader.root + "><unclosed>");
    EXPECT_FALSE(loader.load(*parsed));
    const std::string afterParseFailure = loader.kept(*parsed);

    // The same, with the memory running out on the second element the walk reads.
    auto store = StoreFor(loader);
    store->reply(loader.path, loader.document);
    if (std::string(loader.name) != "playlist") {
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

}  // namespace
