// What the tests of the "epd-test" mode through the built program share: a
// test folder with an INI file naming the engine, the fake engine with its
// script and transcript, and the report read back from standard output.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/program_folder.h"

inline constexpr const char* STOCKFISH = "/usr/games/stockfish";
// The queen on g2 gives check from g7 (SAN Qg7+) and not from b7 or e4.
inline constexpr const char* QUEEN_FEN = "7k/8/8/8/8/8/6Q1/6K1 w - -";
inline constexpr const char* QUEEN_FEN_WRITTEN = "7k/8/8/8/8/8/6Q1/6K1 w - - 0 1";

inline bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The table's header line when the widest id has this many characters; a
// suite with points has their column.
inline std::string header(size_t id_width, bool points = false) {
    return "id" + std::string(id_width - 2, ' ') + " S  sum   of" + (points ? " pts" : "") +
           " -  d   time     nodes  score pv";
}

// The labelled line after the summary, its run time shown as T (the one
// figure of the report that no script fixes).
inline std::string labelled(const std::string& words) {
    return words + ", total time T s";
}

class EpdRun : public ProgramFolderTest {
  protected:
    // quendrix.ini with the log on, starting the given engine in the test folder.
    void write_ini(const std::string& engine_command, const std::string& engine_part = "") {
        write("quendrix.ini", "EngineCommand = " + engine_command +
                                  "\nLog = true\nLogFile = quendrix.log\n[Engine]\n" + engine_part);
    }

    // The fake engine with this script, keeping its transcript.
    void use_fake_engine(const std::string& script) {
        write("engine.script", script);
        write_ini(std::string(FAKE_ENGINE_BIN) + " engine.script transcript.txt");
    }

    // The report: standard output without the banner line, the run's time
    // in the last line shown as T.
    static std::vector<std::string> report(const ProgramRun& result) {
        std::vector<std::string> lines = test_lines(result.out);
        if (!lines.empty() && starts_with(lines[0], "Quendrix ")) lines.erase(lines.begin());
        static const std::regex time(", total time [0-9]+\\.[0-9] s$");
        if (!lines.empty())
            lines.back() = std::regex_replace(lines.back(), time, ", total time T s");
        return lines;
    }

    std::vector<std::string> transcript() { return test_lines(read("transcript.txt")); }

    // The fake engine with this script for every engine of a run, each
    // keeping a transcript of its own named by its process id (the shell
    // that starts it gives it its own: "exec" keeps the id).
    void use_fake_engines(const std::string& script, const std::string& engine_part = "") {
        write("engine.script", script);
        write_ini(std::string(FAKE_ENGINE_BIN) + " engine.script transcript.$$.txt", engine_part);
    }

    // Every engine's transcript by its process id.
    std::map<int, std::vector<std::string>> transcripts() const {
        std::map<int, std::vector<std::string>> found;
        static const std::regex name("transcript\\.([0-9]+)\\.txt");
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::smatch match;
            std::string file = entry.path().filename().string();
            if (std::regex_match(file, match, name)) {
                found[std::stoi(match[1])] = test_lines(test_read_file(entry.path().string()));
            }
        }
        return found;
    }

    // Whether the process has gone (or is a zombie left for its parent to collect).
    static bool process_gone(int pid) {
        std::string status = test_read_file("/proc/" + std::to_string(pid) + "/status");
        return status.empty() || status.find("State:\tZ") != std::string::npos;
    }

    // Starts the program in the test's folder and returns at once; its output
    // goes to stdout.txt and stderr.txt.
    pid_t start(const std::string& arguments) const {
        pid_t pid = fork();
        if (pid == 0) {
            std::string command = "cd '" + dir + "' && exec '" QUENDRIX_BIN "' " + arguments +
                                  " </dev/null >stdout.txt 2>stderr.txt";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    // Waits up to 20 seconds for the test to hold: true once it does.
    template <typename Test> static bool eventually(Test test) {
        for (int i = 0; i < 400; i++) {
            if (test()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The exit status of the program started, -1 when it did not exit.
    static int wait_exit(pid_t pid) {
        int status = 0;
        if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // For every search in the log, the engine line right after which the
    // first "stop" of that search was sent; "" for a search never stopped.
    std::vector<std::string> stop_triggers() {
        std::vector<std::string> triggers;
        std::string last_engine_line;
        bool searching = false;
        for (const std::string& line : test_lines(read("quendrix.log"))) {
            if (starts_with(line, "Adapter->Engine: go ")) {
                if (searching) triggers.push_back("");
                searching = true;
            } else if (starts_with(line, "Engine->Adapter: ")) {
                last_engine_line = line.substr(17);
            } else if (line == "Adapter->Engine: stop" && searching) {
                triggers.push_back(last_engine_line);
                searching = false;
            }
        }
        if (searching) triggers.push_back("");
        return triggers;
    }
};
