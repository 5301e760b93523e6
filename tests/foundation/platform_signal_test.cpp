// Signals in the platform layer: a caught signal wakes a wait and reaches the
// routine once, writes that signals interrupt complete whole, and an end at
// once (no routine, or a second signal while the routine runs) removes the
// registered temporary file and kills the groups of the children still running.
#include "foundation/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/program_folder.h"

namespace {

std::atomic<int> signal_routine_calls{0};
std::atomic<int> signal_routine_number{0};

void record_signal(int number) {
    signal_routine_calls++;
    signal_routine_number = number;
}

class PlatformSignals : public testing::Test {
  protected:
    void SetUp() override {
        signal_routine_calls = 0;
        platform_catch_signals(true, record_signal);
    }
    void TearDown() override {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
    }
};

TEST_F(PlatformSignals, ASignalWakesAWaitWithoutEndAndCallsTheRoutineOnce) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pthread_t waiter = pthread_self();
    std::thread sender([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(waiter, SIGTERM);
    });
    EXPECT_EQ(platform_wait_input(&fds[0], 1, -1), -1);
    sender.join();
    EXPECT_EQ(signal_routine_calls, 1);
    EXPECT_EQ(signal_routine_number, SIGTERM);
    // Once the routine has run, waits wait again as before.
    platform_signal_check();
    EXPECT_EQ(platform_wait_input(&fds[0], 1, 20), -1);
    EXPECT_EQ(signal_routine_calls, 1);
    close(fds[0]);
    close(fds[1]);
}

// A storm of signals at the writing thread while a slow reader drains a pipe:
// every byte arrives, in order, on a blocking and on a non-blocking descriptor.
TEST_F(PlatformSignals, WritesInterruptedBySignalsCompleteWhole) {
    for (bool non_blocking : {false, true}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        if (non_blocking) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        std::string data;
        for (int i = 0; data.size() < (1u << 20); i++) data += "line " + std::to_string(i) + "\n";
        std::string received;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            char buffer[1000];
            ssize_t count;
            while ((count = read(fds[0], buffer, sizeof buffer)) > 0) {
                received.append(buffer, size_t(count));
                if (received.size() % 50 < 10)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        pthread_t writer = pthread_self();
        std::thread storm([&] {
            while (!done) {
                pthread_kill(writer, SIGINT);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        EXPECT_TRUE(platform_write(fds[1], data.data(), int(data.size()), -1));
        done = true;
        storm.join();
        close(fds[1]);
        reader.join();
        close(fds[0]);
        EXPECT_TRUE(received == data) << (non_blocking ? "non-blocking: " : "blocking: ")
                                      << received.size() << " of " << data.size() << " bytes";
    }
    // The storm is one pending signal, for the routine at the next check.
    platform_signal_check();
    EXPECT_EQ(signal_routine_calls, 1);
    EXPECT_EQ(signal_routine_number, SIGINT);
}

// Without a routine (the book tools) a signal ends the process at once with
// 128 + its number, removing the temporary file; SIGINT ignored stays so.
TEST(PlatformSignalEnd, EndsAtOnceAndRemovesTheTemporaryFile) {
    std::string temp =
        std::string(testing::TempDir()) + "quendrix_signal_" + std::to_string(getpid()) + ".tmp0";
    struct Case {
        bool interrupt;
        int number;
        int status;
    } cases[] = {{true, SIGTERM, 143}, {true, SIGINT, 130}, {false, SIGTERM, 143}};
    for (const Case& c : cases) {
        test_write_file(temp, "half a book");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform_catch_signals(c.interrupt, nullptr);
            platform_temp_file(temp.c_str());
            if (!c.interrupt) raise(SIGINT); // ignored
            raise(c.number);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.number;
        EXPECT_FALSE(std::filesystem::exists(temp)) << c.number;
    }
    // A forgotten file stays.
    test_write_file(temp, "a book");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform_catch_signals(true, nullptr);
        platform_temp_file(temp.c_str());
        platform_temp_file(nullptr);
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(std::filesystem::exists(temp));
    std::filesystem::remove(temp);
}

// A routine that gets a second signal of the same kind while it runs, as a
// user who presses Ctrl-C again while the program quits.
void signal_again(int number) {
    raise(number);
    _exit(0); // not reached: the second signal ends the program at once
}

bool process_running(int pid) {
    std::string stat = test_read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// An end at once kills the process group of a child still running, one that
// ignores SIGTERM too, though no signal to the program reaches that group.
TEST(PlatformSignalEnd, EndingAtOnceEndsTheChildrensGroups) {
    struct Case {
        PlatformSignalRoutine routine;
        int number;
        int status;
    } cases[] = {{nullptr, SIGTERM, 143},
                 {nullptr, SIGINT, 130},
                 {signal_again, SIGTERM, 143},
                 {signal_again, SIGINT, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + (c.routine ? " during the routine" : " at once"));
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(report[0]);
            platform_catch_signals(true, c.routine);
            int child = 0, to_child = -1, from_child = -1;
            if (!platform_process_start("trap '' TERM; sleep 60; :", &child, &to_child,
                                        &from_child))
                _exit(2);
            if (write(report[1], &child, sizeof child) != sizeof child) _exit(3);
            raise(c.number);
            platform_signal_check(); // where the routine runs
            _exit(0);
        }
        close(report[1]);
        int child = 0;
        ASSERT_EQ(read(report[0], &child, sizeof child), ssize_t(sizeof child));
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        bool gone = false;
        for (int waited = 0; waited < 2000 && !gone; waited += 10) {
            gone = !process_running(child);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "the child's group still runs";
        if (!gone) kill(-child, SIGKILL);
    }
}

// Several files mapped at once (the game files of a run) each keep their own
// message for a file cut short, not only the last one mapped; a piece given
// back with unaligned ends reads the same bytes again.
TEST(PlatformMappedFiles, EachMappingEndsWithItsOwnMessageWhenCutShort) {
    std::string base = std::string(testing::TempDir()) + "quendrix_map_" + std::to_string(getpid());
    std::string first = base + "_a", second = base + "_b";
    std::string bytes(3 * 4096 + 100, 'x');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = char('a' + i % 26);
    test_write_file(first, bytes);
    test_write_file(second, bytes);
    EXPECT_EXIT(
        {
            FILE* a = fopen(first.c_str(), "rb");
            FILE* b = fopen(second.c_str(), "rb");
            const unsigned char* map_a =
                platform_map_file(a, int64_t(bytes.size()), "first cut short\n", false);
            const unsigned char* map_b =
                platform_map_file(b, int64_t(bytes.size()), "second cut short\n", false);
            if (map_a == nullptr || map_b == nullptr) _exit(2);
            platform_release_mapped(map_b + 10, 3 * 4096);
            if (memcmp(map_b, bytes.data(), bytes.size()) != 0) _exit(3);
            std::filesystem::resize_file(first, 0);
            volatile unsigned char c = map_a[2 * 4096];
            (void)c;
            _exit(0);
        },
        testing::ExitedWithCode(1), "^first cut short\n$");
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

} // namespace
