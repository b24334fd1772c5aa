// The process's one pool of worker threads, as the program sees it: plain
// functions over task and group handles, and the interlocked operations
// that share a counter or a flag between a task and the GUI thread.
//
// The pool has GetPoolThreadCount() threads: as many as the machine gives
// this process (its CPU affinity), at most 64, made once on first use and
// kept until the process ends. CE_POOL_THREADS=N (1 to 64) sets the number.
// A user that wants fewer tasks at once than that (a walk that shares one
// file, a few writers) limits itself: the pool does not.
//
// Contract:
// - A task is a function and its context: SubmitTask(group, proc, context)
//   queues proc(context) on the group and returns its handle at once. Tasks
//   start in the order they were submitted, several at a time; they may end
//   in any order. A task never touches a window or calls SendMessageW: only
//   the GUI thread does. A task never waits on the pool.
// - Everything a task wrote before it ended is visible to the thread that
//   learns it ended (IsTaskDone or a wait that answered WAIT_OBJECT_0 or a
//   handle). While it runs, share state with it only through the
//   Interlocked functions below (a progress count, a cancel flag, a state).
// - IsTaskDone never blocks and never runs anything. WaitForTask,
//   WaitForTaskGroup and GetNextDoneTask wait up to their time-out in ms
//   (0 = just look, INFINITE = until done).
// - With one thread (a one-core machine) the pool makes no worker: a task
//   runs on the thread that waits for it, inside WaitForTask (that task),
//   GetNextDoneTask (the group's oldest queued task) or WaitForTaskGroup
//   (every queued task of the group), to its end whatever the time-out, and
//   the call then answers as if it had been done already. So a caller that
//   polls with a time-out still moves its work on, a task at a time; keep
//   each task to a step's length (about 100 ms) and the GUI stays live
//   either way. The exception is a group made by CreateWaitingTaskGroup,
//   whose tasks mostly wait (a sync of a disk): with one thread they run
//   on one thread of their own, made when the first is queued, so that the
//   CPU is not left idle while one waits; with more they are served as
//   any other.
// - A task ends either by running to its end or by being dropped:
//   CancelTaskGroup drops every task of the group that has not started (it
//   never runs, and counts as ended) and leaves the running ones to end;
//   tell those to stop early through a flag in their context. Whether a
//   task ran is for the task to record in its context.
// - Handles stay valid until CloseTaskGroup(group), which drops the group's
//   queued tasks, waits for its running ones and frees the group and all of
//   its task handles; CloseTask frees one ended task's handle early (a long
//   extraction need not keep one per entry). A running task's handle is
//   not freed: CloseTask answers FALSE. A call with a freed or null handle
//   fails (FALSE, NULL, WAIT_FAILED) and sets ERROR_INVALID_HANDLE.
#pragma once

#include "platform/types.h"

struct HtaskTag;
struct HtaskgroupTag;
typedef Handle<HtaskTag> HTASK;
typedef Handle<HtaskgroupTag> HTASKGROUP;

typedef void (*TASKPROC)(void* context);

#ifndef WAIT_OBJECT_0
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259L
#endif

// The number of threads that run tasks, from 1 to 64; makes the pool.
UINT GetPoolThreadCount();

// A new, empty group of tasks.
HTASKGROUP CreateTaskGroup();
// A new, empty group of tasks that mostly wait, not compute (see above).
HTASKGROUP CreateWaitingTaskGroup();
// Queues proc(context) on `group`; NULL when the group is not open or has
// been cancelled.
HTASK SubmitTask(HTASKGROUP group, TASKPROC proc, void* context);
// TRUE once the task has ended (ran or was dropped).
BOOL IsTaskDone(HTASK task);
// WAIT_OBJECT_0 once the task has ended, WAIT_TIMEOUT after `milliseconds`.
DWORD WaitForTask(HTASK task, DWORD milliseconds);
// WAIT_OBJECT_0 once every task submitted to the group has ended.
DWORD WaitForTaskGroup(HTASKGROUP group, DWORD milliseconds);
// A task of the group that has ended and was not handed out before, in the
// order they ended; NULL when none ended within `milliseconds` (or none is
// left to end: then GetLastError() is ERROR_NO_MORE_ITEMS, else
// ERROR_TIMEOUT).
HTASK GetNextDoneTask(HTASKGROUP group, DWORD milliseconds);
// Drops the group's tasks that have not started and refuses new ones;
// answers how many were dropped.
UINT CancelTaskGroup(HTASKGROUP group);
// Frees an ended task's handle.
BOOL CloseTask(HTASK task);
// Drops the queued tasks, waits for the running ones, frees everything.
BOOL CloseTaskGroup(HTASKGROUP group);

// Atomic operations on a LONG that a task and the GUI thread share. A LONG
// that one thread writes while another reads it goes through these and
// nothing else: no plain read or write of it, and no compare-and-exchange
// to read it. Each is sequentially consistent: what a thread wrote before
// a store or a change is seen by a thread whose load (or change) finds
// that value or a later one, and all of them fall in one order that every
// thread sees. Load answers the value, Store sets it; Increment and
// Decrement answer the new value; Exchange, ExchangeAdd and
// CompareExchange the old one.
LONG InterlockedLoad(const LONG* target);
void InterlockedStore(LONG* target, LONG value);
LONG InterlockedIncrement(LONG* target);
LONG InterlockedDecrement(LONG* target);
LONG InterlockedExchange(LONG* target, LONG value);
LONG InterlockedExchangeAdd(LONG* target, LONG value);
LONG InterlockedCompareExchange(LONG* target, LONG exchange, LONG comparand);
