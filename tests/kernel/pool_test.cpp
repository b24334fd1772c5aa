// The worker pool with real threads: every task runs once and its writes
// are seen once it ended; tasks run at the same time; waits time out and
// then succeed; tasks are handed out in the order they ended; cancelling
// drops what has not started; the one-thread pool runs tasks on the
// waiting thread; closed handles fail; the thread count follows the CPUs
// the process may use.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ce.h"
#include "platform/kernel/thread_pool.h"

namespace {

using ce::kernel::ThreadPool;
using namespace std::chrono_literals;

// A gate that tasks wait behind until the test opens it (or 10 s pass, so a
// broken pool fails instead of hanging).
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> waiting{0};
  void Pass() {
    // Counted before the loop, so a test that sees the count knows the task is already running. It
    // never goes down: it tells how many have arrived, not how many are held now.
    ++waiting;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!open && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  }
  bool AwaitWaiting(int n) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (waiting < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    return waiting >= n;
  }
};

// Plain fields shared between the test and a worker: the test fills them before Submit and reads
// them after a wait has reported the end. The pool gets a raw pointer, so a Job must stay in place
// until its task has ended or been dropped.
struct Job {
  int input = 0;
  int output = 0;  // written by the task, read once it ended
  std::thread::id thread;
  Gate* gate = nullptr;
  std::atomic<int>* endOrder = nullptr;
  // Stays -1 unless the task ran with endOrder set.
  int ended = -1;
};

// Passes the gate before writing anything, so output is still 0 while the task is held; a dropped
// task leaves it 0 too.
void Square(void* context) {
  Job& job = *static_cast<Job*>(context);
  if (job.gate) job.gate->Pass();
  job.thread = std::this_thread::get_id();
  job.output = job.input * job.input;
  // Post-increment: the first task to end records 0, the next 1.
  if (job.endOrder) job.ended = (*job.endOrder)++;
}

class PoolSizes : public testing::TestWithParam<unsigned> {};

TEST_P(PoolSizes, EveryTaskRunsOnceAndItsResultIsSeenWhenItEnded) {
  ThreadPool pool(GetParam());
  const ThreadPool::Id group = pool.NewGroup();
  // Sized once and never grown, since each task holds the address of its element.
  std::vector<Job> jobs(500);
  std::vector<ThreadPool::Id> ids;
  for (int i = 0; i < static_cast<int>(jobs.size()); ++i) {
    // Starts at 1 so that no expected square is 0, the value an unrun job would show.
    jobs[i].input = i + 1;
    ids.push_back(pool.Submit(group, Square, &jobs[i]));
    // Submit answers 0 when it refuses a task.
    ASSERT_NE(ids.back(), 0u);
  }
  // Taken in submission order, as the listing takes its slices.
  for (size_t i = 0; i < ids.size(); ++i) {
    // Three answers are told apart: true for ended, false for not ended within the milliseconds
    // given, nullopt for an id the pool does not know.
    ASSERT_EQ(pool.WaitTask(ids[i], 10000), std::optional<bool>(true));
    EXPECT_EQ(jobs[i].output, jobs[i].input * jobs[i].input);
  }
  // A timeout of 0 is enough because each task has been waited for above.
  EXPECT_EQ(pool.WaitGroup(group, 0), std::optional<bool>(true));
  ThreadPool::Id next = 0;
  // WaitTask does not use up the hand-out: all 500 tasks are still there for NextDone.
  size_t handed = 0;
  while (pool.NextDone(group, 0, &next) == ThreadPool::Next::kTask) ++handed;
  EXPECT_EQ(handed, jobs.size());
  EXPECT_EQ(pool.NextDone(group, 0, &next), ThreadPool::Next::kNoneLeft);
  EXPECT_TRUE(pool.CloseGroup(group));
  // Closing the group also ends the ids of its tasks.
  EXPECT_EQ(pool.IsDone(ids[0]), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Threads, PoolSizes, testing::Values(1u, 2u, 8u, 24u));

TEST(Pool, TasksRunAtTheSameTimeOnEveryThread) {
  ThreadPool pool(4);
  Gate gate;
  const ThreadPool::Id group = pool.NewGroup();
  std::vector<Job> jobs(4);
  for (Job& job : jobs) {
    job.gate = &gate;
    pool.Submit(group, Square, &job);
  }
  // Each task blocks its thread in Pass, so the count reaches 4 with the gate closed only if four
  // tasks are on four threads at once.
  EXPECT_TRUE(gate.AwaitWaiting(4)) << "only " << gate.waiting << " of 4 tasks started";
  gate.open = true;
  EXPECT_EQ(pool.WaitGroup(group, 10000), std::optional<bool>(true));
  for (const Job& job : jobs) EXPECT_NE(job.thread, std::this_thread::get_id());
  pool.CloseGroup(group);
}

TEST(Pool, AWaitTimesOutWhileTheTaskRunsAndSucceedsOnceItEnds) {
  ThreadPool pool(2);
  Gate gate;
  Job job;
  job.gate = &gate;
  const ThreadPool::Id group = pool.NewGroup();
  const ThreadPool::Id task = pool.Submit(group, Square, &job);
  // Makes sure the task is running, not queued, before the timeouts and the refused CloseTask are
  // checked.
  ASSERT_TRUE(gate.AwaitWaiting(1));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(pool.WaitTask(task, 30), std::optional<bool>(false));
  // 5 ms below the 30 asked for, leaving slack for rounding in the timed wait.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 25ms);
  EXPECT_EQ(pool.IsDone(task), std::optional<bool>(false));
  EXPECT_EQ(pool.WaitGroup(group, 0), std::optional<bool>(false));
  ThreadPool::Id next = 0;
  // A task is left but has not ended, hence kTimeout; kNoneLeft would mean nothing more is to
  // come.
  EXPECT_EQ(pool.NextDone(group, 0, &next), ThreadPool::Next::kTimeout);
  EXPECT_FALSE(pool.CloseTask(task)) << "a running task's handle must stay";
  gate.open = true;
  EXPECT_EQ(pool.WaitTask(task, 0xFFFFFFFFu), std::optional<bool>(true));
  EXPECT_TRUE(pool.CloseTask(task));
  EXPECT_EQ(pool.IsDone(task), std::nullopt);
  pool.CloseGroup(group);
}

TEST(Pool, FinishedTasksAreHandedOutInTheOrderTheyEnded) {
  ThreadPool pool(3);
  const ThreadPool::Id group = pool.NewGroup();
  // Gate holds atomics and can be neither copied nor moved, so the vector is built at its final
  // size.
  std::vector<Gate> gates(3);
  std::vector<Job> jobs(3);
  std::atomic<int> order{0};
  std::vector<ThreadPool::Id> ids;
  for (int i = 0; i < 3; ++i) {
    jobs[i].gate = &gates[i];
    jobs[i].endOrder = &order;
    ids.push_back(pool.Submit(group, Square, &jobs[i]));
  }
  // All three must be held before the first gate opens; then only the opened gate decides which
  // task ends next.
  for (Gate& gate : gates) ASSERT_TRUE(gate.AwaitWaiting(1));
  // Released last to first: the hand-out follows.
  for (int i = 2; i >= 0; --i) {
    gates[i].open = true;
    ThreadPool::Id next = 0;
    ASSERT_EQ(pool.NextDone(group, 10000, &next), ThreadPool::Next::kTask);
    EXPECT_EQ(next, ids[i]);
    // Gates open in the order 2, 1, 0, so job 2 ends as number 0, job 1 as 1 and job 0 as 2.
    EXPECT_EQ(jobs[i].ended, 2 - i);
  }
  ThreadPool::Id next = 0;
  EXPECT_EQ(pool.NextDone(group, 0, &next), ThreadPool::Next::kNoneLeft);
  pool.CloseGroup(group);
}

TEST(Pool, CancelDropsTheTasksNotStartedAndLetsTheRunningOneEnd) {
  ThreadPool pool(2);
  Gate gate;
  const ThreadPool::Id group = pool.NewGroup();
  const ThreadPool::Id other = pool.NewGroup();
  std::vector<Job> jobs(10);
  std::vector<ThreadPool::Id> ids;
  for (Job& job : jobs) {
    job.input = 3;
    job.gate = &gate;
    ids.push_back(pool.Submit(group, Square, &job));
  }
  Job bystander;
  bystander.input = 5;
  // Both threads are now held, which fixes the numbers below: 2 tasks running, 8 queued.
  ASSERT_TRUE(gate.AwaitWaiting(2));
  // Queued behind the cancelled group's tasks while both threads are busy, so Cancel has the
  // chance to drop it wrongly.
  const ThreadPool::Id kept = pool.Submit(other, Square, &bystander);
  // Counts only the tasks dropped from the queue: 10 submitted less 2 running.
  EXPECT_EQ(pool.Cancel(group), std::optional<unsigned>(8u));
  EXPECT_EQ(pool.Submit(group, Square, &bystander), 0u) << "a cancelled group takes no more";
  // Tasks start oldest first, so ids 0 and 1 are the running ones. A dropped task counts as done,
  // so nobody waits for it forever.
  for (size_t i = 2; i < ids.size(); ++i) EXPECT_EQ(pool.IsDone(ids[i]), std::optional<bool>(true));
  gate.open = true;
  EXPECT_EQ(pool.WaitGroup(group, 10000), std::optional<bool>(true));
  int ran = 0;
  // 3 * 3 = 9 marks a job that ran; a dropped one still has 0.
  for (const Job& job : jobs) ran += job.output == 9;
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(pool.WaitTask(kept, 10000), std::optional<bool>(true));
  EXPECT_EQ(bystander.output, 25) << "another group's task is not dropped";
  pool.CloseGroup(group);
  pool.CloseGroup(other);
}

TEST(Pool, CloseGroupWaitsForItsRunningTaskAndDropsTheRest) {
  ThreadPool pool(2);
  Gate gate;
  // Despite its name, queued also starts and is held on the second thread; only queued2 stays in
  // the queue.
  Job running, queued, queued2;
  running.input = queued.input = queued2.input = 4;
  running.gate = &gate;
  const ThreadPool::Id group = pool.NewGroup();
  pool.Submit(group, Square, &running);
  ASSERT_TRUE(gate.AwaitWaiting(1));
  // A gate of its own: the first gate's count is already 1 and could not show that this task has
  // started.
  Gate second;
  queued.gate = &second;
  pool.Submit(group, Square, &queued);
  ASSERT_TRUE(second.AwaitWaiting(1));
  pool.Submit(group, Square, &queued2);  // both threads busy: stays queued
  // CloseGroup blocks this thread until the running tasks end, so another thread has to open the
  // gates.
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    gate.open = true;
    second.open = true;
  });
  // Read after the opener was started, so part of its 50 ms may be gone already; the check below
  // asks for 40.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool.CloseGroup(group));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 40ms);
  opener.join();
  EXPECT_EQ(running.output, 16);
  EXPECT_EQ(queued.output, 16);
  EXPECT_EQ(queued2.output, 0);
  EXPECT_FALSE(pool.CloseGroup(group));
}

TEST(Pool, OneThreadRunsATaskOnTheThreadThatWaitsForIt) {
  ThreadPool pool(1);
  const ThreadPool::Id group = pool.NewGroup();
  Job first, second, third;
  first.input = 2;
  second.input = 3;
  third.input = 4;
  const ThreadPool::Id a = pool.Submit(group, Square, &first);
  const ThreadPool::Id b = pool.Submit(group, Square, &second);
  pool.Submit(group, Square, &third);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pool.IsDone(a), std::optional<bool>(false)) << "nothing runs until someone waits";
  // Succeeds with a timeout of 0 because the wait itself runs the task. It runs the one asked for,
  // ahead of the older first, which stays untouched.
  EXPECT_EQ(pool.WaitTask(b, 0), std::optional<bool>(true));
  EXPECT_EQ(second.output, 9);
  EXPECT_EQ(second.thread, std::this_thread::get_id());
  EXPECT_EQ(first.output, 0);
  ThreadPool::Id next = 0;
  ASSERT_EQ(pool.NextDone(group, 0, &next), ThreadPool::Next::kTask);
  EXPECT_EQ(next, b) << "the one already ended comes first";
  ASSERT_EQ(pool.NextDone(group, 0, &next), ThreadPool::Next::kTask);
  EXPECT_EQ(next, a) << "then the oldest queued, run on the way";
  EXPECT_EQ(first.output, 4);
  // Third is still queued here; the group wait runs it on this thread.
  EXPECT_EQ(pool.WaitGroup(group, 0), std::optional<bool>(true));
  EXPECT_EQ(third.output, 16);
  pool.CloseGroup(group);
}

// With one thread, a group whose tasks wait runs them on a thread of their
// own, without anyone waiting, while the ordinary group's tasks still run
// on the thread that waits for them; cancelling drops its queued ones, and
// the pool's end joins that thread.
TEST(Pool, OneThreadRunsAWaitingGroupsTasksOnAThreadOfTheirOwn) {
  // The gate and jobs are declared outside the pool's block, so they outlive the threads that the
  // pool's destructor joins.
  Gate gate;
  Job waiting, queued, ordinary;
  waiting.input = 5;
  waiting.gate = &gate;
  queued.input = 6;
  ordinary.input = 7;
  {
    ThreadPool pool(1);
    const ThreadPool::Id waits = pool.NewGroup(true);
    const ThreadPool::Id plain = pool.NewGroup();
    const ThreadPool::Id a = pool.Submit(waits, Square, &waiting);
    const ThreadPool::Id b = pool.Submit(waits, Square, &queued);
    // This thread only polls the count here and calls nothing in the pool, so the task can have
    // started only on another thread.
    ASSERT_TRUE(gate.AwaitWaiting(1)) << "the waiting group's task starts with nobody waiting for it";
    const ThreadPool::Id c = pool.Submit(plain, Square, &ordinary);
    EXPECT_EQ(pool.WaitTask(c, 0), std::optional<bool>(true)) << "the ordinary task is not held behind it";
    EXPECT_EQ(ordinary.thread, std::this_thread::get_id());
    EXPECT_EQ(pool.WaitTask(a, 0), std::optional<bool>(false)) << "a wait does not run it here";
    // Only b is dropped; a is already running and is left to end.
    EXPECT_EQ(pool.Cancel(waits), std::optional<unsigned>(1));
    gate.open = true;
    EXPECT_EQ(pool.WaitTask(a, 10000), std::optional<bool>(true));
    EXPECT_EQ(waiting.output, 25);
    EXPECT_NE(waiting.thread, std::this_thread::get_id());
    EXPECT_EQ(pool.IsDone(b), std::optional<bool>(true));
    EXPECT_EQ(queued.output, 0) << "dropped before it started";
    // One more queued as the pool ends: its end still joins that thread.
    const ThreadPool::Id more = pool.NewGroup(true);
    // Job queued can be used again because its first task was dropped. It has no gate now and may
    // run or be dropped, so its output is not checked afterwards.
    pool.Submit(more, Square, &queued);
  }
}

TEST(Pool, DestroyingThePoolDropsQueuedTasksAndJoinsAfterTheRunningOnes) {
  Gate gate;
  std::vector<Job> jobs(6);
  for (Job& job : jobs) {
    job.input = 2;
    job.gate = &gate;
  }
  {
    ThreadPool pool(2);
    const ThreadPool::Id group = pool.NewGroup();
    for (Job& job : jobs) pool.Submit(group, Square, &job);
    ASSERT_TRUE(gate.AwaitWaiting(2));
    // Opened before the pool goes out of scope, as the destructor waits for the two running tasks.
    gate.open = true;
  }
  int ran = 0;
  for (const Job& job : jobs) ran += job.output == 4;
  // The two held tasks must finish. The other four may be dropped or may start between the opening
  // of the gate and the destructor, so the count is a range.
  EXPECT_GE(ran, 2);
  EXPECT_LE(ran, 6);
}

void CountUp(void* context) {
  LONG* counter = static_cast<LONG*>(context);
  // Eight tasks share one counter: 8 * 100000 = 800000, and an increment that was not atomic could
  // lose some.
  for (int i = 0; i < 100000; ++i) InterlockedIncrement(counter);
}

TEST(Pool, TheProcessPoolThroughThePlainInterface) {
  const UINT threads = GetPoolThreadCount();
  EXPECT_GE(threads, 1u);
  EXPECT_LE(threads, 64u);
  LONG counter = 0;
  HTASKGROUP group = CreateTaskGroup();
  ASSERT_TRUE(group);
  std::vector<HTASK> tasks;
  for (int i = 0; i < 8; ++i) tasks.push_back(SubmitTask(group, CountUp, &counter));
  EXPECT_EQ(WaitForTaskGroup(group, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(counter, 800000);
  for (HTASK task : tasks) EXPECT_TRUE(IsTaskDone(task));
  // Closing a finished task also takes it off the hand-out, leaving 8 - 1 = 7.
  EXPECT_TRUE(CloseTask(tasks[0]));
  int handed = 0;
  while (GetNextDoneTask(group, 0)) ++handed;
  EXPECT_EQ(handed, 7) << "a closed task is not handed out";
  // The null handle that ends the loop has two meanings, and the last error separates them: no
  // more items here, an invalid handle further down.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  // Nothing is queued, so 0 are dropped, yet the group is cancelled all the same and refuses the
  // next task.
  EXPECT_EQ(CancelTaskGroup(group), 0u);
  EXPECT_FALSE(SubmitTask(group, CountUp, &counter));
  EXPECT_TRUE(CloseTaskGroup(group));

  // Every call with a closed or null handle fails the same way.
  SetLastError(0);
  EXPECT_FALSE(IsTaskDone(tasks[1]));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForTask(tasks[1], 0), WAIT_FAILED);
  EXPECT_EQ(WaitForTaskGroup(group, 0), WAIT_FAILED);
  EXPECT_FALSE(GetNextDoneTask(group, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseTaskGroup(group));
  EXPECT_FALSE(CloseTask(HTASK()));
  EXPECT_FALSE(SubmitTask(HTASKGROUP(), CountUp, &counter));
  HTASKGROUP open = CreateTaskGroup();
  // The group is valid here, so a null function gets its own error and not the one for handles.
  EXPECT_FALSE(SubmitTask(open, nullptr, &counter));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseTaskGroup(open);
}

// Each interlocked operation answers what its name says and leaves the
// value it says.
TEST(Pool, TheInterlockedOperationsAnswerAsTheirNamesSay) {
  struct Case {
    const char* what;
    LONG (*op)(LONG* target);
    LONG before;
    LONG answer;
    LONG after;
  };
  // Increment and Decrement answer the new value, the exchanges the old one: ExchangeAdd of 5 to 7
  // answers 7 and leaves 12. Store answers nothing, so its lambda returns 0. Past either end the
  // value wraps round.
  const Case cases[] = {
      {"Load", [](LONG* t) { return InterlockedLoad(t); }, 7, 7, 7},
      {"Store", [](LONG* t) { InterlockedStore(t, -3); return LONG(0); }, 7, 0, -3},
      {"Increment", [](LONG* t) { return InterlockedIncrement(t); }, 7, 8, 8},
      {"Decrement", [](LONG* t) { return InterlockedDecrement(t); }, 0, -1, -1},
      {"Exchange", [](LONG* t) { return InterlockedExchange(t, 9); }, 7, 7, 9},
      {"ExchangeAdd", [](LONG* t) { return InterlockedExchangeAdd(t, 5); }, 7, 7, 12},
      {"CompareExchange, equal", [](LONG* t) { return InterlockedCompareExchange(t, 1, 7); }, 7, 7, 1},
      {"CompareExchange, not equal", [](LONG* t) { return InterlockedCompareExchange(t, 1, 6); }, 7, 7, 7},
      {"Increment past the top", [](LONG* t) { return InterlockedIncrement(t); }, 0x7FFFFFFF,
       static_cast<LONG>(0x80000000u), static_cast<LONG>(0x80000000u)},
      {"Decrement past the bottom", [](LONG* t) { return InterlockedDecrement(t); },
       static_cast<LONG>(0x80000000u), 0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    LONG value = c.before;
    EXPECT_EQ(c.op(&value), c.answer) << c.what;
    EXPECT_EQ(value, c.after) << c.what;
  }
}

// A store hands over what its thread wrote before it, to the thread whose
// load finds it, both ways, while the task still runs (under
// ThreadSanitizer a plain read here would be reported).
struct Handover {
  LONG lToGui = 0;
  LONG lToTask = 0;
  int nFromTask = 0;  // plain: written before the store, read after the load
  int nFromGui = 0;
  // Neither 0 nor 42, so a task that never got as far as reading can be told from one that read
  // too early.
  int nSeenByTask = -1;
};

void HandOver(void* context) {
  Handover* p = static_cast<Handover*>(context);
  p->nFromTask = 41;
  // Must come after the write of nFromTask: the test reads that field as soon as it sees this 1.
  InterlockedStore(&p->lToGui, 1);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (InterlockedLoad(&p->lToTask) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  p->nSeenByTask = p->nFromGui;
}

TEST(Pool, AStoreHandsOverWhatWasWrittenBeforeIt) {
  ThreadPool pool(2);
  // Repeated so that the two threads meet in varying order; each round has a fresh Handover with
  // both flags at 0.
  for (int round = 0; round < 50; ++round) {
    Handover h;
    const ThreadPool::Id group = pool.NewGroup();
    const ThreadPool::Id task = pool.Submit(group, HandOver, &h);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (InterlockedLoad(&h.lToGui) == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    ASSERT_EQ(InterlockedLoad(&h.lToGui), 1);
    EXPECT_EQ(h.nFromTask, 41);
    h.nFromGui = 42;
    InterlockedStore(&h.lToTask, 1);
    // An unknown id, nullopt, counts as a failure just like a timeout.
    EXPECT_TRUE(pool.WaitTask(task, 10000).value_or(false));
    EXPECT_EQ(h.nSeenByTask, 42);
    pool.CloseGroup(group);
  }
}

void RecordMask(void* context) {
  sigset_t* mask = static_cast<sigset_t*>(context);
  // With a null set the mask is only read, not changed, and SIG_BLOCK has no effect.
  pthread_sigmask(SIG_BLOCK, nullptr, mask);
}

TEST(Pool, WorkersLeaveTheProcessSignalsToTheGuiThread) {
  ThreadPool pool(2);
  sigset_t mask;
  sigemptyset(&mask);
  const ThreadPool::Id group = pool.NewGroup();
  // With two threads the task runs on a worker and not on this waiting thread, so the mask
  // recorded is a worker's.
  pool.WaitTask(pool.Submit(group, RecordMask, &mask), 10000);
  for (int sig : {SIGINT, SIGTERM, SIGWINCH, SIGHUP, SIGCHLD}) EXPECT_TRUE(sigismember(&mask, sig)) << sig;
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGWINCH)) << "the creating thread's mask is restored";
  pool.CloseGroup(group);
}

TEST(Pool, TheThreadCountFollowsTheCpusAndTheSetting) {
  const char* saved = getenv("CE_POOL_THREADS");
  unsetenv("CE_POOL_THREADS");
  cpu_set_t all;
  // Pid 0 means the calling thread. Its mask is narrowed below and must be put back, or later
  // tests and the threads they create would keep to one CPU.
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const unsigned cpus = static_cast<unsigned>(CPU_COUNT(&all));
  EXPECT_EQ(ce::kernel::PoolThreadsWanted(), std::min(cpus, 64u));
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first CPU this thread may use; CPU 0 need not be among them, and a mask with no
  // permitted CPU is refused.
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(ce::kernel::PoolThreadsWanted(), 1u) << "one thread on one CPU";
  sched_setaffinity(0, sizeof all, &all);

  struct Setting {
    const char* value;
    unsigned threads;
  };
  // Whole numbers from 1 to 64 are taken as they are, even above the CPU count; the rest fall back
  // to the CPUs, at most 64. With 16 CPUs, "9" gives 9 and "64" gives 64, but "65", "0" and "2x"
  // give 16.
  for (const Setting& s :
       {Setting{"1", 1}, Setting{"3", 3}, Setting{"8", 8}, Setting{"9", 9}, Setting{"64", 64},
        Setting{"65", std::min(cpus, 64u)}, Setting{"0", std::min(cpus, 64u)},
        Setting{"2x", std::min(cpus, 64u)}, Setting{"", std::min(cpus, 64u)}}) {
    setenv("CE_POOL_THREADS", s.value, 1);
    EXPECT_EQ(ce::kernel::PoolThreadsWanted(), s.threads) << '"' << s.value << '"';
  }
  if (saved) {
    setenv("CE_POOL_THREADS", saved, 1);
  } else {
    unsetenv("CE_POOL_THREADS");
  }
}

}  // namespace
