// The guide document read both ways: streamed as the add-on reads it, in pieces of several sizes,
// and parsed whole as the other documents are. Any difference in the answer, the logged lines or
// the stored guide ends the run. The first byte of the input chooses one of the piece sizes; the
// rest is the document.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzHost.h"
#include "HostRecords.h"

namespace {

const char* const kLineUp = R"(<result><channels>
  <channel id="1" epg_id="n1" name="News One" group="0"/>
</channels></result>)";

std::string Outcome(const std::string& document,
                    testing_support::ScriptedStore::DocumentParse parse, size_t readSize) {
  static const time_t iStart = testing_support::LocalTime(2026, 12, 19, 0, 0);
  static const time_t iEnd = testing_support::LocalTime(2026, 12, 26, 0, 0);
  auto store = testing_support::ScriptedStore::Create(kLineUp);
  store->guideParse = parse;
  store->readSize = readSize;
  store->reply("xbmc.pvr/epg", document);
  return testing_support::GuideLoadOutcome(*store, fuzzing::Host(), iStart, iEnd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const std::string document = fuzzing::Text(data + 1, size - 1);
  using Parse = testing_support::ScriptedStore::DocumentParse;
  const std::string whole = Outcome(document, Parse::Whole, 1024);
  for (size_t readSize : {size_t{1}, size_t{1} + data[0] % 64, size_t{1024}}) {
    const std::string streamed = Outcome(document, Parse::Streamed, readSize);
    if (streamed != whole) {
      fprintf(stderr, "read whole:\n%s\nstreamed in pieces of %zu bytes:\n%s\n", whole.c_str(),
              readSize, streamed.c_str());
      abort();
    }
  }
  fuzzing::ForgetHostRecords();
  return 0;
}
