// The worker pool: one mutex over the queue, the tasks and the groups; a
// condition for workers (work queued) and one for waiters (a task ended).
// Workers block every signal, so the process's signals reach the GUI thread.
// Left out: priorities, and tasks that wait on other tasks.
#include "platform/kernel/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ce::kernel {

// Queues tasks under a mutex and runs each outside it, on a worker or, when the pool has one
// thread, on the thread that waits for it. Submit puts an id into a queue; Serve or RunHere takes
// it out, runs the task and passes it to End, which moves the id to its group's ended list and
// wakes the waiters. NextDone hands out ids from that list. A group counts its open tasks, and
// CloseGroup lets that count reach zero before it erases anything, so a running task's entry stays
// in place while the lock is released.
constexpr unsigned kMaxThreads = 64;
// As a time limit this means no limit; WaitUntil tests for it first, as otherwise it would be a
// wait of some 49.7 days.
constexpr std::uint32_t kForever = 0xFFFFFFFFu;

ThreadPool::ThreadPool(unsigned threads) : threads_(std::clamp(threads, 1u, kMaxThreads)) {
  if (threads_ == 1) return;
  sigset_t all, old;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so signals are blocked before the workers
  // start and the caller's mask is put back after them.
  pthread_sigmask(SIG_SETMASK, &all, &old);
  workers_.reserve(threads_);
  for (unsigned i = 0; i < threads_; ++i) {
    workers_.emplace_back([this](std::stop_token stop) { Serve(stop, queue_, work_); });
    pthread_setname_np(workers_.back().native_handle(), "ce-pool");
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The queues must be emptied before the threads are told to stop: a stopped wait still reports
// queued work, and Serve would run it. The lock is released before the joins, as a worker needs it
// to finish its task.
ThreadPool::~ThreadPool() {
  {
    Lock lock(mutex_);
    for (auto& [id, group] : groups_) Drop(id, group);
  }
  workers_.clear();
  if (waiter_.joinable()) {
    waiter_.request_stop();
    waiter_.join();
  }
}

// Tasks and groups draw from one counter. Ids are even, and 0 stays free to mean failure: after
// 0xFFFFFFFE the sum wraps to 0 and becomes 2.
ThreadPool::Id ThreadPool::NewId() {
  next_ += 2;
  if (next_ == 0) next_ = 2;
  return next_;
}

void ThreadPool::Serve(std::stop_token stop, std::deque<Id>& queue, std::condition_variable_any& work) {
  Lock lock(mutex_);
  for (;;) {
    if (!work.wait(lock, stop, [&queue] { return !queue.empty(); })) return;
    const Id id = queue.front();
    queue.pop_front();
    auto found = tasks_.find(id);
    if (found == tasks_.end() || found->second.state != State::kQueued) continue;
    Task& task = found->second;
    task.state = State::kRunning;
    // The task runs without the lock, so it may call the pool itself. The reference outlives the
    // gap because inserting into an unordered_map moves no element, and CloseTask refuses a
    // running task.
    lock.unlock();
    task.proc(task.context);
    lock.lock();
    End(id, task);
  }
}

// Needs a task that is still queued, and the lock held. State and queue change before the unlock,
// so that no other waiter picks the same task.
void ThreadPool::RunHere(Lock& lock, Id id, Task& task) {
  task.state = State::kRunning;
  std::erase(queue_, id);
  lock.unlock();
  task.proc(task.context);
  lock.lock();
  End(id, task);
}

void ThreadPool::End(Id id, Task& task) {
  task.state = State::kEnded;
  Group& group = groups_.at(task.group);
  --group.open;
  group.ended.push_back(id);
  // Waiters for tasks and for groups share this condition with different tests, so waking just one
  // could wake the wrong one.
  ended_.notify_all();
}

// Ends the queued tasks without running them; running ones go on and stay counted in `open`. The
// group stays cancelled, so Submit refuses it from then on.
void ThreadPool::Drop(Id groupId, Group& group) {
  group.cancelled = true;
  auto drop = [&](Id id) {
    Task& task = tasks_.at(id);
    if (task.group != groupId || task.state != State::kQueued) return false;
    task.state = State::kEnded;
    --group.open;
    group.ended.push_back(id);
    return true;
  };
  std::erase_if(queue_, drop);
  std::erase_if(waitQueue_, drop);
  ended_.notify_all();
}

template <class Ready>
bool ThreadPool::WaitUntil(Lock& lock, std::uint32_t ms, Ready ready) {
  if (ms == kForever) {
    ended_.wait(lock, ready);
    return true;
  }
  // A look without a wait: a wait of 0 ms still sleeps for the timer's
  // slack, some 50 us, which a caller that polls pays every time.
  if (ms == 0) return ready();
  return ended_.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

ThreadPool::Id ThreadPool::NewGroup(bool waits) {
  Lock lock(mutex_);
  const Id id = NewId();
  Group group;
  group.waits = waits;
  groups_.emplace(id, std::move(group));
  return id;
}

// Returns 0 for a null function and for an unknown or cancelled group.
ThreadPool::Id ThreadPool::Submit(Id groupId, Proc proc, void* context) {
  if (!proc) return 0;
  Id id;
  {
    Lock lock(mutex_);
    auto group = groups_.find(groupId);
    if (group == groups_.end() || group->second.cancelled) return 0;
    id = NewId();
    tasks_.emplace(id, Task{proc, context, groupId});
    ++group->second.open;
    if (threads_ == 1 && group->second.waits) {
      // A task that waits would leave the one CPU idle on the thread that
      // waits for it: it runs on a thread of its own instead.
      waitQueue_.push_back(id);
      if (!waiter_.joinable()) {
        sigset_t all, old;
        sigfillset(&all);
        // The same masking as in the constructor, for the thread that is made late.
        pthread_sigmask(SIG_SETMASK, &all, &old);
        waiter_ = std::jthread([this](std::stop_token stop) { Serve(stop, waitQueue_, waitWork_); });
        pthread_setname_np(waiter_.native_handle(), "ce-pool-wait");
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
      }
      waitWork_.notify_one();
      return id;
    }
    queue_.push_back(id);
  }
  work_.notify_one();
  return id;
}

std::optional<bool> ThreadPool::IsDone(Id id) {
  Lock lock(mutex_);
  auto task = tasks_.find(id);
  if (task == tasks_.end()) return std::nullopt;
  return task->second.state == State::kEnded;
}

std::optional<bool> ThreadPool::WaitTask(Id id, std::uint32_t ms) {
  Lock lock(mutex_);
  auto task = tasks_.find(id);
  if (task == tasks_.end()) return std::nullopt;
  // With one thread no worker would take this task, so the caller runs it. The time limit starts
  // to count only after that.
  if (threads_ == 1 && task->second.state == State::kQueued && !groups_.at(task->second.group).waits)
    RunHere(lock, id, task->second);
  return WaitUntil(lock, ms, [&] {
    // Looked up anew at each wake, since another thread may close the task during the wait; a
    // closed task counts as ended.
    auto now = tasks_.find(id);
    return now == tasks_.end() || now->second.state == State::kEnded;
  });
}

std::optional<bool> ThreadPool::WaitGroup(Id groupId, std::uint32_t ms) {
  Lock lock(mutex_);
  if (!groups_.contains(groupId)) return std::nullopt;
  if (threads_ == 1) {
    // The search starts over after each task, because the queue may change while RunHere has
    // released the lock.
    for (;;) {
      auto queued =
          std::find_if(queue_.begin(), queue_.end(), [&](Id id) { return tasks_.at(id).group == groupId; });
      if (queued == queue_.end()) break;
      const Id id = *queued;
      RunHere(lock, id, tasks_.at(id));
    }
  }
  return WaitUntil(lock, ms, [&] {
    auto group = groups_.find(groupId);
    return group == groups_.end() || group->second.open == 0;
  });
}

ThreadPool::Next ThreadPool::NextDone(Id groupId, std::uint32_t ms, Id* task) {
  Lock lock(mutex_);
  // Closed tasks stay in `ended` until they come to its front.
  auto ready = [&] {
    auto group = groups_.find(groupId);
    if (group == groups_.end()) return true;
    auto& ended = group->second.ended;
    while (!ended.empty() && !tasks_.contains(ended.front())) ended.pop_front();
    return !ended.empty() || group->second.open == 0;
  };
  if (!groups_.contains(groupId)) return Next::kBadGroup;
  // Runs at most one task for each call, and none when a result is already there to hand out.
  if (threads_ == 1 && !ready()) {
    auto queued =
        std::find_if(queue_.begin(), queue_.end(), [&](Id id) { return tasks_.at(id).group == groupId; });
    if (queued != queue_.end()) {
      const Id id = *queued;
      RunHere(lock, id, tasks_.at(id));
    }
  }
  // The lock is held from the last test to the pop, so an ended task goes to one caller only.
  WaitUntil(lock, ms, ready);
  auto group = groups_.find(groupId);
  if (group == groups_.end()) return Next::kBadGroup;
  if (!group->second.ended.empty()) {
    *task = group->second.ended.front();
    group->second.ended.pop_front();
    return Next::kTask;
  }
  return group->second.open == 0 ? Next::kNoneLeft : Next::kTimeout;
}

std::optional<unsigned> ThreadPool::Cancel(Id groupId) {
  Lock lock(mutex_);
  auto group = groups_.find(groupId);
  if (group == groups_.end()) return std::nullopt;
  // Drop appends each task it ends to this list, so the growth is the number cancelled; running
  // tasks are not in it.
  const std::size_t before = group->second.ended.size();
  Drop(groupId, group->second);
  return static_cast<unsigned>(group->second.ended.size() - before);
}

bool ThreadPool::CloseTask(Id id) {
  Lock lock(mutex_);
  auto task = tasks_.find(id);
  if (task == tasks_.end() || task->second.state != State::kEnded) return false;
  // The id may still stand in its group's ended list; NextDone skips it there.
  tasks_.erase(task);
  return true;
}

// Waits without limit for running tasks, so a task must not close its own group: it would wait for
// itself. If two threads close one group, the one that finds it gone gets false.
bool ThreadPool::CloseGroup(Id groupId) {
  Lock lock(mutex_);
  auto group = groups_.find(groupId);
  if (group == groups_.end()) return false;
  Drop(groupId, group->second);
  WaitUntil(lock, kForever, [&] {
    auto now = groups_.find(groupId);
    return now == groups_.end() || now->second.open == 0;
  });
  if (!groups_.contains(groupId)) return false;
  std::erase_if(tasks_, [&](const auto& entry) { return entry.second.group == groupId; });
  groups_.erase(groupId);
  // Wakes those still waiting on this group, whose tests then find it gone.
  ended_.notify_all();
  return true;
}

unsigned PoolThreadsWanted() {
  if (const char* wanted = std::getenv("CE_POOL_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(wanted, &end, 10);
    // The whole text must be a number in range: "8" is taken, while "8x", "0" and "65" fall
    // through to the CPU count.
    if (end != wanted && *end == 0 && n >= 1 && n <= static_cast<long>(kMaxThreads))
      return static_cast<unsigned>(n);
  }
  unsigned cpus = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  // Reached when the affinity call fails; this too may give 0, which the clamp turns into 1.
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  return std::clamp(cpus, 1u, kMaxThreads);
}

ThreadPool& ProcessPool() {
  static ThreadPool pool(PoolThreadsWanted());
  return pool;
}

}  // namespace ce::kernel
