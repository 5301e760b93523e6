# make-book: a generator of large PGN files from random legal games, the
# benchmark that runs make-book (1, 2 and all threads, plain and gzip) and
# pgn-extract's validation on 100,000 games, and make-book in memory and
# with -memory 512 on 1,000,000 games; what the game filters cost; and the
# replay of PGN moves alone (move text to a legal move, then the move played
# with its check test) on generated games read into memory first, so that the
# reader's share is left out.
add_executable(make_book_gen ${CMAKE_CURRENT_LIST_DIR}/make_book_gen.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(make_book_gen PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(make_book_gen PRIVATE quendrix_chess quendrix_base)

# A benchmark on generated games: it knows the generator and the folder its
# files go to.
function(quendrix_generated_games_bench name)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE quendrix_book quendrix_chess quendrix_base
    benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    MAKE_BOOK_GEN_BIN="$<TARGET_FILE:make_book_gen>"
    MAKE_BOOK_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  add_dependencies(${name} make_book_gen)
endfunction()

quendrix_generated_games_bench(make_book_bench)
target_compile_definitions(make_book_bench PRIVATE QUENDRIX_BIN="$<TARGET_FILE:quendrix>")
add_dependencies(make_book_bench quendrix)
quendrix_generated_games_bench(replay_bench)
# What the game filters cost where they drop nothing, against the same build
# without them.
quendrix_generated_games_bench(make_book_filter_bench)
target_compile_definitions(make_book_filter_bench PRIVATE QUENDRIX_BIN="$<TARGET_FILE:quendrix>")
add_dependencies(make_book_filter_bench quendrix)

# The legality test of one move, against the list-based definition.
add_executable(legality_bench ${CMAKE_CURRENT_LIST_DIR}/legality_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/quit_for_tests.cpp)
target_include_directories(legality_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(legality_bench PRIVATE quendrix_chess quendrix_base
  benchmark::benchmark benchmark::benchmark_main)

