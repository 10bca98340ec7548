// Clients the server has to live with: slow ones, and very many requests.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "TestSupport.h"

namespace standin::test {
namespace {

TEST(Clients, SlowClientsLeaveWorkersForEveryoneElse) {
  SampleServer sample;
  // Each slow client begins a request and then sends nothing more.
  const int kSlowClients = 64;
  std::vector<int> slowClients;
  for (int i = 0; i < kSlowClients; ++i) {
    slowClients.push_back(connectLoopback(sample.server().port()));
    const std::string begun = "GET /xbmc.pvr/playlist HTTP/1.1\r\nHost: 127.0";
    ::send(slowClients.back(), begun.data(), begun.size(), MSG_NOSIGNAL);
  }

  httplib::Client client("127.0.0.1", sample.server().port());
  client.set_read_timeout(std::chrono::seconds(10));
  httplib::Result reply = client.Get("/xbmc.pvr/playlist");
  for (int slowClient : slowClients) {
    ::close(slowClient);
  }
  ASSERT_TRUE(reply) << to_string(reply.error());
  EXPECT_EQ(200, reply->status);
  EXPECT_EQ(12u, elementsOf(reply->body, "result/channels", "channel").size());
}

TEST(Clients, TheRequestLogKeepsTheMostRecentThousand) {
  SampleServer sample;
  httplib::Client client("127.0.0.1", sample.server().port());
  const std::string longQuery(4000, 'q');
  std::vector<std::string> targets;
  for (int i = 0; i < 1100; ++i) {
    targets.push_back("/no/such/path?n=" + std::to_string(i) + "&" + longQuery);
    client.Get(targets.back().c_str());
  }
  const std::vector<std::string> kept = sample.server().requests();
  ASSERT_EQ(1000u, kept.size());
  // Compared one by one, so that a failure prints no kilobytes of query.
  for (size_t i = 0; i < kept.size(); ++i) {
    ASSERT_TRUE(kept[i] == targets[100 + i])
        << "kept request " << i << " is not request " << 100 + i;
  }
}

}  // namespace
}  // namespace standin::test
