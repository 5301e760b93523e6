// fake_engine: a scriptable stand-in for a UCI engine, for exact and repeatable
// protocol tests. It reads lines on standard input, writes each one to an
// optional transcript file, and answers by the rules of a script file.
//
//   fake_engine SCRIPT [TRANSCRIPT]
//
// The script language is described in README.md beside this file.
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Rules are tried in script order and the first one that fits wins, so a narrow rule has to stand
// above a broad one. A rule with no actions is valid: it swallows the line and keeps the built-in
// answer from being sent.
struct Rule {
    std::string pattern; // glob over the whole received line
    std::string when;    // glob over the last "position" line, or empty
    bool once = false;   // dropped after its first use
    // Set whenever the rule runs, but it only matters together with once.
    bool used = false;
    std::vector<std::string> actions;
};

struct Script {
    // These defaults hold until a directive replaces them. A directive with no value empties the
    // field, and send_uci_reply then leaves that id line out.
    std::string name = "Fake Engine";
    std::string author = "Quendrix tests";
    std::vector<std::string> options;
    std::string transcript;
    std::string pidfile;
    std::vector<Rule> rules;
};

Script script;
FILE* transcript_file = nullptr;
std::vector<std::string> held; // lines released by the next "stop" or "ponderhit"
std::string last_position;     // the last "position ..." line received

// '*' matches any run of characters (the empty one too), '?' any one character.
bool glob_match(const char* pattern, const char* text) {
    // The pattern must use up the whole text: "go*" matches "go depth 5", but "go" alone does not.
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') {
        // Tries the rest of the pattern at each tail of the text, the empty tail included, so a
        // final '*' succeeds at the terminator. This loop always returns and never falls through
        // to the checks below.
        for (const char* t = text;; t++) {
            if (glob_match(pattern + 1, t)) return true;
            if (*t == '\0') return false;
        }
    }
    if (*text == '\0') return false;
    if (*pattern != '?' && *pattern != *text) return false;
    return glob_match(pattern + 1, text + 1);
}

std::string trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin]))) begin++;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1]))) end--;
    return text.substr(begin, end - begin);
}

// Backslash escapes in sent texts: \r, \n, \t, \\ and \e (an empty line).
std::string unescape(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); i++) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        char c = text[++i];
        switch (c) {
        case 'r': result += '\r'; break;
        case 'n': result += '\n'; break;
        case 't': result += '\t'; break;
        // Adds nothing, yet makes the text non-empty for the trimming done before unescaping:
        // "send \e  x" keeps the two blanks before the x.
        case 'e': break;
        default: result += c; break;
        }
    }
    return result;
}

void write_raw(const std::string& bytes) {
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    // Output to a pipe is buffered in blocks, so without this flush the reader would wait for an
    // answer already written.
    fflush(stdout);
}

void send_line(const std::string& text) {
    write_raw(text + "\n");
}

void split_word(const std::string& text, std::string* word, std::string* rest) {
    std::string t = trim(text);
    size_t space = t.find_first_of(" \t");
    *word = t.substr(0, space);
    *rest = space == std::string::npos ? "" : trim(t.substr(space));
}

void send_uci_reply() {
    if (!script.name.empty()) send_line("id name " + script.name);
    if (!script.author.empty()) send_line("id author " + script.author);
    for (const std::string& option : script.options) send_line("option " + option);
    send_line("uciok");
}

void release_held() {
    // Goes out in the order held. Clearing the list afterwards means a second "stop" sends nothing
    // more.
    for (const std::string& line : held) send_line(line);
    held.clear();
}

void write_pidfile() {
    // The process id without any system call: the first field of /proc/self/stat.
    std::ifstream stat("/proc/self/stat");
    std::string pid;
    stat >> pid;
    std::ofstream out(script.pidfile);
    out << pid << "\n";
}

void run_action(const std::string& action, const std::string& received) {
    std::string word;
    std::string rest;
    split_word(action, &word, &rest);
    if (word == "send") {
        send_line(unescape(rest));
    } else if (word == "write") {
        write_raw(unescape(rest));
    } else if (word == "repeat") {
        // repeat N TEXT: TEXT N times on one line
        std::string count;
        std::string text;
        split_word(rest, &count, &text);
        std::string line;
        // "repeat 3 ab" sends "ababab". A count that is not a number reads as 0, and then an empty
        // line is still sent.
        for (long i = atol(count.c_str()); i > 0; i--) line += unescape(text);
        send_line(line);
    } else if (word == "echo") {
        send_line(rest.empty() ? received : rest + " " + received);
    } else if (word == "hold") {
        held.push_back(unescape(rest));
    } else if (word == "release") {
        release_held();
    } else if (word == "uci") {
        send_uci_reply();
    } else if (word == "sleep") {
        // There is one thread, so input that arrives during the sleep waits until it is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(atol(rest.c_str())));
    } else if (word == "exit") {
        fflush(stdout);
        exit(atoi(rest.c_str()));
    } else if (word == "crash") {
        fflush(stdout);
        // Restores the default action so that raise ends the process. Death by signal does not
        // flush stdio, hence the fflush first.
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (word == "signal") {
        fflush(stdout);
        int number = atoi(rest.c_str());
        // Undoes an earlier "trap" too, so this action can still end the process with SIGTERM.
        signal(number, SIG_DFL);
        raise(number);
    } else if (word == "trap") {
        signal(SIGTERM, SIG_IGN);
    } else if (word == "close") {
        // Both standard output and standard error lead to the reader's pipe.
        fclose(stdout);
        fclose(stderr);
    } else if (word == "flood") {
        // An engine that never stops talking (until its reader goes).
        for (;;) send_line(unescape(rest));
    } else if (word == "hang") {
        // Never returns, so no further input is read and even "quit" goes unanswered.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    } else if (!word.empty()) {
        // Action words are checked only here, when a rule fires, so a misspelt one passes the
        // reading of the script.
        fprintf(stderr, "fake_engine: unknown action \"%s\"\n", word.c_str());
        exit(2);
    }
}

// The built-in rules, used when no script rule matches the line.
void run_default(const std::string& line) {
    std::string word;
    std::string rest;
    split_word(line, &word, &rest);
    // Only the first word counts, and split_word drops blanks around it, a trailing '\r' included.
    // Other commands get no answer.
    if (word == "uci")
        send_uci_reply();
    else if (word == "isready")
        send_line("readyok");
    else if (word == "stop" || word == "ponderhit")
        release_held();
    else if (word == "quit")
        exit(0);
}

bool run_rules(const std::string& line) {
    for (Rule& rule : script.rules) {
        if (rule.once && rule.used) continue;
        if (!glob_match(rule.pattern.c_str(), line.c_str())) continue;
        // The glob must cover the whole position line, the word "position" included, as "*e2e4*"
        // does. Before the first such line the text is empty.
        if (!rule.when.empty() && !glob_match(rule.when.c_str(), last_position.c_str())) continue;
        rule.used = true;
        for (const std::string& action : rule.actions) run_action(action, line);
        return true;
    }
    return false;
}

// Does not return; read_script relies on that when it goes on to use open_rule.
void script_error(int number, const std::string& line) {
    fprintf(stderr, "fake_engine: script line %d: can't read \"%s\"\n", number, line.c_str());
    exit(2);
}

// "on PATTERN [when GLOB] [=> ACTION ; ACTION ...]" or the same with "once".
void read_rule_header(const std::string& keyword, const std::string& rest, Rule* rule) {
    rule->once = keyword == "once";
    std::string head = rest;
    // For "go* when *e2e4* => send bestmove e7e5" the pattern becomes "go*", the condition
    // "*e2e4*" and the single action "send bestmove e7e5".
    size_t arrow = rest.find("=>");
    if (arrow != std::string::npos) {
        head = rest.substr(0, arrow);
        std::string body = rest.substr(arrow + 2);
        size_t start = 0;
        for (;;) {
            size_t semicolon = body.find(';', start);
            // For the last action semicolon is npos, and substr cuts the oversized length at the
            // end of the body. Every ';' splits here, even after a backslash; a text that needs
            // one goes on an indented line, which is not split.
            std::string action = trim(body.substr(start, semicolon - start));
            if (!action.empty()) rule->actions.push_back(action);
            if (semicolon == std::string::npos) break;
            start = semicolon + 1;
        }
    }
    size_t when = head.find(" when ");
    if (when != std::string::npos) {
        rule->when = trim(head.substr(when + 6));
        head = head.substr(0, when);
    }
    rule->pattern = trim(head);
}

void read_script(const char* path) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "fake_engine: can't open script \"%s\"\n", path);
        exit(2);
    }
    std::string raw;
    int number = 0;
    Rule* open_rule = nullptr;
    while (std::getline(in, raw)) {
        number++;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string line = trim(raw);
        // Blank and comment lines, indented or not, leave open_rule alone, so they may stand
        // between a rule's actions.
        if (line.empty() || line[0] == '#') continue;
        bool indented = isspace(static_cast<unsigned char>(raw[0]));
        if (indented) {
            if (open_rule == nullptr) script_error(number, raw);
            open_rule->actions.push_back(line);
            continue;
        }
        std::string word;
        std::string rest;
        split_word(line, &word, &rest);
        // Directive values keep their inner blanks as written.
        std::string value = trim(line.substr(word.size()));
        open_rule = nullptr;
        if (word == "on" || word == "once") {
            if (rest.empty()) script_error(number, raw);
            script.rules.emplace_back();
            read_rule_header(word, value, &script.rules.back());
            // Taken anew for each header, since growing the vector may move the rules and leave an
            // older pointer dangling.
            open_rule = &script.rules.back();
        } else if (word == "name") {
            script.name = value;
        } else if (word == "author") {
            script.author = value;
        } else if (word == "option") {
            script.options.push_back(value);
        } else if (word == "transcript") {
            script.transcript = value;
        } else if (word == "pidfile") {
            script.pidfile = value;
        } else {
            script_error(number, raw);
        }
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: fake_engine SCRIPT [TRANSCRIPT]\n");
        return 2;
    }
    read_script(argv[1]);
    if (argc == 3) script.transcript = argv[2];
    if (!script.transcript.empty()) {
        // Opened for appending, so successive runs add to the same file.
        transcript_file = fopen(script.transcript.c_str(), "a");
        if (transcript_file == nullptr) {
            fprintf(stderr, "fake_engine: can't open transcript \"%s\"\n",
                    script.transcript.c_str());
            return 2;
        }
    }
    // Written before "@start" runs, as an action there may never return.
    if (!script.pidfile.empty()) write_pidfile();

    // "@start" and "@eof" go through the same matching as received lines, so a bare "*" pattern
    // catches them too. With no match nothing happens, as run_default is not called.
    run_rules("@start");

    std::string line;
    for (;;) {
        line.clear();
        int c;
        while ((c = getchar()) != EOF && c != '\n') line += char(c);
        if (c == EOF && line.empty()) break;
        if (transcript_file != nullptr) {
            fprintf(transcript_file, "%s\n", line.c_str());
            // Logged and flushed before any answer, so the line is on record even if its rule
            // crashes or hangs.
            fflush(transcript_file);
        }
        // Stored before the rules run, so a condition on a "position" line already sees that line
        // itself.
        if (line.compare(0, 9, "position ") == 0) last_position = line;
        if (!run_rules(line)) run_default(line);
        // A last line without a newline is still answered before the loop ends.
        if (c == EOF) break;
    }
    // The status is 0 either way unless an "@eof" action exits with another. The built-in "quit"
    // exits at once and never gets here.
    if (!run_rules("@eof")) return 0;
    return 0;
}
