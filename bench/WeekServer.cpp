/*
 * Runs a server on generated data and tallies the replies it logs, so that callers can reset the
 * counts, make requests, wait for their replies and then read the bytes.
 */
#include "WeekServer.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace bench {

namespace {

// "METHOD TARGET STATUS N bytes ENCODING": N.
long long SentBytes(const std::string& line) {
  const size_t bytes = line.rfind(" bytes ");
  // For "GET /a 200 512 bytes gzip" this finds the space before 512.
  const size_t number = line.rfind(' ', bytes - 1);
  return bytes == std::string::npos || number == std::string::npos
             ? 0
             : std::atoll(line.c_str() + number + 1);
}

}  // namespace

WeekServer::WeekServer(const GuideDocuments& week, int withoutGuide)
    : server_(data_.path()), channels_(week.channels + withoutGuide) {
  WriteServerData(data_.path(), week.channels, withoutGuide);
  server_.setRequestLogger([this](const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytesSent_ += SentBytes(line);
    }
    // Raised after the bytes are added, so whoever sees the reply counted also sees its bytes.
    replies_++;
  });
  server_.start();
  server_.serveGuide(week.guide);
}

WeekServer::~WeekServer() {
  // Stopped here because the logger uses the mutex and counters, which are destroyed before
  // server_.
  server_.stop();
}

double WeekServer::bytesSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<double>(bytesSent_);
}

void WeekServer::resetCounts() {
  std::lock_guard<std::mutex> lock(mutex_);
  bytesSent_ = 0;
  replies_ = 0;
}

void WeekServer::awaitReplies(int count) const {
  // Past the deadline the wait ends without telling the caller.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (replies_.load() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace bench
