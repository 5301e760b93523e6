// The install through the project's Makefile, as "make install" runs it with
// Debian's PREFIX and DESTDIR, but from the build folder these tests run in
// (the program is not rebuilt): every listed file is in place, the installed
// program runs, its manual page renders without a warning and documents every
// option, and "make uninstall" takes it all away again.
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/program_folder.h"

namespace {

namespace fs = std::filesystem;

// The example INI files of the source tree, by file name.
std::vector<std::string> install_example_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(QUENDRIX_SOURCE_DIR "/examples")) {
        if (entry.path().extension() == ".ini") names.push_back(entry.path().filename().string());
    }
    return names;
}

// Every match of the first group of pattern in text, once each.
std::set<std::string> install_matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
         it != std::sregex_iterator(); ++it) {
        found.insert((*it)[1].str());
    }
    return found;
}

// Whether the manual page has an entry for a command-line flag: a line that
// opens with it in bold (groff writes a minus as "\-").
bool install_man_has_entry(const std::string& page, const std::string& flag) {
    std::string pattern = "\n\\.B[IR]? ";
    for (char c : flag) pattern += c == '-' ? std::string("\\\\-") : std::string(1, c);
    return std::regex_search(page, std::regex(pattern + "[ \n]"));
}

class InstallTest : public ProgramFolderTest {
  protected:
    // make TARGET in the source tree on this build folder, DESTDIR inside the
    // test folder; the output goes to make.txt. Nothing of an outer make (the
    // suite runs under "make test") reaches this one.
    int make(const std::string& target) const {
        std::string command = "MAKEFLAGS= MAKELEVEL= make -s -C '" QUENDRIX_SOURCE_DIR
                              "' -o program " +
                              target + " BUILD='" QUENDRIX_BUILD_DIR "' PREFIX=/usr DESTDIR='" +
                              path("root") + "' INSTALLED='" + path("installed.txt") + "' >'" +
                              path("make.txt") + "' 2>&1 </dev/null";
        int status = system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string installed(const std::string& name) const { return path("root/usr/" + name); }
};

TEST_F(InstallTest, MakeInstallPutsEveryFileInPlaceAndUninstallRemovesThem) {
    // Folders that were there before the install, one empty, one another
    // program's: they stay, whatever the install put into them.
    fs::create_directories(installed("bin"));
    fs::create_directories(installed("share/doc/other"));
    write("root/usr/share/doc/other/README", "another program's file");

    ASSERT_EQ(make("install"), 0) << read("make.txt");
    std::vector<std::string> files = {"bin/quendrix", "share/man/man6/quendrix.6",
                                      "share/doc/quendrix/README.md"};
    const std::vector<std::string> examples = install_example_names();
    ASSERT_FALSE(examples.empty());
    for (const std::string& name : examples) files.push_back("share/doc/quendrix/examples/" + name);
    for (const std::string& file : files) EXPECT_TRUE(fs::is_regular_file(installed(file))) << file;
    EXPECT_EQ(access(installed("bin/quendrix").c_str(), X_OK), 0);
    EXPECT_EQ(read("root/usr/share/doc/quendrix/README.md"),
              test_read_file(QUENDRIX_SOURCE_DIR "/README.md"));

    // The installed program, not the one in the build folder, answers.
    std::string command = "'" + installed("bin/quendrix") + "' --version >version.txt 2>&1";
    ASSERT_EQ(system(("cd '" + dir + "' && " + command).c_str()), 0);
    EXPECT_EQ(read("version.txt"), "Quendrix " QUENDRIX_VERSION "\n");

    // A second install over the first still knows the folders the first made.
    ASSERT_EQ(make("install"), 0) << read("make.txt");
    ASSERT_EQ(make("uninstall"), 0) << read("make.txt");
    for (const std::string& file : files) EXPECT_FALSE(fs::exists(installed(file))) << file;
    for (const char* made : {"share/doc/quendrix", "share/man"})
        EXPECT_FALSE(fs::exists(installed(made))) << made << " left";
    EXPECT_FALSE(fs::exists(path("installed.txt")));
    for (const char* before : {"bin", "share/doc/other"})
        EXPECT_TRUE(fs::is_directory(installed(before))) << before << " removed";
    EXPECT_EQ(read("root/usr/share/doc/other/README"), "another program's file");
}

// A folder the install made keeps what the user put into it.
TEST_F(InstallTest, UninstallKeepsAMadeFolderThatIsNotEmpty) {
    ASSERT_EQ(make("install"), 0) << read("make.txt");
    write("root/usr/share/doc/quendrix/notes.txt", "the user's notes");
    ASSERT_EQ(make("uninstall"), 0) << read("make.txt");
    EXPECT_EQ(read("root/usr/share/doc/quendrix/notes.txt"), "the user's notes");
    EXPECT_FALSE(fs::exists(installed("share/doc/quendrix/examples")));
    EXPECT_FALSE(fs::exists(installed("bin")));
}

TEST_F(InstallTest, UninstallWithoutAnInstallFailsAndRemovesNothing) {
    fs::create_directories(installed("bin"));
    write("root/usr/bin/quendrix", "another program's file");
    EXPECT_NE(make("uninstall"), 0);
    EXPECT_EQ(read("root/usr/bin/quendrix"), "another program's file");
}

TEST_F(InstallTest, ManualPageRendersWithoutWarnings) {
    if (system("command -v man >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs man (apt-get install man-db); skipping the manual page check";
    std::string command = "cd '" + dir + "' && MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l '" +
                          QUENDRIX_SOURCE_DIR "/doc/quendrix.6' >page.txt 2>warnings.txt";
    ASSERT_EQ(system(command.c_str()), 0) << read("warnings.txt");
    EXPECT_EQ(read("warnings.txt"), "");
    const std::string page = read("page.txt");
    for (const char* heading : {"NAME", "SYNOPSIS", "MODES", "INI FILE", "FILES", "EXIT STATUS",
                                "EXAMPLES", "ENGINE ON THE COMMAND LINE"})
        EXPECT_NE(page.find("\n" + std::string(heading) + "\n"), std::string::npos) << heading;
    EXPECT_NE(page.find("Quendrix " QUENDRIX_VERSION), std::string::npos) << "another version";
    EXPECT_NE(page.find("-adapterCommand 'quendrix --engine \"%fcp\" --engine-dir \"%fd\"'"),
              std::string::npos);
}

// A new option of the program or of a mode that the page does not name is a
// fault of the page: the option table and the argument tables of the program
// and of each mode are read from the sources.
TEST_F(InstallTest, ManualPageNamesEveryOptionWithItsDefault) {
    const std::string page = test_read_file(QUENDRIX_SOURCE_DIR "/doc/quendrix.6");
    const std::string table = test_read_file(QUENDRIX_SOURCE_DIR "/src/foundation/option.cpp");
    const std::regex option_line("\\{\"(\\w+)\", \"([^\"]*)\", nullptr,");
    int options = 0;
    for (auto it = std::sregex_iterator(table.begin(), table.end(), option_line);
         it != std::sregex_iterator(); ++it, ++options) {
        const std::string entry = ".B " + (*it)[1].str() + " = " + (*it)[2].str() + "\n";
        EXPECT_NE(page.find(entry), std::string::npos) << "the page lacks " << entry;
    }
    EXPECT_GT(options, 20) << "the option table was not found";

    for (const char* source : {"/src/foundation/args.cpp", "/src/epd/epd.cpp", "/src/book/make.cpp",
                               "/src/book/merge.cpp", "/src/book/show.cpp"}) {
        const std::string code = test_read_file(std::string(QUENDRIX_SOURCE_DIR) + source);
        const std::set<std::string> flags =
            install_matches(code, "\\{\"(--?[a-z0-9][a-z0-9-]*)\", ARG_");
        EXPECT_FALSE(flags.empty()) << source;
        for (const std::string& flag : flags)
            EXPECT_TRUE(install_man_has_entry(page, flag)) << source << ": no entry for " << flag;
    }
}

} // namespace
