// The task functions of pool.h over the process's pool, and the
// interlocked operations.
#include "platform/kernel/pool.h"

#include <atomic>
#include <cstdint>

#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_pool.h"

using ce::kernel::ProcessPool;
using ce::kernel::ThreadPool;

namespace {

// Records the bad-handle error and hands back the caller's own failure value, so a function can
// fail in one return statement. T follows the argument, which is why callers pass a value of their
// return type, such as HTASK() or 0u.
template <class T>
T Failed(T value) {
  SetLastError(ERROR_INVALID_HANDLE);
  return value;
}

// An empty optional means the handle was not known, which differs from false, a task or group
// still unfinished when the time ran out. Only the empty case touches the last error.
DWORD WaitAnswer(std::optional<bool> ended) {
  if (!ended) return Failed(WAIT_FAILED);
  return *ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

std::atomic_ref<LONG> Atomic(LONG* target) {
  return std::atomic_ref<LONG>(*target);
}

static_assert(std::atomic_ref<LONG>::is_always_lock_free, "a shared LONG is never guarded by a lock");

}  // namespace

UINT GetPoolThreadCount() {
  return ProcessPool().threads();
}

HTASKGROUP CreateTaskGroup() {
  return HTASKGROUP(ProcessPool().NewGroup());
}

HTASKGROUP CreateWaitingTaskGroup() {
  return HTASKGROUP(ProcessPool().NewGroup(true));
}

HTASK SubmitTask(HTASKGROUP group, TASKPROC proc, void* context) {
  const ThreadPool::Id id = ProcessPool().Submit(group.value(), proc, context);
  // An id of 0 is a refusal. A null proc is reported as the bad parameter even when the group is
  // bad too.
  if (id == 0) SetLastError(proc ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
  return HTASK(id);
}

BOOL IsTaskDone(HTASK task) {
  const std::optional<bool> ended = ProcessPool().IsDone(task.value());
  // FALSE also answers a task that has not ended; the last error is set only for a bad handle.
  if (!ended) return Failed(FALSE);
  return *ended ? TRUE : FALSE;
}

DWORD WaitForTask(HTASK task, DWORD milliseconds) {
  return WaitAnswer(ProcessPool().WaitTask(task.value(), milliseconds));
}

DWORD WaitForTaskGroup(HTASKGROUP group, DWORD milliseconds) {
  return WaitAnswer(ProcessPool().WaitGroup(group.value(), milliseconds));
}

HTASK GetNextDoneTask(HTASKGROUP group, DWORD milliseconds) {
  ThreadPool::Id task = 0;
  switch (ProcessPool().NextDone(group.value(), milliseconds, &task)) {
    case ThreadPool::Next::kTask:
      return HTASK(task);
    case ThreadPool::Next::kTimeout:
      SetLastError(ERROR_TIMEOUT);
      return nullptr;
    case ThreadPool::Next::kNoneLeft:
      SetLastError(ERROR_NO_MORE_ITEMS);
      return nullptr;
    case ThreadPool::Next::kBadGroup:
      // Leaves the switch for the shared bad-handle return below.
      break;
  }
  return Failed(HTASK());
}

UINT CancelTaskGroup(HTASKGROUP group) {
  const std::optional<unsigned> dropped = ProcessPool().Cancel(group.value());
  // A 0 may also mean that nothing was queued; only a bad group sets the last error.
  if (!dropped) return Failed(0u);
  return *dropped;
}

BOOL CloseTask(HTASK task) {
  if (!ProcessPool().CloseTask(task.value())) return Failed(FALSE);
  return TRUE;
}

BOOL CloseTaskGroup(HTASKGROUP group) {
  if (!ProcessPool().CloseGroup(group.value())) return Failed(FALSE);
  return TRUE;
}

LONG InterlockedLoad(const LONG* target) {
  // atomic_ref needs a non-const object; a load never writes through it.
  return Atomic(const_cast<LONG*>(target)).load();
}

void InterlockedStore(LONG* target, LONG value) {
  Atomic(target).store(value);
}

// The atomic add wraps at the ends of a LONG; so does the answer, worked
// out unsigned (a signed overflow is undefined).
LONG InterlockedIncrement(LONG* target) {
  return static_cast<LONG>(static_cast<std::uint32_t>(Atomic(target).fetch_add(1)) + 1u);
}

LONG InterlockedDecrement(LONG* target) {
  // fetch_sub gives the old value, so the 1 is taken off again for the answer: an old 0 becomes
  // 4294967295 unsigned, then -1.
  return static_cast<LONG>(static_cast<std::uint32_t>(Atomic(target).fetch_sub(1)) - 1u);
}

LONG InterlockedExchange(LONG* target, LONG value) {
  return Atomic(target).exchange(value);
}

LONG InterlockedExchangeAdd(LONG* target, LONG value) {
  return Atomic(target).fetch_add(value);
}

LONG InterlockedCompareExchange(LONG* target, LONG exchange, LONG comparand) {
  // On a mismatch this writes the value found into comparand; on a match comparand already equals
  // it, so returning comparand gives the old value either way. With 5 in the target, comparand 3
  // and exchange 9 leave 5 and answer 5; comparand 5 stores 9 and also answers 5. The weak form
  // could fail on a match and wrongly look like a success.
  Atomic(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}
