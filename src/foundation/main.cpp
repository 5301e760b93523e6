#include "foundation/main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapter/xboard.h"
#include "book/book.h"
#include "book/make.h"
#include "book/merge.h"
#include "chess/attack.h"
#include "chess/key.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "epd/epd.h"
#include "foundation/engine_start.h"
#include "foundation/ini.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/util.h"

static void main_usage() {
    printf("usage: quendrix [INI-FILE]            run the engine of INI-FILE (default "
           "quendrix.ini) under an XBoard GUI\n"
           "       quendrix epd-test OPTIONS      run an EPD test suite through the engine\n"
           "       quendrix make-book OPTIONS     build an opening book from a PGN file\n"
           "       quendrix merge-book OPTIONS    merge two opening books\n"
           "       quendrix --help | --version\n"
           "See README.md for the INI file and the options of each mode.\n");
}

int main_run(int argc, char* argv[]) {
    engine_started = false;
    platform_ignore_signals();
    my_startup();
    my_set_quit(main_quit);

    if (argc == 2 && my_str_equal(argv[1], "--version")) {
        printf("Quendrix %s\n", QUENDRIX_VERSION);
        return 0;
    }
    printf("Quendrix %s by Zeltrane\n", QUENDRIX_VERSION);
    if (argc == 2 && my_str_equal(argv[1], "--help")) {
        main_usage();
        return 0;
    }

    option_defaults();
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    my_seed_random();

    if (argc > 1) {
        if (my_str_equal(argv[1], "make-book")) {
            book_make(argc, argv);
            return 0;
        }
        if (my_str_equal(argv[1], "merge-book")) {
            book_merge(argc, argv);
            return 0;
        }
        if (argc == 2) option_store("OptionFile", argv[1]);
    }

    // In adapter mode the GUI is heard, and told of a fatal error, while the
    // engine starts.
    bool epd_mode = argc > 1 && my_str_equal(argv[1], "epd-test");
    if (!epd_mode) adapter_open_gui();
    parse_option();

    if (epd_mode) {
        epd_test(argc, argv);
        return 0;
    }

    book_reset();
    if (option_flag("Book")) book_open(option_text("BookFile"));
    adapter_run();
}

void main_quit(int status) {
    my_log_printf("QUENDRIX *** QUIT ***\n");
    if (engine_started) engine_close_down();
    exit(status);
}
