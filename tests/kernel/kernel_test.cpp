// The kernel's device-wide objects with real processes: named mutexes
// (simultaneous creators, killed holders), the window table and the
// channel (activation, WM_COPYDATA, bursts, senders that are not what they
// claim); and, in a process of their own, mutex names, the
// module path and handles.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/ce.h"
#include "platform/kernel/device.h"
#include "platform/kernel/fault.h"
#include "tests/kernel/support.h"

namespace {

using vl::test::Process;
using vl::test::RunIsolated;
using vl::test::Start;
using vl::test::TempDir;

// Runs each scenario against a temporary home folder that stands for one device: processes started
// with the same home meet, those with another do not. The cross-process tests start the helper
// program, read what it prints line by line and steer it through its input. A line read is also
// the synchronisation point, since the helper prints only after the step it reports. The tests
// that call the API directly run it in a child through RunIsolated, apart from the memory test at
// the end, which runs in the test process itself.
const std::filesystem::path kHelper = KERNEL_HELPER;

Process Helper(const std::filesystem::path& home, const std::vector<std::string>& args) {
  return Start(kHelper, args, home);
}

// Looks from a fresh process, so the answer comes from what the device shares and not from the
// caller's own state. A title of "-" is passed on as a null title. The helper ends with 0 for
// "none" too, so the exit code checks only that it ran, and callers must compare the line.
std::string FindFrom(const std::filesystem::path& home, const std::string& cls, const std::string& title) {
  Process finder = Helper(home, {"find", cls, title});
  std::string line = finder.ReadLine();
  EXPECT_EQ(finder.Wait(), 0);
  return line;
}

// The helper sets bit 0 of the handle before it asks, while the callers expect the owner to report
// the handle without it: 1048578 goes out as 1048579 and comes back as "activated 1048578".
std::string ActivateFrom(const std::filesystem::path& home, const std::string& hwnd) {
  Process p = Helper(home, {"activate", hwnd});
  std::string line = p.ReadLine();
  EXPECT_EQ(p.Wait(), 0);
  return line;
}

// "hwnd 1048578" -> "1048578"
std::string HandleOf(const std::string& line) {
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(line.rfind("hwnd ", 0), 0u) << line;
  // A line with nothing after the five characters of "hwnd " gives "", on which a caller's
  // std::stoul would throw.
  return line.size() > 5 ? line.substr(5) : "";
}

// --- Named mutexes -------------------------------------------------------

TEST(NamedMutex, OfSimultaneousCreatorsExactlyOneGetsANewObject) {
  constexpr int kProcesses = 8;
  for (int round = 0; round < 5; ++round) {
    TempDir home;
    // The start lies 400 ms ahead so that the creators can all be up and asleep before it, then
    // wake together. One that comes up later does not wait at all, as its absolute sleep is
    // already over.
    const auto start = std::chrono::system_clock::now() + std::chrono::milliseconds(400);
    // Nanoseconds since the epoch, which the helper splits into seconds and a remainder for
    // clock_nanosleep on CLOCK_REALTIME.
    const std::string at = std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    std::vector<Process> creators;
    for (int i = 0; i < kProcesses; ++i) creators.push_back(Helper(home.path(), {"mutex", "Vandrelisk", at}));
    int fresh = 0, existing = 0;
    // Every answer is read before any input is closed. A creator holds its handle until its input
    // ends, so the name cannot vanish halfway and let a second process report "new".
    for (Process& p : creators) {
      std::string line = p.ReadLine();
      fresh += line == "new";
      existing += line == "exists";
    }
    EXPECT_EQ(fresh, 1) << "round " << round;
    EXPECT_EQ(existing, kProcesses - 1) << "round " << round;
    for (Process& p : creators) {
      p.CloseInput();
      EXPECT_EQ(p.Wait(), 0);
    }
  }
}

TEST(NamedMutex, NameLivesWhileAnyHandleIsOpenAndGoesWithTheLast) {
  TempDir home;
  Process first = Helper(home.path(), {"mutex", "Vandrelisk"});
  ASSERT_EQ(first.ReadLine(), "new");
  Process second = Helper(home.path(), {"mutex", "Vandrelisk"});
  // From here two processes hold the name, and the rest of the test takes them away one at a time.
  ASSERT_EQ(second.ReadLine(), "exists");

  first.CloseInput();  // closes its handle and ends
  EXPECT_EQ(first.Wait(), 0);
  Process third = Helper(home.path(), {"mutex", "Vandrelisk"});
  EXPECT_EQ(third.ReadLine(), "exists") << "the second process still holds the name";
  // The third process became a holder as well, so it has to be gone before the last check can mean
  // anything.
  third.CloseInput();
  third.Wait();

  second.CloseInput();
  // Waiting for the exit makes sure the handle is closed; without it the fourth process could
  // start early and still see "exists".
  second.Wait();
  Process fourth = Helper(home.path(), {"mutex", "Vandrelisk"});
  EXPECT_EQ(fourth.ReadLine(), "new");
}

TEST(NamedMutex, AHolderKilledWithSigkillLeavesNoName) {
  TempDir home;
  Process holder = Helper(home.path(), {"mutex", "Vandrelisk"});
  ASSERT_EQ(holder.ReadLine(), "new");
  Process other = Helper(home.path(), {"mutex", "Vandrelisk"});
  ASSERT_EQ(other.ReadLine(), "exists");

  holder.Signal(SIGKILL);
  // Wait reports a death by signal as 128 plus its number, here 128 + 9 = 137. SIGKILL cannot be
  // caught, so the helper never reaches its CloseHandle and the name has to go without it.
  EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
  Process check = Helper(home.path(), {"mutex", "Vandrelisk"});
  EXPECT_EQ(check.ReadLine(), "exists") << "the other holder is alive";
  check.CloseInput();
  // Once this process has ended, `other` is the only holder left.
  check.Wait();

  other.Signal(SIGKILL);
  other.Wait();
  Process after = Helper(home.path(), {"mutex", "Vandrelisk"});
  EXPECT_EQ(after.ReadLine(), "new") << "both holders were killed";
}

TEST(NamedMutex, DevicesWithDifferentHomesDoNotMeet) {
  TempDir one, two;
  Process a = Helper(one.path(), {"mutex", "Vandrelisk"});
  ASSERT_EQ(a.ReadLine(), "new");
  // The first process still holds its handle here, so "new" can only come from the homes being
  // separate.
  Process b = Helper(two.path(), {"mutex", "Vandrelisk"});
  EXPECT_EQ(b.ReadLine(), "new");
}

TEST(NamedMutex, NamesAreCaseSensitiveAndNeverLeaveTheDevice) {
  TempDir home;
  RunIsolated(home.path(), [&] {
    struct Case {
      const char16_t* name;
      DWORD error;
    };
    // Each of these is its own name, and none may make a file outside
    // the device's mutex folder.
    const Case cases[] = {
        {u"Vandrelisk", ERROR_SUCCESS},    {u"vandrelisk", ERROR_SUCCESS},
        {u"../../outside", ERROR_SUCCESS}, {u"a/b", ERROR_SUCCESS},
        {u"a%002Fb", ERROR_SUCCESS},       {u"..", ERROR_SUCCESS},
        {u"\u00e9t\u00e9", ERROR_SUCCESS}, {u"Vandrelisk", ERROR_ALREADY_EXISTS},
        {u"a/b", ERROR_ALREADY_EXISTS},
    };
    // The handles stay open through the loop, so the order of the rows matters: the second
    // "Vandrelisk" and the second "a/b" meet the objects made by the first ones. "a%002Fb" comes
    // after "a/b" and must still be new, so a name that already looks escaped may not fall
    // together with one that needs escaping.
    for (const Case& c : cases) {
      HANDLE h = CreateMutexW(nullptr, FALSE, c.name);
      ASSERT_TRUE(h);
      EXPECT_EQ(GetLastError(), c.error) << std::filesystem::path(std::u16string(c.name)).string();
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      const std::string path = entry.path().lexically_normal().string();
      EXPECT_EQ(path.rfind(home.path().string(), 0), 0u) << path;
    }
    // Taken as a path from a folder directly under the home, "../../outside" would end up here,
    // beside the home.
    EXPECT_FALSE(std::filesystem::exists(home.path().parent_path() / "outside"));
  });
}

TEST(NamedMutex, LongNamesUpToMaxPathWork) {
  TempDir home;
  RunIsolated(home.path(), [] {
    // 260 units that each need escaping: far longer than a file name.
    std::u16string longest(MAX_PATH, u'\u00e9');
    HANDLE a = CreateMutexW(nullptr, FALSE, longest.c_str());
    ASSERT_TRUE(a);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    std::u16string other = longest;
    // The first 259 units stay equal, so a name cut short anywhere before its end would be taken
    // for the first one.
    other.back() = u'x';
    ASSERT_TRUE(CreateMutexW(nullptr, FALSE, other.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "names differing in the last unit are distinct";
    ASSERT_TRUE(CreateMutexW(nullptr, FALSE, longest.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    // One unit more than the longest name accepted above: 261 against 260.
    std::u16string tooLong(MAX_PATH + 1, u'a');
    EXPECT_FALSE(CreateMutexW(nullptr, FALSE, tooLong.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  });
}

TEST(NamedMutex, ClosingTheLastHandleInAProcessFreesTheName) {
  TempDir home;
  RunIsolated(home.path(), [] {
    HANDLE a = CreateMutexW(nullptr, FALSE, u"Vandrelisk");
    HANDLE b = CreateMutexW(nullptr, FALSE, u"Vandrelisk");
    ASSERT_TRUE(a && b);
    // The error is that of the second creation, which succeeds and still reports that the name was
    // there.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(a, b);
    EXPECT_TRUE(CloseHandle(a));
    HANDLE c = CreateMutexW(nullptr, FALSE, u"Vandrelisk");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "b is still open";
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_TRUE(CloseHandle(c));
    HANDLE d = CreateMutexW(nullptr, FALSE, u"Vandrelisk");
    ASSERT_TRUE(d);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The value of `a` was closed earlier and must not have been given to `d`, or this call would
    // close a live handle and succeed.
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  });
}

TEST(NamedMutex, InjectedFailureReturnsNull) {
  TempDir home;
  RunIsolated(home.path(), [] {
    ce::kernel::SetFailures("CreateMutexW");
    // Cleared first, so that a nonzero error afterwards must come from the failed call.
    SetLastError(0);
    EXPECT_FALSE(CreateMutexW(nullptr, FALSE, u"Vandrelisk"));
    EXPECT_NE(GetLastError(), 0u);
  });
}

// --- Windows across processes --------------------------------------------

TEST(DeviceWindows, AWindowOfAnotherProcessIsFoundByExactClassAndTitle) {
  TempDir home;
  Process owner = Helper(home.path(), {"window", "Vandrelisk", "Vandrelisk 1.0"});
  const std::string hwnd = HandleOf(owner.ReadLine());

  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "Vandrelisk 1.0"), hwnd);
  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "-"), hwnd) << "a null title matches any";
  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "Vandrelisk 2.0"), "none");
  // Only the case of the class differs, which is enough to miss.
  EXPECT_EQ(FindFrom(home.path(), "vandrelisk", "Vandrelisk 1.0"), "none");
  EXPECT_EQ(FindFrom(home.path(), "Other", "Vandrelisk 1.0"), "none");

  owner.Write("title Renamed\n");
  // The helper says "ok" after publishing the new title, so the searches that follow cannot run
  // ahead of the change.
  ASSERT_EQ(owner.ReadLine(), "ok");
  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "Vandrelisk 1.0"), "none");
  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "Renamed"), hwnd);

  owner.Write("unpublish\n");
  ASSERT_EQ(owner.ReadLine(), "ok");
  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "-"), "none");
}

TEST(DeviceWindows, AnActivationRequestReachesTheOwner) {
  TempDir home;
  Process owner = Helper(home.path(), {"window", "Vandrelisk", "Vandrelisk 1.0"});
  const std::string hwnd = HandleOf(owner.ReadLine());
  const std::string found = FindFrom(home.path(), "Vandrelisk", "Vandrelisk 1.0");
  ASSERT_EQ(found, hwnd);

  EXPECT_EQ(ActivateFrom(home.path(), found), "sent");
  EXPECT_EQ(owner.ReadLine(), "activated " + hwnd);
  // A second request for the same window shows that the first did not use anything up.
  EXPECT_EQ(ActivateFrom(home.path(), found), "sent");
  EXPECT_EQ(owner.ReadLine(), "activated " + hwnd);

  // A handle of the same process that was never published.
  const std::string unknown = std::to_string(std::stoul(hwnd) + 2);
  // Adding 2 keeps the slot and leaves bit 0 clear: 1048578 becomes 1048580, and both give slot 1
  // when shifted right by 20. The refusal therefore concerns the window and not the process.
  EXPECT_EQ(ActivateFrom(home.path(), unknown), "refused");
}

TEST(DeviceWindows, EveryRequestOfABurstIsDeliveredAndAnswered) {
  // More than a datagram queue holds (net.unix.max_dgram_qlen is often 10).
  constexpr int kSenders = 32;
  TempDir home;
  Process owner = Helper(home.path(), {"window", "Vandrelisk", "Vandrelisk 1.0"});
  const std::string hwnd = HandleOf(owner.ReadLine());
  // Odd senders activate and even ones copy data, 16 of each. None is read before all are started,
  // so their requests can pile up at the owner.
  std::vector<Process> senders;
  for (int i = 0; i < kSenders; ++i)
    senders.push_back(Helper(home.path(), i % 2 ? std::vector<std::string>{"activate", hwnd}
                                                : std::vector<std::string>{"copydata", hwnd, "7", "burst"}));
  // The requests arrive in no fixed order, so the owner's lines are counted by kind and not
  // compared one by one.
  int activated = 0, copied = 0;
  for (int i = 0; i < kSenders; ++i) {
    const std::string line = owner.ReadLine();
    activated += line == "activated " + hwnd;
    copied += line == "copydata " + hwnd + " 7 burst";
  }
  EXPECT_EQ(activated, kSenders / 2);
  EXPECT_EQ(copied, kSenders / 2);
  for (int i = 0; i < kSenders; ++i) {
    // The owner answers WM_COPYDATA with the number of bytes it got, and "burst" has 5.
    EXPECT_EQ(senders[i].ReadLine(), i % 2 ? "sent" : "answer 5") << "sender " << i;
    EXPECT_EQ(senders[i].Wait(), 0);
  }
}

TEST(DeviceWindows, CopyDataReachesTheOwnerOnlyFromAProcessThatHoldsItsSlot) {
  TempDir home;
  Process owner = Helper(home.path(), {"window", "Vandrelisk", "Vandrelisk 1.0"});
  const std::string hwnd = HandleOf(owner.ReadLine());

  Process sender = Helper(home.path(), {"copydata", hwnd, "41000", "/tmp/a.zip"});
  EXPECT_EQ(owner.ReadLine(), "copydata " + hwnd + " 41000 /tmp/a.zip");
  // The length of "/tmp/a.zip", 10 bytes, sent back by the owner as its answer.
  EXPECT_EQ(sender.ReadLine(), "answer 10");
  EXPECT_EQ(sender.Wait(), 0);

  // A forked child shares its parent's slot without owning it.
  Process impostor = Helper(home.path(), {"forked-copydata", hwnd, "41000", "/tmp/b.zip"});
  EXPECT_EQ(impostor.ReadLine(), "refused");
  // The parent ends with 0 whatever its child was told, so the refusal shows only in the line read
  // before.
  EXPECT_EQ(impostor.Wait(), 0);

  // Bytes that are no request, straight on the owner's socket.
  const UINT slot = (static_cast<UINT>(std::stoul(hwnd)) >> 20) & 0x3FF;
  // The slot is the ten bits from bit 20 up, so the handle 1048578 leads to proc/1.sock under the
  // home.
  const std::filesystem::path socketPath = home.path() / "proc" / (std::to_string(slot) + ".sock");
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy below also writes the terminating null.
  ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Bounds the recv below: an owner that neither answers nor closes makes it fail with -1 after 20
  // seconds instead of hanging the test.
  timeval patience{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const char junk[] = "not a request at all, but long enough to be read as one";
  // MSG_NOSIGNAL turns a connection already closed by the owner into an error instead of a SIGPIPE
  // that would kill the test.
  ASSERT_GT(send(fd, junk, sizeof junk, MSG_NOSIGNAL), 0);
  char answer[16];
  EXPECT_EQ(recv(fd, answer, sizeof answer, 0), 0) << "closed without an answer";
  close(fd);

  // The owner still serves the device.
  EXPECT_EQ(ActivateFrom(home.path(), hwnd), "sent");
  // Being the owner's next line, this also shows that neither the forked child's message nor the
  // junk was handed to it as a request, since each would have printed a line first.
  EXPECT_EQ(owner.ReadLine(), "activated " + hwnd);
}

TEST(DeviceWindows, WindowsOfKilledProcessesAreNeverFound) {
  TempDir home;
  Process owner = Helper(home.path(), {"window", "Vandrelisk", "Vandrelisk 1.0"});
  const std::string hwnd = HandleOf(owner.ReadLine());
  Process survivor = Helper(home.path(), {"window", "Other", "Other 1.0"});
  const std::string other = HandleOf(survivor.ReadLine());

  owner.Signal(SIGKILL);
  // The process has to be gone before the searches, or they could still find its window.
  EXPECT_EQ(owner.Wait(), 128 + SIGKILL);
  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "Vandrelisk 1.0"), "none");
  EXPECT_EQ(ActivateFrom(home.path(), hwnd), "refused");
  EXPECT_EQ(FindFrom(home.path(), "Other", "Other 1.0"), other);

  // A new process may take the dead one's slot; the old window stays gone.
  Process next = Helper(home.path(), {"window", "Next", "Next 1.0"});
  // Called for the wait and the check of the prefix; the window is published by the time its line
  // arrives.
  HandleOf(next.ReadLine());
  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "-"), "none");
  EXPECT_NE(FindFrom(home.path(), "Next", "Next 1.0"), "none");
}

TEST(DeviceWindows, WindowsOfAnEndedProcessAreNotFound) {
  TempDir home;
  Process owner = Helper(home.path(), {"window", "Vandrelisk", "Vandrelisk 1.0"});
  HandleOf(owner.ReadLine());
  owner.CloseInput();
  // The helper leaves its loop at the end of input without unpublishing, so the window has to
  // disappear with the process.
  EXPECT_EQ(owner.Wait(), 0);
  EXPECT_EQ(FindFrom(home.path(), "Vandrelisk", "-"), "none");
}

TEST(DeviceWindows, LiveProcessesHoldDistinctSlots) {
  TempDir home;
  std::vector<Process> owners;
  std::vector<UINT> slots;
  for (int i = 0; i < 4; ++i) {
    // Keeping the processes in the vector keeps them running, so their slots are all in use at
    // once when they are compared.
    owners.push_back(Helper(home.path(), {"window", "C" + std::to_string(i), "T"}));
    slots.push_back((static_cast<UINT>(std::stoul(HandleOf(owners.back().ReadLine()))) >> 20) & 0x3FF);
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    EXPECT_GE(slots[i], 1u);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(slots[i], slots[j]);
  }
}

TEST(DeviceWindows, WorkUnderAHomeWithAVeryLongPath) {
  TempDir base;
  // Longer than a Unix socket address can hold.
  std::filesystem::path home = base.path();
  // Six names of 30 characters with their separators add 186 characters to the base path, while
  // sun_path holds 108 bytes on Linux.
  for (int i = 0; i < 6; ++i) home /= std::string(30, static_cast<char>('a' + i));
  std::filesystem::create_directories(home);
  Process owner = Helper(home, {"window", "Vandrelisk", "Vandrelisk 1.0"});
  const std::string hwnd = HandleOf(owner.ReadLine());
  EXPECT_EQ(FindFrom(home, "Vandrelisk", "Vandrelisk 1.0"), hwnd);
  EXPECT_EQ(ActivateFrom(home, hwnd), "sent");
  EXPECT_EQ(owner.ReadLine(), "activated " + hwnd);
}

// --- Module path ---------------------------------------------------------

TEST(ModuleFileName, IsTheExecutablesFullPathInUtf16) {
  TempDir home;
  RunIsolated(home.path(), [] {
    char exe[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string expected(exe, static_cast<size_t>(n));

    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    // A length equal to the buffer's size would mean a cut path, as the small buffer below shows.
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    EXPECT_EQ(path[length], 0);
    char narrow[MAX_PATH * 4];
    wcstombs(narrow, path, sizeof narrow);
    EXPECT_EQ(narrow, expected);

    // Too small: cut, terminated, the buffer's size back, and the error.
    WCHAR small[5];
    // Filled with a visible character so that the null checked at index 4 must have been written
    // by the call.
    for (WCHAR& c : small) c = u'#';
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[4], 0);
    // Five units hold the first four of the path and the terminator.
    EXPECT_EQ(std::u16string(small), std::u16string(path, 4));

    ce::kernel::SetFailures("GetModuleFileNameW");
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    // The buffer still held the full path from the first call, so the failing call itself must
    // have emptied it.
    EXPECT_EQ(path[0], 0);
  });
}

// A block of any size, of zeros, writable to its last byte, and let go
// whole; what the kernel refuses, it says.
TEST(VirtualMemory, ABlockIsZerosToItsLastByteAndGoesWhole) {
  // One byte, one less and one more than a 4096-byte page, and 256 MiB. For the size of 1 the
  // first and last byte are the same, which the checks and writes allow for.
  for (DWORD size : {DWORD(1), DWORD(4095), DWORD(4097), DWORD(256u << 20)}) {
    SCOPED_TRACE(size);
    auto* p =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size - 1], 0);
    p[0] = 1;
    p[size - 1] = 2;
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  }
  int dummy = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Asking for a particular address is refused, and so on the next line is reserving without
  // committing.
  EXPECT_EQ(VirtualAlloc(&dummy, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_FALSE(VirtualFree(nullptr, 0, MEM_RELEASE));
  ce::kernel::SetFailures("VirtualAlloc");
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  // Nothing here runs in RunIsolated, so a failure left set would reach later tests in the same
  // process.
  ce::kernel::SetFailures("");
}

}  // namespace
