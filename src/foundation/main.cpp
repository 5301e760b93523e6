#include "foundation/main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapter/xboard.h"
#include "book/book.h"
#include "book/make.h"
#include "book/merge.h"
#include "book/show.h"
#include "chess/attack.h"
#include "chess/key.h"
#include "chess/piece.h"
#include "chess/square.h"
#include "epd/epd.h"
#include "foundation/args.h"
#include "foundation/engine_start.h"
#include "foundation/ini.h"
#include "foundation/option.h"
#include "foundation/platform.h"
#include "foundation/util.h"

// The modes the program's help lists after the adapter's own line.
static const ArgMode* const main_other_modes[] = {
    &epd_arg_mode, &book_make_arg_mode, &book_merge_arg_mode, &book_show_arg_mode, nullptr};

static const ArgMode main_adapter_mode = {
    .word = nullptr,
    .operand = "[INI-FILE]",
    .summary = "the engine under an XBoard GUI (INI file quendrix.ini)",
    .options = nullptr,
    .option_nb = 0,
    .program_options = true,
    .modes = main_other_modes,
};

// A caught SIGINT or SIGTERM ends the program as "quit" does, with the
// status a shell gives a program ended by that signal.
static void main_on_signal(int number) {
    my_log_printf("QUENDRIX *** %s ***\n", platform_signal_name(number));
    my_quit(128 + number);
}

// The mode that the arguments choose, known before anything else runs.
static const ArgMode* main_mode(int argc, char* argv[]) {
    if (argc < 2) return &main_adapter_mode;
    if (my_str_equal(argv[1], "make-book")) return &book_make_arg_mode;
    if (my_str_equal(argv[1], "merge-book")) return &book_merge_arg_mode;
    if (my_str_equal(argv[1], "book-show")) return &book_show_arg_mode;
    if (my_str_equal(argv[1], "epd-test")) return &epd_arg_mode;
    return &main_adapter_mode;
}

// Signals end every mode as "quit" does, but a GUI may signal its whole
// process group: the adapter under a GUI (no terminal) ignores SIGINT. The
// book tools have no engine to stop and end at once.
static void main_catch_signals(const ArgMode* mode) {
    bool adapter = mode == &main_adapter_mode;
    bool engine = adapter || mode == &epd_arg_mode;
    bool interrupt = !adapter || platform_is_terminal(PLATFORM_STDIN);
    platform_catch_signals(interrupt, engine ? main_on_signal : nullptr);
}

int main_run(int argc, char* argv[]) {
    engine_started = false;
    const ArgMode* mode = main_mode(argc, argv);
    main_catch_signals(mode);
    my_startup();
    my_set_quit(main_quit);

    if (argc == 2 && my_str_equal(argv[1], "--version")) {
        printf("Quendrix %s\n", QUENDRIX_VERSION);
        return 0;
    }
    printf("Quendrix %s by Zeltrane\n", QUENDRIX_VERSION);

    option_defaults();
    cell_tables_init();
    piece_tables_init();
    attack_tables_init();
    key_tables_init();
    my_seed_random();

    if (mode == &book_make_arg_mode) {
        book_make(argc, argv);
        return 0;
    }
    if (mode == &book_merge_arg_mode) {
        book_merge(argc, argv);
        return 0;
    }
    if (mode == &book_show_arg_mode) {
        book_show(argc, argv);
        return 0;
    }

    CommandLine line;
    args_read_program(mode, argc, argv, &line);
    // A mistake in epd-test's own options ends it before the engine starts.
    if (mode == &epd_arg_mode) epd_read_options(argc, argv);
    // In adapter mode the GUI is heard, and told of a fatal error, while the
    // engine starts.
    if (mode != &epd_arg_mode) adapter_open_gui();
    engine_startup(parse_option(&line), &line);
    args_clear(&line);

    if (mode == &epd_arg_mode) {
        epd_test();
        return 0;
    }

    book_reset();
    if (option_flag("Book")) book_open(option_text("BookFile"));
    adapter_run();
}

void main_quit(int status) {
    platform_signals_end_at_once();
    my_log_printf("QUENDRIX *** QUIT ***\n");
    if (engine_started) engine_close_down();
    exit(status);
}
