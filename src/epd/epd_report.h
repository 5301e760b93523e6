// The report of an EPD run: the table on standard output (a header, one line
// per position in the order of the file, the summary line and a labelled line
// after it) and, when asked for, the same rows in a CSV file for scripts and
// spreadsheets. The report counts what it is given; every row is written out
// at once, so an interrupted run keeps the rows of the positions done.
#pragma once

#include <cstdint>
#include <cstdio>

// One finished position, kept by the runner until the report reaches it.
struct EpdResult {
    bool done;
    char* id;   // owned texts
    char* move; // the engine's move in SAN, "" for none
    char* pv;   // the last principal variation in SAN
    bool solved;
    bool has_points; // the line gives points
    int points;      // the engine's move's points
    int max_points;  // the most points of the line
    int depth;       // depth, time and nodes when the final best move was first found
    double time;     // seconds
    int64_t nodes;
    int score; // the last score, centipawns
};

struct EpdReport {
    int id_width;
    bool points_column; // some line of the suite gives points
    FILE* csv;          // null: no CSV file
    const char* csv_path;
    int position_nb;
    int solved_nb;
    double depth_sum; // over the solved positions
    double time_sum;
    double nodes_sum;
    int64_t points_sum;
    int64_t points_max;
};

// Creates the CSV file when a path is given (a failure is fatal).
void epd_report_open(EpdReport* report, int id_width, bool points_column, const char* csv_path);
// Prints the header line of the table.
void epd_report_header(const EpdReport* report);
// Prints the position's line and writes its row, and counts it.
void epd_report_add(EpdReport* report, const EpdResult* result);
// Prints the summary and its labelled line with the run's time, and closes the CSV file.
void epd_report_end(EpdReport* report, double seconds);
// Frees the texts of the result; it is then not done.
void epd_result_clear(EpdResult* result);
