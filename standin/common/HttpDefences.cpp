#include "HttpDefences.h"

#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <httplib.h>

namespace standin {

namespace {

// A client that sends nothing for this long is dropped, so that a slow or stalled client holds a
// worker for a few seconds at most between two bytes.
const std::chrono::seconds kReadTimeout(3);
// Workers are started as connections arrive, up to this many: enough that dozens of slow clients
// leave workers for everyone else. Their stacks are small, so that even the 32-bit build can
// afford them all.
const size_t kMaxWorkers = 128;
const size_t kWorkerStackBytes = 1024 * 1024;

// The connection workers: a pool that grows to kMaxWorkers as the connections waiting for a
// worker outnumber the idle ones, and joins them all at shutdown.
class GrowingPool : public httplib::TaskQueue {
 public:
  ~GrowingPool() override { shutdown(); }

  void enqueue(std::function<void()> job) override {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && workers_.size() < kMaxWorkers) {
      startWorker();
    }
    wake_.notify_one();
  }

  void shutdown() override {
    std::vector<pthread_t> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      workers.swap(workers_);
    }
    wake_.notify_all();
    for (pthread_t worker : workers) {
      pthread_join(worker, nullptr);
    }
  }

 private:
  // Called under mutex_. When no thread can be made, the waiting jobs go to the workers there are.
  void startWorker() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    pthread_t worker;
    if (pthread_create(&worker, &attributes, &GrowingPool::work, this) == 0) {
      workers_.push_back(worker);
    }
    pthread_attr_destroy(&attributes);
  }

  static void* work(void* self) {
    auto& pool = *static_cast<GrowingPool*>(self);
    std::unique_lock<std::mutex> lock(pool.mutex_);
    while (true) {
      ++pool.idle_;
      pool.wake_.wait(lock, [&pool] { return pool.stopping_ || !pool.jobs_.empty(); });
      --pool.idle_;
      if (pool.jobs_.empty()) {
        return nullptr;
      }
      std::function<void()> job = std::move(pool.jobs_.front());
      pool.jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<pthread_t> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

void defendAgainstSlowClients(httplib::Server& http) {
  http.new_task_queue = [] { return new GrowingPool(); };
  http.set_read_timeout(kReadTimeout);
  // An idle connection is dropped as a stalled one is.
  http.set_keep_alive_timeout(kReadTimeout.count());
}

int bindUnshared(httplib::Server& http, const std::string& address, int port) {
  int listening = -1;
  // SO_REUSEADDR alone: the library's default SO_REUSEPORT would let a second server share a
  // port that is already in use instead of reporting it.
  http.set_socket_options([&listening](int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = socket;
  });
  errno = 0;
  const int bound =
      port == 0 ? http.bind_to_any_port(address) : (http.bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    const int cause = errno;
    throw ListenError(cause == EADDRINUSE ? "port already in use"
                      : cause != 0        ? std::strerror(cause)
                                          : "address not available");
  }
  // The library listens with a backlog of 5: connections beyond it wait for the client's SYN to
  // be sent again, a second and more, whenever a few clients connect at once. Listening again
  // sets the backlog the system allows.
  ::listen(listening, SOMAXCONN);
  return bound;
}

}  // namespace standin
