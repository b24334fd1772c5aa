// The worker pool behind the task functions: a queue of tasks served by a
// fixed set of threads, tasks grouped so that a caller waits for, collects
// and cancels its own. Internal to the platform; the program uses pool.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ce::kernel {

class ThreadPool {
 public:
  using Id = std::uint32_t;  // 0 is no task or group
  using Proc = void (*)(void*);

  // `threads` from 1 to 64 (0 is taken as 1, more as 64); with 1 no worker
  // is made and waiters run tasks, but for those of groups whose tasks
  // wait (NewGroup(true)), which one thread of their own runs, made when
  // the first is queued.
  explicit ThreadPool(unsigned threads);
  // Drops the queued tasks and joins the workers once their tasks end.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  unsigned threads() const { return threads_; }

  // waits: the group's tasks mostly wait (on the disk), not compute.
  Id NewGroup(bool waits = false);
  Id Submit(Id group, Proc proc, void* context);
  std::optional<bool> IsDone(Id task);
  // nullopt for an unknown handle; else whether it ended in time.
  std::optional<bool> WaitTask(Id task, std::uint32_t ms);
  std::optional<bool> WaitGroup(Id group, std::uint32_t ms);
  enum class Next { kTask, kTimeout, kNoneLeft, kBadGroup };
  Next NextDone(Id group, std::uint32_t ms, Id* task);
  std::optional<unsigned> Cancel(Id group);
  // False for an unknown or unfinished task.
  bool CloseTask(Id task);
  bool CloseGroup(Id group);

 private:
  enum class State { kQueued, kRunning, kEnded };
  struct Task {
    Proc proc;
    void* context;
    Id group;
    State state = State::kQueued;
  };
  struct Group {
    std::deque<Id> ended;  // ended, not yet handed out by NextDone
    std::size_t open = 0;  // queued or running
    bool cancelled = false;
    bool waits = false;  // served by waiter_ when there is one thread
  };
  using Lock = std::unique_lock<std::mutex>;

  Id NewId();
  // A worker's loop over `queue`, woken by `work`.
  void Serve(std::stop_token stop, std::deque<Id>& queue, std::condition_variable_any& work);
  // Runs a queued task on this thread and marks it ended.
  void RunHere(Lock& lock, Id id, Task& task);
  void End(Id id, Task& task);
  void Drop(Id group, Group& g);
  template <class Ready>
  bool WaitUntil(Lock& lock, std::uint32_t ms, Ready ready);

  const unsigned threads_;
  std::mutex mutex_;
  std::condition_variable_any work_;  // a task was queued
  std::condition_variable ended_;     // a task ended
  std::deque<Id> queue_;
  std::unordered_map<Id, Task> tasks_;
  std::unordered_map<Id, Group> groups_;
  Id next_ = 0;
  std::deque<Id> waitQueue_;             // with one thread: the waiting groups' tasks
  std::condition_variable_any waitWork_;  // one was queued
  std::vector<std::jthread> workers_;    // last: joined before the rest goes
  std::jthread waiter_;
};

// The process's pool, made on first use.
ThreadPool& ProcessPool();
// How many threads the pool takes: CE_POOL_THREADS when set to 1..64, else
// the CPUs this process may run on, at most 64.
unsigned PoolThreadsWanted();

}  // namespace ce::kernel
