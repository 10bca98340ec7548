#pragma once
// The stand-in server on loopback serving a generated week of guide, with what went over the wire
// counted: the server the paced fetch rows and the day in the media center run against.

#include <atomic>
#include <mutex>
#include <string>

#include "GuideDocuments.h"
#include "ScratchDirectory.h"
#include "standin/server/StandInServer.h"

namespace bench {

class WeekServer {
 public:
  // Serves `week`'s channels (the server's line-up of the same ids and guide ids) and its guide
  // document in place of the one the server writes, plus `withoutGuide` TV channels that the guide
  // does not name. Starts at once; stops with the object.
  WeekServer(const GuideDocuments& week, int withoutGuide);
  ~WeekServer();
  WeekServer(const WeekServer&) = delete;
  WeekServer& operator=(const WeekServer&) = delete;

  standin::StandInServer& server() { return server_; }
  std::string baseUrl() const { return server_.baseUrl(); }
  int channels() const { return channels_; }  // the line-up's, those without guide included

  // Body bytes the server has sent since the last reset.
  double bytesSent() const;
  void resetCounts();
  // Waits (a few seconds at most) until the server has logged `count` replies since the reset:
  // a reply is logged once it is written, which may be after its client has read it.
  void awaitReplies(int count) const;

 private:
  standin::test::ScratchDirectory data_{"nimbrel-bench-week"};
  standin::StandInServer server_;
  const int channels_;
  // Under a lock: the i486 has no 8-byte atomic operations.
  mutable std::mutex mutex_;
  long long bytesSent_ = 0;
  std::atomic<int> replies_{0};
};

}  // namespace bench
